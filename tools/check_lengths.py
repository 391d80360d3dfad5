#!/usr/bin/python3
"""Renders MIDI files with orb and compares the play length it reports with
lengths computed independently of the engine:

- mido: the length that the mido library computes, minus the silence before
  the file's first event (the renderer starts at the first event);
- ref: a small reader in this script that walks the file in floating point by
  the parser's rules, for files that mido cannot read (running status after a
  system exclusive event, chunks other than "MTrk", a file cut short, a
  time-code division, which is played as 192 ticks per quarter note).

A file passes when the reported length is within the tick rounding of the
reference: each tick lasts a whole number of 1/1024 ms, each advance of the
stream time drops a fraction of 1/256 ms, and the report is cut to whole ms.

Usage: tools/check_lengths.py [--orb build/release/orb] [files or folders]
(default: the MIDI corpus beside the project). Exit status 1 on a mismatch.
"""
import argparse
import io
import os
import re
import struct
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError:  # the reference reader still works
    mido = None

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CORPUS = os.path.join(HERE, '..', '..', 'shared', 'corpus', 'midi')
TICK_LIMIT = 134217727
MAX_TRACKS = 32


def read_varlen(data, pos):
    value = 0
    while True:
        if pos >= len(data):
            return None, pos
        byte = data[pos]
        pos += 1
        value = ((value << 7) + (byte & 0x7F)) & 0xFFFFFFFF
        if not byte & 0x80:
            return value, pos


class ByteState:
    """Message boundaries of a MIDI byte stream: running status, the second
    data byte, and whether a message is still being assembled."""

    def __init__(self):
        self.running = 0
        self.expect = False
        self.in_progress = False

    def feed(self, b):
        if b >= 0xF8:
            return
        if b & 0x80:
            self.running = b
            self.expect = False
            if not (b in (0xF0, 0xF7) or 0xF4 <= b <= 0xF6):
                self.in_progress = True
            return
        if self.expect:
            self.expect = self.in_progress = False
            return
        r = self.running
        if r == 0:
            self.in_progress = False
        elif r < 0xC0 or 0xE0 <= r < 0xF0:
            self.expect = self.in_progress = True
        elif r < 0xE0:
            self.in_progress = False
        elif r > 0xF0:
            self.running = 0
            if r == 0xF2:
                self.expect = True
            else:
                self.in_progress = False


def track_events(data, pos):
    """(tick, tempo or None) for every time point of a track: each delta read
    moves the stream time on, even when the event after it is cut short."""
    events = []
    tick, pos = read_varlen(data, pos)
    if tick is None:
        raise ValueError('first delta missing')
    state = ByteState()
    while True:
        events.append((tick, None))
        if pos >= len(data):
            return events
        byte = data[pos]
        pos += 1
        tempo = None
        ended = False
        if byte == 0xFF:
            if pos >= len(data):
                return events
            kind = data[pos]
            length, pos = read_varlen(data, pos + 1)
            if length is None:
                return events
            if pos + length > len(data):
                if kind == 0x51:
                    return events  # the tempo bytes run out: the track ends
                raise ValueError('meta event beyond the end of the file')
            if kind == 0x51:
                tempo = int.from_bytes(data[pos:pos + length], 'big') & 0xFFFFFFFF
            ended = kind == 0x2F
            pos += length
        elif byte in (0xF0, 0xF7):
            length, pos = read_varlen(data, pos)
            if length is None or pos + length > len(data):
                return events
            for b in ([0xF0] if byte == 0xF0 else []) + list(data[pos:pos + length]):
                state.feed(b)
            pos += length
        else:
            state.feed(byte)
            while state.in_progress:
                if pos >= len(data):
                    return events
                state.feed(data[pos])
                pos += 1
        if tempo is not None:
            events.append((tick, tempo))
        if ended:
            return events
        delta, pos = read_varlen(data, pos)
        if delta is None:
            return events
        tick = (tick + delta) & 0xFFFFFFFF


