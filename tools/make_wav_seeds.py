#!/usr/bin/env python3
"""Writes small RIFF WAV files to fuzz/seeds/wav/, one per corner of the WAV
parser and the PCM stream engine: the four sample layouts, rates around the
output rate, odd chunks with pad bytes, data before fmt, LIST/INFO lists, an
unknown length (RIFF size 0x80000000), a RIFF size that ends early, a data
size that is not a whole number of frames, IMA ADPCM and refused formats.
They seed the whole-pipeline fuzz target together with the WAV corpus.

The output is deterministic. Usage: tools/make_wav_seeds.py [folder]
"""
import os
import struct
import sys


def chunk(kind, body, pad=True):
    out = kind + struct.pack('<I', len(body)) + body
    if pad and len(body) & 1:
        out += b'\0'
    return out


def fmt(tag=1, channels=1, rate=8000, bits=16, byte_rate=None):
    align = channels * ((bits + 7) // 8)
    if byte_rate is None:
        byte_rate = rate * align
    return chunk(b'fmt ', struct.pack('<HHIIHH', tag, channels, rate, byte_rate, align, bits))


def info(*items):
    body = b'INFO'
    for kind, text in items:
        body += chunk(kind, text)
    return chunk(b'LIST', body)


def riff(*chunks, size=None):
    body = b''.join(chunks)
    return b'RIFF' + struct.pack('<I', 4 + len(body) if size is None else size) + b'WAVE' + body


def tone(frames, channels=1, bits=16):
    out = b''
    for i in range(frames * channels):
        value = 20000 if (i // channels) & 4 else -20000
        out += struct.pack('<h', value) if bits == 16 else bytes([(value >> 8) + 128])
    return out


SEEDS = {
    'wav_u8_mono_8000.wav': riff(fmt(1, 1, 8000, 8), chunk(b'data', tone(40, 1, 8))),
    'wav_u8_stereo_11025.wav': riff(fmt(1, 2, 11025, 8), chunk(b'data', tone(30, 2, 8))),
    'wav_s16_stereo_44100.wav': riff(fmt(1, 2, 44100, 16), chunk(b'data', tone(24, 2))),
    'wav_s16_mono_96000.wav': riff(fmt(1, 1, 96000, 16), chunk(b'data', tone(48))),
    'wav_odd_chunks.wav': riff(chunk(b'junk', b'abc'), fmt(), chunk(b'odd ', b'x'), chunk(b'data', tone(16))),
    'wav_data_before_fmt.wav': riff(chunk(b'data', tone(16)), fmt(1, 1, 22050)),
    'wav_info.wav': riff(fmt(1, 1, 8000, 8), info((b'INAM', b'Seed\0'), (b'IART', b'orb'), (b'ICOP', b'(c)\0')),
                         chunk(b'data', tone(20, 1, 8))),
    'wav_info_after_data.wav': riff(fmt(1, 1, 8000, 8), chunk(b'data', tone(21, 1, 8)), info((b'INAM', b'x'))),
    'wav_unbounded.wav': riff(fmt(1, 1, 8000, 8), chunk(b'data', tone(32, 1, 8)), size=0x80000000),
    'wav_riff_ends_early.wav': riff(fmt(), chunk(b'data', tone(8)), size=4 + 24),
    'wav_partial_frame.wav': riff(fmt(1, 2, 48000, 16), chunk(b'data', tone(5, 2) + b'\x7f'), chunk(b'loud', b'\x7f' * 16)),
    'wav_ima_adpcm.wav': riff(fmt(0x11, 1, 22050, 4, 11100), chunk(b'fact', struct.pack('<I', 64)), chunk(b'data', bytes(64))),
    'wav_float.wav': riff(fmt(3, 1, 22050, 32), chunk(b'data', bytes(32))),
    'wav_rate_2.wav': riff(fmt(1, 1, 2, 8), chunk(b'data', b'\x80\xff')),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'fuzz', 'seeds', 'wav')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
