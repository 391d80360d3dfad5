#!/usr/bin/env python3
"""Writes small RIFF WAV files to fuzz/seeds/wav/, one per corner of the WAV
parser and the PCM stream engine: the four sample layouts, rates around the
output rate, odd chunks with pad bytes, data before fmt, LIST/INFO lists, an
unknown length (RIFF size 0x80000000), a RIFF size that ends early, a data
size that is not a whole number of frames, 24-bit, 32-bit, float and
extensible samples, IMA ADPCM blocks of several sizes (a last block cut
short too) and refused formats.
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


def fmt_extensible(subformat, channels, rate, bits, tail=b'\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'):
    align = channels * (bits // 8)
    return chunk(b'fmt ', struct.pack('<HHIIHHHHIH', 0xFFFE, channels, rate, rate * align, align, bits, 22, bits,
                                      4 if channels == 1 else 3, subformat) + tail)


def fmt_ima(channels, rate, block_align):
    frames = 1 + 8 * ((block_align - 4 * channels) // (4 * channels))
    return chunk(b'fmt ', struct.pack('<HHIIHHHH', 0x11, channels, rate, rate * block_align // frames, block_align, 4, 2,
                                      frames))


def ima_blocks(channels, block_align, blocks, cut=0):
    """Blocks with a header per channel (first sample, step index) and codes
    that walk up and down; cut drops bytes from the end."""
    out = b''
    for block in range(blocks):
        for channel in range(channels):
            out += struct.pack('<hBB', (block * 3000 + channel * 500) % 20000 - 10000, (block * 7 + channel) % 89, 0)
        out += bytes((i * 37 + block) & 0xFF for i in range(block_align - 4 * channels))
    return out[:len(out) - cut] if cut else out


def wide(frames, bits, channels=1, floating=False):
    out = b''
    for i in range(frames * channels):
        value = 0.75 if (i // channels) & 4 else -0.75
        if floating:
            out += struct.pack('<f', value)
        else:
            out += (int(value * (1 << (bits - 1)))).to_bytes(bits // 8, 'little', signed=True)
    return out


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
    'wav_s24_mono_22050.wav': riff(fmt(1, 1, 22050, 24), chunk(b'data', wide(40, 24))),
    'wav_s32_stereo_44100.wav': riff(fmt(1, 2, 44100, 32), chunk(b'data', wide(24, 32, 2))),
    'wav_f32_stereo_48000.wav': riff(fmt(3, 2, 48000, 32), chunk(b'data', wide(24, 32, 2, True) +
                                                                struct.pack('<ff', float('nan'), float('inf')))),
    'wav_f64.wav': riff(fmt(3, 1, 22050, 64), chunk(b'data', bytes(64))),
    'wav_extensible_s24.wav': riff(fmt_extensible(1, 1, 22050, 24), chunk(b'data', wide(30, 24))),
    'wav_extensible_f32_stereo.wav': riff(fmt_extensible(3, 2, 11025, 32), chunk(b'data', wide(20, 32, 2, True))),
    'wav_extensible_other_guid.wav': riff(fmt_extensible(1, 1, 22050, 16, bytes(14)), chunk(b'data', tone(8))),
    'wav_ima_mono_256.wav': riff(fmt_ima(1, 22050, 256), chunk(b'data', ima_blocks(1, 256, 2))),
    'wav_ima_stereo_512.wav': riff(fmt_ima(2, 44100, 512), chunk(b'data', ima_blocks(2, 512, 2))),
    'wav_ima_mono_cut_block.wav': riff(fmt_ima(1, 8000, 64), chunk(b'data', ima_blocks(1, 64, 3, 37))),
    'wav_ima_stereo_odd_block.wav': riff(fmt_ima(2, 22050, 21), chunk(b'data', ima_blocks(2, 21, 3, 5))),
    'wav_ima_small_block.wav': riff(fmt_ima(1, 22050, 4), chunk(b'data', ima_blocks(1, 4, 5))),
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
