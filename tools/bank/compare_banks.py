#!/usr/bin/python3
"""Compares banks item by item against one reference rendering.

    compare_banks.py --ref REF.json --bank orb=a.json[,b.json] --bank tim=t.json
                     [--bank opl3=o.json] [--rival tim] [--items p000,d38] [--all]

Every JSON holds the features of one rendering of the probes: either a
reference file written by the scoring tool's reference.py (items hold the
features directly) or the --json output of its score.py (items hold them
under "features"). A bank given as several files takes each item from the
last file that has it, so a re-render of a few programs can be laid over a
full run without rendering the rest again.

The first --bank is the bank under design. The script prints, for each
other bank, how many programs and drum keys the first one is closer on,
and then lists the items where the --rival bank (default: the second) is
closer, each with the term that separates them most (env, spectrum, pitch,
noise), both distances and the first bank's loudness against the
reference (peak level difference, relative to the median difference over
all items, dB). --all lists every item instead.

The distance itself is the scoring tool's: its folder is found beside the
project (../shared/tools/bankscore) or given with --tool.
"""
import argparse
import json
import os
import statistics
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TOOL = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "tools", "bankscore"))

TERMS = (("E", "env"), ("S", "spectrum"), ("P", "pitch"), ("N", "noise"))


def load_features(path):
    """{item key: feature record} of one rendering."""
    with open(path) as f:
        items = json.load(f)["items"]
    return {k: (v["features"] if isinstance(v, dict) and "features" in v else v)
            for k, v in items.items() if v is not None}


def load_bank(paths):
    out = {}
    for p in paths.split(","):
        out.update({k: v for k, v in load_features(p).items() if v})
    return out


def usable(rec):
    return rec is not None and "error" not in rec and not rec.get("silent")


def loudness(bank, ref):
    """Peak level against the reference, relative to the median offset: dB."""
    diffs = {k: bank[k]["peak_dbfs"] - ref[k]["peak_dbfs"] for k in bank
             if k in ref and usable(bank[k]) and usable(ref[k])}
    if not diffs:
        return {}
    mid = statistics.median(diffs.values())
    return {k: d - mid for k, d in diffs.items()}


def separating_term(mine, theirs):
    """The distance term where the first bank loses the most to the rival."""
    name, _ = max(((label, mine[t] - theirs[t]) for t, label in TERMS), key=lambda x: x[1])
    return name


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    ap.add_argument("--ref", required=True, help="features of the reference rendering")
    ap.add_argument("--bank", action="append", required=True, metavar="NAME=FILE[,FILE]")
    ap.add_argument("--rival", help="bank whose wins are listed (default: the second)")
    ap.add_argument("--items", help="only these items, e.g. p000,p040,d38")
    ap.add_argument("--all", action="store_true", help="list every item")
    ap.add_argument("--tool", default=DEFAULT_TOOL, help="the scoring tool's folder")
    a = ap.parse_args(argv)

    sys.path.insert(0, a.tool)
    import score  # noqa: E402  (the scoring tool's distance)

    ref = load_features(a.ref)
    banks = []
    for entry in a.bank:
        name, _, paths = entry.partition("=")
        if not paths:
            ap.error("--bank takes NAME=FILE")
        banks.append((name, load_bank(paths)))
    names = [n for n, _ in banks]
    rival = a.rival or (names[1] if len(names) > 1 else None)
    if rival is not None and rival not in names:
        ap.error("--rival must name a --bank")

    keys = sorted(k for k in ref if all(k in b for _, b in banks))
    if a.items:
        wanted = set(a.items.split(","))
        keys = [k for k in keys if k in wanted]
    dist = {}
    for name, bank in banks:
        for k in keys:
            kind, number = score.item_of(k)
            dist[name, k] = score.distance(kind, number, bank[k], ref[k])
    first = names[0]
    loud = loudness(banks[0][1], ref)

    print("reference: %s" % os.path.basename(a.ref))
    print("%-6s %-9s %-9s %-8s %-8s" % ("bank", "programs", "drums", "med(p)", "med(d)"))
    for name in names:
        row = []
        for kind in ("p", "d"):
            ks = [k for k in keys if k[0] == kind]
            if name == first or not ks:
                row.append("-")
            else:
                row.append("%d/%d" % (sum(dist[first, k]["D"] < dist[name, k]["D"] for k in ks), len(ks)))
        meds = []
        for kind in ("p", "d"):
            ds = [dist[name, k]["D"] for k in keys if k[0] == kind]
            meds.append("%.1f" % statistics.median(ds) if ds else "-")
        print("%-6s %-9s %-9s %-8s %-8s" % (name, row[0], row[1], meds[0], meds[1]))
    print("(programs/drums: items where %s is closer than that bank)" % first)

    if rival is None or rival == first:
        return 0
    print()
    print("%-5s %-26s %6s %6s  %-8s %5s %5s %5s %5s  %6s" % (
        "item", "name", first, rival, "term", "dE", "dS", "dP", "dN", "loud"))
    for k in keys:
        mine, theirs = dist[first, k], dist[rival, k]
        if not a.all and mine["D"] < theirs["D"]:
            continue
        kind, number = score.item_of(k)
        print("%-5s %-26s %6.1f %6.1f  %-8s %+5.1f %+5.1f %+5.1f %+5.1f  %+6.1f%s" % (
            k, score.item_name(kind, number)[:26], mine["D"], theirs["D"],
            separating_term(mine, theirs) if mine["D"] >= theirs["D"] else "",
            mine["E"] - theirs["E"], mine["S"] - theirs["S"], mine["P"] - theirs["P"],
            mine["N"] - theirs["N"], loud.get(k, float("nan")),
            "" if mine["D"] < theirs["D"] else "  <- %s closer" % rival))
    return 0


if __name__ == "__main__":
    sys.exit(main())
