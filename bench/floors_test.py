#!/usr/bin/env python3
"""Both floors of bench/ against quenlow-cli, byte for byte, on random projects.

  floors_test.py QUENLOW_CLI QUENLOW_FLOOR QUENLOW_GUARANTEED_FLOOR [ROUNDS]

Each round writes a project of random files made of the pieces that matter to the search ("\\*\\footnote"
in any letter case, its beginnings cut short, stray "\\" and "*"), sparse or dense, with occurrences placed across
the floors' 256 KiB reading pieces and files of 0 bytes, of one piece and of a few, and repairs a
copy of it with quenlow-cli, with the plain floor (streamed and read whole) and with the guaranteed
floor, on one thread and on three. Every repaired file must equal quenlow-cli's, and the guaranteed
floor's backups the files as they were, since compare.sh times the floors beside quenlow-cli only
as long as they do the same repair.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

PIECE = 256 << 10
FRAGMENTS = [
    b"\\*\\footnote", b"\\*\\FootNote", b"\\*\\FOOTNOTE", b"\\*\\footnot", b"\\*\\", b"\\*", b"\\", b"*",
    b"\\\\*\\footnote", b"{", b"}", b" topic text ", b"\\par\r\n", b"footnote", b"\\**\\footnote",
]


def content(rng):
    """Random bytes of a size near 0, one piece or a few, with occurrences around the piece ends:
    now and then, or every few bytes."""
    size = rng.choice([0, 1, 11, 300, PIECE - 1, PIECE, PIECE + 1, 2 * PIECE + 7, rng.randrange(3 * PIECE)])
    parts = []
    length = 0
    dense = rng.random() < 0.3  # a match every few bytes, as in the corpus's dense set
    while length < size:
        if dense or rng.random() < 0.3:
            fragment = rng.choice(FRAGMENTS)
        else:
            fragment = bytes(rng.choice(b"abc \\*{}") for _ in range(rng.randrange(1, 200)))
        parts.append(fragment)
        length += len(fragment)
    data = bytearray(b"".join(parts)[:size])
    # An occurrence that begins a few bytes before the end of a reading piece.
    for end in range(PIECE, len(data), PIECE):
        at = end - rng.randrange(0, 12)
        pattern = rng.choice(FRAGMENTS[:3])
        data[at:at + len(pattern)] = pattern
    return bytes(data)


def same(reference, output, names, suffix=".rtf"):
    for name in names:
        with open(os.path.join(reference, name), "rb") as a, open(os.path.join(output, name[:-4] + suffix), "rb") as b:
            if a.read() != b.read():
                return f"{name[:-4] + suffix} differs"
    return None


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    cli, floor, kept = argv[1:4]
    rounds = int(argv[4]) if len(argv) > 4 else 12
    failures = 0
    with tempfile.TemporaryDirectory(prefix="quenlow-floors.") as work:
        for seed in range(rounds):
            rng = random.Random(seed)
            master = os.path.join(work, f"master{seed}")
            os.mkdir(master)
            names = [f"t{i:02}.rtf" for i in range(rng.randrange(1, 8))]
            for name in names:
                with open(os.path.join(master, name), "wb") as f:
                    f.write(content(rng))
            with open(os.path.join(master, "p.hpj"), "w") as f:
                f.write("[OPTIONS]\nTITLE=floors\n\n[FILES]\n" + "\n".join(names) + "\n")
            expected = os.path.join(work, f"cli{seed}")
            shutil.copytree(master, expected)
            subprocess.run([cli, "-q", os.path.join(expected, "p.hpj")], check=True)
            runs = [("plain floor streamed", [floor, "--streamed"]), ("plain floor whole", [floor, "--whole"]),
                    ("guaranteed floor", [kept])]
            for label, command in runs:
                for threads in ("1", "3"):
                    run = os.path.join(work, f"run{seed}")
                    shutil.rmtree(run, ignore_errors=True)
                    shutil.copytree(master, run)
                    subprocess.run(command + ["--threads", threads, "--"] + names, cwd=run, check=True)
                    problem = same(expected, run, names)
                    if problem is None and label == "guaranteed floor":
                        problem = same(master, run, names, ".rtk")
                        left = [n for n in os.listdir(run) if n.startswith(".quenlow-floor-")]
                        if problem is None and left:
                            problem = f"temporary files left: {left}"
                    if problem:
                        print(f"seed {seed}, {label} on {threads} threads: {problem}")
                        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
