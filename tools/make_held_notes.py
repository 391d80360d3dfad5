#!/usr/bin/env python3
"""Writes a MIDI file for the 64-voice speed measurement: 64 notes of
sustained programs (organs, strings, pads, brass, reeds) on the 15 melodic
channels, struck together and held for 20 seconds, so that every voice of
the synthesizer sounds for the whole file and its feedback chains never
rest. Channel 1 holds eight notes, the others four each.

The output is deterministic. Usage: tools/make_held_notes.py OUTPUT.mid
"""
import struct
import sys

from smf_bytes import varlen

DIVISION = 480
TEMPO_US = 500000  # 120 beats a minute: 20 s are 40 beats
HELD_TICKS = 40 * DIVISION
# One sustained program per melodic channel (General MIDI numbering from 0):
# organs, string ensembles, pads, brass, reeds and a choir.
PROGRAMS = [16, 19, 48, 49, 50, 89, 90, 91, 94, 61, 52, 68, 71, 88, 95]
CHANNELS = [c for c in range(16) if c != 9]  # channel 10 is the drum kit


def track():
    events = bytearray()
    events += varlen(0) + b'\xff\x51\x03' + TEMPO_US.to_bytes(3, 'big')
    notes = []
    for i, (channel, program) in enumerate(zip(CHANNELS, PROGRAMS)):
        events += varlen(0) + bytes([0xC0 | channel, program])
        count = 8 if i == 0 else 4
        root = 40 + (i * 5) % 24
        for n in range(count):
            notes.append((channel, root + [0, 7, 12, 16, 19, 24, 28, 31][n]))
    assert len(notes) == 64
    for channel, key in notes:
        events += varlen(0) + bytes([0x90 | channel, key, 96])
    for k, (channel, key) in enumerate(notes):
        events += varlen(HELD_TICKS if k == 0 else 0) + bytes([0x80 | channel, key, 64])
    events += varlen(0) + b'\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(events)) + bytes(events)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    header = b'MThd' + struct.pack('>IHHH', 6, 0, 1, DIVISION)
    with open(sys.argv[1], 'wb') as out:
        out.write(header + track())


if __name__ == '__main__':
    main()
