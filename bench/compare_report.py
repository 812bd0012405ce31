#!/usr/bin/env python3
"""Helpers of bench/compare.sh.

  compare_report.py same REFERENCE_DIR OUTPUT_DIR [SUFFIX]
      Exit 0 when every *.rtf of REFERENCE_DIR has a byte-identical twin in OUTPUT_DIR (the twin's
      name ends in SUFFIX instead of .rtf when SUFFIX is given), else name the first difference.

  compare_report.py table RESULTS_TSV
      Print the comparison table. Each line of RESULTS_TSV: set, set bytes, tool, peak KiB, and the
      JSON files (one per round) of hyperfine runs holding that tool's time (or times in seconds
      that the script measured itself, without processor time). Wall and processor time (user +
      system, as hyperfine takes them from the rusage of the command and what it waited for) are
      the medians over the rounds.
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


FLOOR = "guaranteed floor"
# The tools that take one file after another in one thread.
ONE_THREAD = ("cp", "sed -i", "perl -0777 -pi", "python3 script")


def floor_row(tool):
    """The guaranteed floor's row on as many threads as "tool" (a set of one file has only the
    first: the threads make no difference there)."""
    if tool.startswith("2 cores: "):
        return "2 cores: " + FLOOR
    if "--jobs 1" in tool or tool.endswith(", 1 thread") or tool in ONE_THREAD:
        return FLOOR + ", 1 thread"
    if tool.endswith(", 4 threads"):
        return FLOOR + ", 4 threads"
    return FLOOR


def table(results):
    rows = []  # (set, bytes, tool, peak KiB, median seconds, median processor seconds or None, runs)
    for line in open(results):
        fields = line.rstrip("\n").split("\t")
        set_name, size, tool, peak = fields[0], int(fields[1]), fields[2], fields[3]
        times = []
        cpu = []
        for path in fields[4:]:
            try:
                times.append(float(path))  # a time measured by the script itself
                continue
            except ValueError:
                pass
            for result in json.load(open(path))["results"]:
                if result["command"] == tool or result.get("parameters", {}).get("tool") == tool:
                    times.extend(result["times"])
                    # One run a round: the mean user and system time are that run's.
                    cpu.append(result["user"] + result["system"])
        if not times:
            continue
        cpu_median = statistics.median(cpu) if len(cpu) == len(times) else None
        rows.append((set_name, size, tool, peak, statistics.median(times), cpu_median, len(times)))

    def ratio(a, b):
        return f"{a / b:.2f}" if a is not None and b else "–"

    print("| set | tool | median s | CPU s | MiB/s | × cp | × quenlow-cli | × floor | CPU × floor | peak MiB | runs |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    notes = []
    for set_name in dict.fromkeys(r[0] for r in rows):
        mine = [r for r in rows if r[0] == set_name]
        cp = next((r[4] for r in mine if r[2] == "cp"), None)
        ours = next((r[4] for r in mine if r[2] == "quenlow-cli"), None)
        by_tool = {r[2]: r for r in mine}
        for _, size, tool, peak, median, cpu, runs in mine:
            rate = size / (1 << 20) / median if median > 0 else float("inf")
            reference = floor_row(tool)
            if reference not in by_tool:
                reference = FLOOR
            floor = by_tool.get(reference) if reference != tool else None
            vs_floor = ratio(median, floor[4]) if floor else "–"
            cpu_vs_floor = ratio(cpu, floor[5]) if floor else "–"
            cpu_text = f"{cpu:.3f}" if cpu is not None else "–"
            peak_mib = f"{int(peak) / 1024:.0f}" if peak.isdigit() else peak
            print(f"| {set_name} | {tool} | {median:.3f} | {cpu_text} | {rate:.0f} | {ratio(median, cp)} | "
                  f"{ratio(median, ours)} | {vs_floor} | {cpu_vs_floor} | {peak_mib} | {runs} |")
        four = by_tool.get(FLOOR + ", 4 threads")
        default = by_tool.get("quenlow-cli")
        if four and default and four[5] and default[5] is not None:
            notes.append(f"set {set_name}: quenlow-cli at its default jobs takes {default[5]:.3f} processor seconds, "
                         f"{default[5] / four[5]:.2f} × the guaranteed floor's on 4 threads ({four[5]:.3f})")
    if notes:
        print()
        for note in notes:
            print(note)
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
