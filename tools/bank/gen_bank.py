#!/usr/bin/env python3
"""Turns the readable bank table (orb_bank.txt) into the compiled-in regions.

    python3 tools/bank/gen_bank.py            # rewrite the generated files
    python3 tools/bank/gen_bank.py --check    # fail if they are out of date

Reads  tools/bank/orb_bank.txt
Writes fm/orb_bank_regions.inc   (one initializer per region, decoded comment)
       tools/bank/orb_bank_names.inc (GM names for the dump tool)

The output depends only on the table, so regenerating and diffing is a check
that the committed files agree with it. The table is also parsed by
tests/bank_table_test.cpp, which compares it with the compiled bank.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "orb_bank.txt")
REGIONS_INC = os.path.join(ROOT, "fm", "orb_bank_regions.inc")
NAMES_INC = os.path.join(HERE, "orb_bank_names.inc")

REGION_FLAG_BITS = {"O": 0x0008, "S": 0x0010, "N": 0x0040, "L": 0x8000}
OP_FLAG_BITS = {"F": 0x01, "V": 0x02, "N": 0x04, "L": 0x08}  # fixed, no vibrato, noise, linear velocity


class TableError(Exception):
    pass


def parse_int(text, lo, hi, what, base=10):
    try:
        value = int(text, base)
    except ValueError:
        raise TableError(f"{what}: '{text}' is not a number")
    if not lo <= value <= hi:
        raise TableError(f"{what}: {value} outside {lo}..{hi}")
    return value


def parse_region_flags(token, what):
    flags = 0
    if token == "-":
        return flags
    i = 0
    while i < len(token):
        c = token[i]
        if c in REGION_FLAG_BITS:
            flags |= REGION_FLAG_BITS[c]
        elif c == "X" and i + 1 < len(token):
            i += 1
            flags |= parse_int(token[i], 1, 15, what + " exclusive class", 16) << 8
        else:
            raise TableError(f"{what}: unknown region flag '{c}'")
        i += 1
    return flags


def parse_op_flags(token, what):
    flags = 0
    if token == "-":
        return flags
    for c in token:
        if c not in OP_FLAG_BITS:
            raise TableError(f"{what}: unknown operator flag '{c}'")
        flags |= OP_FLAG_BITS[c]
    return flags


def parse_operator(text, what):
    f = text.split()
    if len(f) != 10:
        raise TableError(f"{what}: expected 10 fields, got {len(f)}")
    op = {
        "pitch": parse_int(f[0], -32768, 32767, what + " pitch"),
        "ar": parse_int(f[1], 0, 15, what + " attack"),
        "dr": parse_int(f[2], 0, 15, what + " decay"),
        "sl": parse_int(f[3], 0, 255, what + " sustain", 16),
        "rr": parse_int(f[4], 0, 15, what + " release"),
        "vel": parse_int(f[5], 0, 15, what + " velocity", 16),
        "rks": parse_int(f[6], 0, 15, what + " rate key scaling"),
        "lks": parse_int(f[7], 0, 15, what + " level key scaling"),
        "ol": parse_int(f[8], 0, 255, what + " output level", 16),
        "flags": parse_op_flags(f[9], what),
    }
    if op["sl"] & 3 or op["ol"] & 3:
        raise TableError(f"{what}: sustain and output level use bits 2-7 only")
    return op


def parse_line(line, lineno):
    what = f"line {lineno}"
    parts = line.split("|")
    if len(parts) != 5:
        raise TableError(f"{what}: expected a header and four operators separated by '|'")
    head = parts[0]
    q1 = head.find('"')
    q2 = head.find('"', q1 + 1)
    if q1 < 0 or q2 < 0:
        raise TableError(f"{what}: the name must be in double quotes")
    index = parse_int(head[:q1].strip(), 0, 65535, what + " index")
    name = head[q1 + 1:q2]
    f = head[q2 + 1:].split()
    if len(f) != 10:
        raise TableError(f"{what}: expected 10 header fields after the name, got {len(f)}")
    keys = f[2].split("-")
    if len(keys) != 2:
        raise TableError(f"{what}: keys must be LOW-HIGH")
    region = {
        "index": index,
        "name": name,
        "alg": parse_int(f[0], 0, 7, what + " algorithm"),
        "flags": parse_region_flags(f[1], what),
        "lo": parse_int(keys[0], 0, 127, what + " low key"),
        "hi": parse_int(keys[1], 0, 127, what + " high key"),
        "vib": parse_int(f[3], 0, 15, what + " vibrato depth"),
        "trem": parse_int(f[4], 0, 15, what + " tremolo depth"),
        "rate": parse_int(f[5], 0, 15, what + " LFO rate"),
        "delay": parse_int(f[6], 0, 15, what + " LFO delay"),
        "fb1": parse_int(f[7], 0, 15, what + " feedback 1"),
        "fb3": parse_int(f[8], 0, 15, what + " feedback 3"),
        "pan": parse_int(f[9], -128, 127, what + " pan"),
        "ops": [parse_operator(parts[i + 1], f"{what} operator {i + 1}") for i in range(4)],
    }
    return region


def read_table(path=TABLE):
    regions = []
    with open(path, encoding="utf-8") as fh:
        for lineno, raw in enumerate(fh, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            region = parse_line(line, lineno)
            if region["index"] != len(regions):
                raise TableError(f"line {lineno}: region {region['index']} out of order")
            regions.append(region)
    return regions


def region_bytes(r):
    """The 40 stored bytes of a region, little-endian as in memory."""
    flags = r["flags"] | r["alg"]
    out = bytearray()
    out += flags.to_bytes(2, "little")
    out += bytes([r["lo"], r["hi"], (r["vib"] << 4) | r["trem"], (r["rate"] << 4) | r["delay"],
                  (r["fb1"] << 4) | r["fb3"], r["pan"] & 0xFF])
    for op in r["ops"]:
        out += (op["pitch"] & 0xFFFF).to_bytes(2, "little")
        out += bytes([(op["ar"] << 4) | op["dr"], (op["vel"] << 4) | op["rr"],
                      (op["rks"] << 4) | op["lks"], op["sl"], op["ol"], op["flags"]])
    return bytes(out)


def op_flag_text(flags):
    return "".join(c for c, bit in OP_FLAG_BITS.items() if flags & bit) or "-"


def region_comment(r):
    flags = r["flags"]
    names = [n for n, bit in (("one-shot", 0x08), ("square LFO", 0x10), ("no note limit", 0x40),
                              ("last", 0x8000)) if flags & bit]
    if flags & 0x0F00:
        names.append(f"class {(flags >> 8) & 15}")
    text = f"{r['index']:3d} {r['name']}: alg {r['alg']}, keys {r['lo']}-{r['hi']}"
    if names:
        text += ", " + ", ".join(names)
    text += (f"; vib {r['vib']} trem {r['trem']} rate {r['rate']} delay {r['delay']};"
             f" fb {r['fb1']}/{r['fb3']}")
    if r["pan"]:
        text += f"; pan {r['pan']:+d}"
    return text


def emit_regions(regions):
    lines = [
        "// Generated by tools/bank/gen_bank.py from tools/bank/orb_bank.txt; edit the table, not this file.",
        "// Each row: flags, low key, high key, LFO depths, LFO timing, feedback, pan, then the four",
        "// operators {pitch cents, attack|decay, velocity|release, rate|level key scaling, sustain,",
        "// output level, flags}.",
    ]
    for r in regions:
        b = region_bytes(r)
        lines.append(f"// {region_comment(r)}")
        ops = []
        for k in range(4):
            op = r["ops"][k]
            o = b[8 + 8 * k:16 + 8 * k]
            ops.append(f"{{{op['pitch']}, 0x{o[2]:02X}, 0x{o[3]:02X}, 0x{o[4]:02X}, 0x{o[5]:02X}, "
                       f"0x{o[6]:02X}, 0x{o[7]:02X}}}")
        lines.append(f"{{0x{r['flags'] | r['alg']:04X}, {r['lo']}, {r['hi']}, 0x{b[4]:02X}, 0x{b[5]:02X}, "
                     f"0x{b[6]:02X}, {r['pan']},")
        lines.append(f" {{{ops[0]}, {ops[1]},")
        lines.append(f"  {ops[2]}, {ops[3]}}}}},")
    return "\n".join(lines) + "\n"


def emit_names(regions):
    lines = ["// Generated by tools/bank/gen_bank.py from tools/bank/orb_bank.txt.",
             "// The GM name of each region, in region order."]
    for r in regions:
        lines.append(f'"{r["name"]}",')
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv[1:]
    try:
        regions = read_table()
    except (TableError, OSError) as err:
        print(f"gen_bank: {err}", file=sys.stderr)
        return 1
    outputs = {REGIONS_INC: emit_regions(regions), NAMES_INC: emit_names(regions)}
    stale = []
    for path, text in outputs.items():
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as fh:
                old = fh.read()
        if old == text:
            continue
        if check:
            stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(text)
    if stale:
        print("gen_bank: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
