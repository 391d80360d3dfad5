#!/usr/bin/env python3
"""Writes examples/test.mid, the bundled example: "Lantern Walk", a short
piece in D minor for flute, strings, electric piano, vibraphone, fingered
bass and the drum kit, written for this project.

The output is deterministic: running the script again gives the same bytes.
Usage: tools/make_example.py [output path]
"""
import os
import struct
import sys

from smf_bytes import varlen

DIVISION = 480  # ticks per quarter note
BAR = 4 * DIVISION
TEMPO_BPM = 112

NOTE_BASE = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}


def key(name):
    """'D5', 'Bb4', 'F#3' to a MIDI key (C4 = 60)."""
    base = NOTE_BASE[name[0]]
    rest = name[1:]
    while rest and rest[0] in '#b':
        base += 1 if rest[0] == '#' else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + base


def dur(symbol):
    """'w' whole, 'h' half, 'q' quarter, 'e' eighth, 's' sixteenth; '.' dotted."""
    ticks = {'w': 4, 'h': 2, 'q': 1, 'e': 0.5, 's': 0.25}[symbol[0]] * DIVISION
    if symbol.endswith('.'):
        ticks *= 1.5
    return int(ticks)


class Track:
    def __init__(self, name):
        self.events = []  # (tick, priority, serial, bytes)
        self.meta(0, 0x03, name.encode('ascii'))

    def add(self, tick, priority, data):
        self.events.append((tick, priority, len(self.events), bytes(data)))

    def meta(self, tick, kind, data):
        self.add(tick, 0, [0xFF, kind] + list(varlen(len(data))) + list(data))

    def control(self, tick, channel, controller, value):
        self.add(tick, 0, [0xB0 | channel, controller, value])

    def program(self, tick, channel, program):
        self.add(tick, 0, [0xC0 | channel, program])

    def note(self, tick, length, channel, note, velocity):
        # Note-offs sort before note-ons on the same tick, so repeated keys retrigger.
        self.add(tick, 2, [0x90 | channel, note, velocity])
        self.add(tick + length, 1, [0x80 | channel, note, 0x40])

    def chunk(self):
        body = bytearray()
        last = 0
        for tick, _, _, data in sorted(self.events):
            body += varlen(tick - last) + data
            last = tick
        body += varlen(0) + bytes([0xFF, 0x2F, 0x00])
        return b'MTrk' + struct.pack('>I', len(body)) + bytes(body)


def phrase(track, channel, start, notes, velocity, legato=0.9):
    """notes: 'D5:q. E5:e F5:q R:q ...' played from tick start; returns the end tick."""
    tick = start
    for item in notes.split():
        name, symbol = item.split(':')
        length = dur(symbol)
        if name != 'R':
            accent = 8 if (tick - start) % BAR == 0 else 0
            track.note(tick, int(length * legato), channel, key(name), min(127, velocity + accent))
        tick += length
    return tick


# The harmony, one chord per bar: root for the bass and the chord tones for
# the strings, the piano arpeggio and the vibraphone.
CHORDS = {
    'Dm': ('D2', ['D4', 'F4', 'A4'], ['D4', 'A4', 'D5', 'F5']),
    'Bb': ('Bb1', ['D4', 'F4', 'Bb4'], ['Bb3', 'F4', 'Bb4', 'D5']),
    'F': ('F2', ['C4', 'F4', 'A4'], ['F3', 'C4', 'F4', 'A4']),
    'C': ('C2', ['C4', 'E4', 'G4'], ['C4', 'G4', 'C5', 'E5']),
    'A': ('A1', ['C#4', 'E4', 'A4'], ['A3', 'E4', 'A4', 'C#5']),
    'Gm': ('G2', ['D4', 'G4', 'Bb4'], ['G3', 'D4', 'G4', 'Bb4']),
    'Am': ('A1', ['C4', 'E4', 'A4'], ['A3', 'E4', 'A4', 'C5']),
}

INTRO = ['Dm', 'Bb']
VERSE = ['Dm', 'Bb', 'F', 'C', 'Dm', 'Bb', 'F', 'A']
BRIDGE = ['Bb', 'C', 'Am', 'Dm', 'Gm', 'C', 'F', 'A']
REPRISE = ['Dm', 'Bb', 'F', 'C', 'Dm', 'Bb', 'A', 'Dm']
SONG = INTRO + VERSE + BRIDGE + REPRISE

