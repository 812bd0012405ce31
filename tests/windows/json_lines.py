#!/usr/bin/env python3
"""Reads quenlow-cli's JSON Lines from FILE: fails unless every line is one JSON object written as
the tool promises (ASCII, in the compact form json.dumps gives), and prints the objects with every
path made relative to the run's project folder, the folder named FOLDER ("DIR/", with '/' as the
separator), so that the reports of two systems can be compared.
Usage: json_lines.py FILE FOLDER"""
import json
import re
import sys

PATH_KEYS = ("path", "pathBytes", "backupPath", "backupPathBytes", "noBackupText", "noBackupTextBytes")


def main(path, folder):
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        sys.exit(f"{path}: the last line has no line end")
    start = re.compile(r"^.*?/" + re.escape(folder) + "/")
    for number, raw in enumerate(data.split(b"\n")[:-1], 1):
        try:
            line = raw.decode("ascii")
        except UnicodeDecodeError:
            sys.exit(f"{path}:{number}: not ASCII")
        value = json.loads(line)
        if not isinstance(value, dict):
            sys.exit(f"{path}:{number}: not an object")
        if json.dumps(value, separators=(",", ":")) != line:
            sys.exit(f"{path}:{number}: not in the compact form: {line}")
        for key in PATH_KEYS:
            if isinstance(value.get(key), str):
                value[key] = start.sub("DIR/", value[key].replace("\\", "/"))
        print(json.dumps(value))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
