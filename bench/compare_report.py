#!/usr/bin/env python3
"""Helpers of bench/compare.sh.

  compare_report.py same REFERENCE_DIR OUTPUT_DIR [SUFFIX]
      Exit 0 when every *.rtf of REFERENCE_DIR has a byte-identical twin in OUTPUT_DIR (the twin's
      name ends in SUFFIX instead of .rtf when SUFFIX is given), else name the first difference.

  compare_report.py table RESULTS_TSV
      Print the comparison table. Each line of RESULTS_TSV: set, set bytes, tool, peak KiB, and the
      JSON files (one per round) of hyperfine runs holding that tool's time.
"""
import json
import os
import statistics
import sys


def same(reference, output, suffix=".rtf"):
    names = sorted(n for n in os.listdir(reference) if n.endswith(".rtf"))
    if not names:
        print(f"no .rtf files in {reference}")
        return 1
    for name in names:
        twin = os.path.join(output, name[: -len(".rtf")] + suffix)
        try:
            with open(os.path.join(reference, name), "rb") as a, open(twin, "rb") as b:
                if a.read() != b.read():
                    print(f"{twin} differs from {os.path.join(reference, name)}")
                    return 1
        except OSError as e:
            print(e)
            return 1
    return 0


def floor_rows(tool):
    """The floor rows that a quenlow-cli row is set beside: those on as many threads."""
    if not tool.startswith(("quenlow-cli", "2 cores: quenlow-cli")) or "2nd run" in tool:
        return []
    if "--jobs 1" in tool:
        return ["floor streamed, 1 thread", "floor whole, 1 thread"]
    if tool.startswith("2 cores: "):
        return ["2 cores: floor streamed", "2 cores: floor whole"]
    return ["floor streamed", "floor whole"]


def table(results):
    rows = []  # (set, bytes, tool, peak KiB, median seconds, runs)
    for line in open(results):
        fields = line.rstrip("\n").split("\t")
        set_name, size, tool, peak = fields[0], int(fields[1]), fields[2], fields[3]
        times = []
        for path in fields[4:]:
            try:
                times.append(float(path))  # a time measured by the script itself
                continue
            except ValueError:
                pass
            for result in json.load(open(path))["results"]:
                if result["command"] == tool or result.get("parameters", {}).get("tool") == tool:
                    times.extend(result["times"])
        if not times:
            continue
        rows.append((set_name, size, tool, peak, statistics.median(times), len(times)))

    print("| set | tool | median s | MiB/s | × cp | × quenlow-cli | × floor | peak MiB | runs |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for set_name in dict.fromkeys(r[0] for r in rows):
        mine = [r for r in rows if r[0] == set_name]
        floor = next((r[4] for r in mine if r[2] == "cp"), None)
        ours = next((r[4] for r in mine if r[2] == "quenlow-cli"), None)
        times = {r[2]: r[4] for r in mine}
        for _, size, tool, peak, median, runs in mine:
            rate = size / (1 << 20) / median if median > 0 else float("inf")
            vs_cp = f"{median / floor:.2f}" if floor else "–"
            vs_ours = f"{median / ours:.2f}" if ours else "–"
            floors = [times[f] for f in floor_rows(tool) if f in times]
            vs_floor = f"{median / min(floors):.2f}" if floors else "–"
            peak_mib = f"{int(peak) / 1024:.0f}" if peak.isdigit() else peak
            print(f"| {set_name} | {tool} | {median:.3f} | {rate:.0f} | {vs_cp} | {vs_ours} | {vs_floor} | {peak_mib} | {runs} |")
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "same":
        return same(argv[2], argv[3], *(argv[4:5]))
    if len(argv) == 3 and argv[1] == "table":
        return table(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