VERSE_TUNE = [
    'D5:q. E5:e F5:q A5:q',
    'G5:h. F5:e E5:e',
    'F5:q C5:q A4:q C5:q',
    'E5:h D5:q C5:q',
    'D5:q. E5:e F5:q A5:q',
    'Bb5:q A5:e G5:e F5:q D5:q',
    'C5:q F5:q A5:q G5:e F5:e',
    'E5:h. R:q',
]
BRIDGE_TUNE = [
    'F5:e G5:e A5:e Bb5:e D6:h',
    'C6:q. Bb5:e A5:q G5:q',
    'A5:h E5:q C6:q',
    'D6:q C6:q A5:q F5:q',
    'G5:q. A5:e Bb5:q D6:q',
    'C6:q Bb5:e A5:e G5:q E5:q',
    'F5:q A5:q C6:q A5:q',
    'C#6:h. R:q',
]
REPRISE_TUNE = VERSE_TUNE[:6] + ['E5:q. F5:e G5:q C#5:q', 'D5:w']
# The vibraphone answers the flute in the second half, in long notes.
COUNTER = [
    'D4:h G4:h', 'E4:h G4:h', 'F4:h A4:h', 'E4:h C#4:h',
    'D4:h F4:h', 'F4:h D4:h', 'C4:h F4:h', 'E4:h G4:h',
    'F4:h A4:h', 'F4:h D4:h', 'E4:h C#4:h', 'D4:w',
]

LEAD, STRINGS, BASS, PIANO, VIBES, DRUMS = 0, 1, 2, 3, 4, 9
KICK, SNARE, SIDE_STICK, CLOSED_HAT, OPEN_HAT, CRASH, RIDE = 36, 38, 37, 42, 46, 49, 51
TOMS = [50, 48, 47, 45, 43, 41]