def reference(path):
    """Length in ms by the parser's rules, in floating point, the rounding
    bound in ms, and whether the file goes beyond the parser's limits (more
    than 32 tracks, ticks from 2^27 - 1 on), where other readers differ."""
    data = open(path, 'rb').read()
    if data[:4] != b'MThd':
        raise ValueError('not a MIDI file')
    header_length, = struct.unpack('>I', data[4:8])
    count, division = struct.unpack('>HH', data[10:14])
    division = 192 if division & 0x8000 else division
    if division == 0:
        raise ValueError('division 0')
    tracks = []
    offset = 8 + header_length
    while len(tracks) < min(count, MAX_TRACKS):
        chunk_id, length = struct.unpack('>4sI', data[offset:offset + 8])
        if chunk_id == b'MTrk':
            tracks.append(track_events(data, offset + 8))
        offset += 8 + length
    everything = [(tick, index, n, tempo) for index, events in enumerate(tracks) for n, (tick, tempo) in enumerate(events)]
    merged = sorted(event for event in everything if event[0] < TICK_LIMIT)
    limited = count > MAX_TRACKS or len(merged) < len(everything)
    if not merged:
        return 0.0, 1.0, limited
    tempo = 500000
    time_ms = 0.0
    bound = 1.0
    first = last = merged[0][0]
    for tick, _, _, new_tempo in merged:
        if tick > last:
            # A tick is at most 65535/1024 ms long.
            exact = min(tempo / division / 1000.0, 65535 / 1024.0)
            units = min(0xFFFF, (tempo * 1024 // division + 500) // 1000)
            time_ms += (tick - last) * exact
            bound += (tick - last) * abs(exact - units / 1024.0) + 1 / 256.0
            last = tick
        if new_tempo is not None:
            tempo = new_tempo
    # The stream time stops at 2^31 - 1 units of 1/256 ms.
    return min(time_ms, 0x7FFFFFFF / 256.0), bound, limited


def repaired(path):
    """The file with only its header and track chunks, each padded to its stated length."""
    data = open(path, 'rb').read()
    header_length, = struct.unpack('>I', data[4:8])
    out = bytearray(data[:8 + header_length])
    offset = 8 + header_length
    while offset + 8 <= len(data):
        chunk_id, length = struct.unpack('>4sI', data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if chunk_id == b'MTrk':
            out += data[offset:offset + 8] + body + bytes(length - len(body))
        offset += 8 + length
    return bytes(out)


def mido_length(path):
    """mido's length minus the time before the first event, in ms; None if mido cannot read the file."""
    if mido is None:
        return None, 'mido not installed'
    try:
        song = mido.MidiFile(path)
        note = ''
    except Exception as error:  # mido refuses some files the engine plays
        try:
            song = mido.MidiFile(file=io.BytesIO(repaired(path)))
            note = 'repaired'
        except Exception:
            return None, type(error).__name__
    if song.ticks_per_beat <= 0:
        return None, 'time-code division'
    first_tick = min((track[0].time for track in song.tracks if len(track)), default=0)
    tempo = 500000
    for message in mido.merge_tracks(song.tracks):
        if message.time > 0 or message.type != 'set_tempo':
            break
        tempo = message.tempo
    lead = mido.tick2second(first_tick, song.ticks_per_beat, tempo) * 1000.0 if first_tick else 0.0
    return song.length * 1000.0 - lead, note


def render(orb, path):
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, 'log.txt')
        wav = os.path.join(work, 'out.wav')
        run = subprocess.run([orb, '-f' + log, '-o' + wav, path], capture_output=True, timeout=600)
        text = open(log).read() if os.path.exists(log) else ''
        match = re.search(r'Play length: (-?\d+)\.(\d{3})', text)
        length = int(match.group(1)) * 1000 + int(match.group(2)) if match else None
        size = os.path.getsize(wav) if os.path.exists(wav) else 0
        return run.returncode, length, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--orb', default=os.path.join(HERE, '..', 'build', 'release', 'orb'))
    parser.add_argument('inputs', nargs='*', default=[DEFAULT_CORPUS])
    args = parser.parse_args()
    files = []
    for item in args.inputs:
        if os.path.isdir(item):
            files += sorted(os.path.join(item, f) for f in os.listdir(item) if f.endswith('.mid'))
        else:
            files.append(item)

    failures = 0
    print('| file | exit | WAV bytes | orb ms | mido ms | ref ms | bound ms | result |')
    print('|---|---|---|---|---|---|---|---|')
    for path in files:
        status, length, size = render(args.orb, path)
        try:
            ref, bound, limited = reference(path)
        except ValueError as error:
            # A file the parser refuses: the render must fail without output.
            ok = status != 0 and size == 0
            failures += not ok
            print('| %s | %d | %d | %s | | refused: %s | | %s |' % (
                os.path.basename(path), status, size, length, error, 'ok' if ok else 'MISMATCH'))
            continue
        by_mido, why = mido_length(path)
        ok = status == 0 and length is not None and size > 44 and abs(length - ref) <= bound
        if by_mido is not None and limited:
            why = 'beyond the limits, not compared'
        elif by_mido is not None:
            ok = ok and abs(length - by_mido) <= bound
        failures += not ok
        print('| %s | %d | %d | %s | %s | %.1f | %.1f | %s |' % (
            os.path.basename(path), status, size, length,
            ('%.1f' % by_mido + (' (%s)' % why if why else '')) if by_mido is not None else 'n/a (%s)' % why, ref, bound, 'ok' if ok else 'MISMATCH'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
