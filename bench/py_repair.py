#!/usr/bin/env python3
"""The repair as a short Python script would do it: for each RTF file named on the command line,
read it, replace every \\*\\footnote (any letter case) by \\footnote, keep the untouched file as
its .rtk backup (renamed, unless a backup exists) and write the result under the old name."""
import os
import re
import sys

PATTERN = re.compile(rb"\\\*\\footnote", re.IGNORECASE)

for name in sys.argv[1:]:
    with open(name, "rb") as f:
        data = f.read()
    repaired = PATTERN.sub(rb"\\footnote", data)
    backup = os.path.splitext(name)[0] + ".rtk"
    if not os.path.exists(backup):
        os.rename(name, backup)
    with open(name, "wb") as f:
        f.write(repaired)