def conductor():
    t = Track('Lantern Walk')
    t.meta(0, 0x02, b'(c) the orb project, free to share')
    t.meta(0, 0x01, b'An original piece for the orb example')
    t.add(0, 0, [0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7])  # General MIDI System On
    # Master Volume at full scale: the synth gain then starts at unity instead
    # of the stream volume's default.
    t.add(0, 0, [0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7])
    t.meta(0, 0x51, struct.pack('>I', 60000000 // TEMPO_BPM)[1:])
    t.meta(0, 0x58, bytes([4, 2, 24, 8]))
    # Slow down into the last chord.
    end = len(SONG) * BAR
    for at, bpm in [(end - 2 * BAR + 2 * DIVISION, 104), (end - 2 * BAR + 3 * DIVISION, 96), (end - BAR, 88)]:
        t.meta(at, 0x51, struct.pack('>I', 60000000 // bpm)[1:])
    return t


def setup(track, channel, program, volume, pan):
    track.program(0, channel, program)
    track.control(0, channel, 7, volume)
    track.control(0, channel, 10, pan)


def lead_track():
    t = Track('Flute')
    setup(t, LEAD, 73, 110, 64)
    start = len(INTRO) * BAR
    for section in (VERSE_TUNE, BRIDGE_TUNE, REPRISE_TUNE):
        for bar in section:
            start = phrase(t, LEAD, start, bar, 92)
    # A little vibrato on the long last note.
    last = (len(SONG) - 1) * BAR
    t.control(last + DIVISION, LEAD, 1, 40)
    t.control(last + 3 * DIVISION, LEAD, 1, 0)
    return t


def strings_track():
    t = Track('Strings')
    setup(t, STRINGS, 48, 78, 40)
    for i, name in enumerate(SONG):
        velocity = 56 if i < len(INTRO) else 64
        for note in CHORDS[name][1]:
            t.note(i * BAR, BAR - 20, STRINGS, key(note), velocity)
    # Swell in the bridge with the expression controller.
    bridge = (len(INTRO) + len(VERSE)) * BAR
    for step in range(8):
        t.control(bridge + step * BAR // 2, STRINGS, 11, 90 + step * 4)
    t.control(bridge + len(BRIDGE) * BAR, STRINGS, 11, 110)
    return t


def bass_track():
    t = Track('Bass')
    setup(t, BASS, 33, 112, 64)
    for i, name in enumerate(SONG):
        if i < 1:
            continue  # the bass enters in the second bar
        root = key(CHORDS[name][0])
        bar = i * BAR
        if i == len(SONG) - 1:
            t.note(bar, BAR, BASS, root, 100)
            continue
        pattern = [(0, 'q.', 0, 100), (dur('q.'), 'e', 0, 80), (2 * DIVISION, 'q', 7, 92),
                   (3 * DIVISION, 'e', 12, 84), (3 * DIVISION + DIVISION // 2, 'e', 7, 76)]
        for offset, symbol, interval, velocity in pattern:
            t.note(bar + offset, int(dur(symbol) * 0.8), BASS, root + interval, velocity)
    return t


def piano_track():
    t = Track('Electric piano')
    setup(t, PIANO, 4, 84, 92)
    for i, name in enumerate(SONG[:-1]):
        tones = [key(n) for n in CHORDS[name][2]]
        order = tones + tones[-2:0:-1] + [tones[0] + 12]  # up, down, and a leap to finish the bar
        for step in range(8):
            velocity = 70 if step % 2 == 0 else 58
            t.note(i * BAR + step * DIVISION // 2, DIVISION // 2 - 30, PIANO, order[step % len(order)], velocity)
    t.note((len(SONG) - 1) * BAR, BAR, PIANO, key('D5'), 60)
    return t


def vibes_track():
    t = Track('Vibraphone')
    setup(t, VIBES, 11, 88, 100)
    start = (len(INTRO) + len(VERSE) + 4) * BAR
    for bar in COUNTER:
        start = phrase(t, VIBES, start, bar, 70, legato=0.95)
    return t


def drum_track():
    t = Track('Drums')
    t.control(0, DRUMS, 7, 108)
    song_bars = len(SONG)
    fill_bars = {len(INTRO) + len(VERSE) - 1, len(INTRO) + len(VERSE) + len(BRIDGE) - 1}
    crash_bars = {len(INTRO), len(INTRO) + len(VERSE), len(INTRO) + len(VERSE) + len(BRIDGE), song_bars - 1}
    eighth = DIVISION // 2
    for bar in range(song_bars):
        at = bar * BAR
        if bar == song_bars - 1:
            t.note(at, BAR, DRUMS, CRASH, 110)
            t.note(at, eighth, DRUMS, KICK, 110)
            break
        bridge = len(INTRO) + len(VERSE) <= bar < len(INTRO) + len(VERSE) + len(BRIDGE)
        if bar in crash_bars:
            t.note(at, BAR, DRUMS, CRASH, 104)
        # Hats (ride in the bridge) on every eighth, with an open hat closing every other bar.
        for step in range(8):
            if bar in fill_bars and step >= 4:
                break
            if bar in crash_bars and step == 0:
                continue
            if not bridge and step == 7 and bar % 2 == 1:
                t.note(at + step * eighth, eighth, DRUMS, OPEN_HAT, 80)
            else:
                t.note(at + step * eighth, eighth // 2, DRUMS, RIDE if bridge else CLOSED_HAT,
                       84 if step % 2 == 0 else 62)
        if bar < len(INTRO):
            # Intro: side stick on the back beats only, kick from the second bar.
            for beat in (1, 3):
                t.note(at + beat * DIVISION, eighth, DRUMS, SIDE_STICK, 70)
            if bar == 1:
                t.note(at, eighth, DRUMS, KICK, 96)
                t.note(at + 2 * DIVISION, eighth, DRUMS, KICK, 90)
            continue
        kicks = [0, 2 * DIVISION + eighth] if bar % 2 else [0, 2 * DIVISION, 2 * DIVISION + eighth]
        for offset in kicks:
            t.note(at + offset, eighth, DRUMS, KICK, 104 if offset == 0 else 90)
        t.note(at + DIVISION, eighth, DRUMS, SNARE, 100)
        if bar in fill_bars:
            # Sixteenth-note tom fill down the kit over the last two beats.
            for step in range(8):
                t.note(at + 2 * DIVISION + step * DIVISION // 4, DIVISION // 4, DRUMS,
                       TOMS[step * len(TOMS) // 8], 88 + step * 4)
        else:
            t.note(at + 3 * DIVISION, eighth, DRUMS, SNARE, 104)
            if bar % 4 == 3:
                t.note(at + 3 * DIVISION + eighth + DIVISION // 4, DIVISION // 4, DRUMS, SNARE, 60)
    return t


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'examples', 'test.mid')
    tracks = [conductor(), lead_track(), strings_track(), bass_track(), piano_track(), vibes_track(), drum_track()]
    header = b'MThd' + struct.pack('>IHHH', 6, 1, len(tracks), DIVISION)
    with open(out, 'wb') as f:
        f.write(header + b''.join(t.chunk() for t in tracks))


if __name__ == '__main__':
    main()
