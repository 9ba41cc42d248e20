#!/usr/bin/env python3
"""Fails when an #include "…" runs backwards between the substrate's folders.

The folders are listed from the bottom up: a file may include from its own
folder and from the folders listed before it, never from one listed after.
The libraries the substrate stands on may include none of its folders.
"""
import pathlib
import re
import sys

ORDER = [
    "substrate/mesh",   # the activation mesh
    "substrate/state",  # what the loop owns: the substrate's record and the platform seam
    "perception",       # the perception pass and its sections
    "reactions",        # holds, gestures, the lock, the network cut, restores
    "snapshot",         # the published state snapshot
    "substrate",        # the loop: tick, round, set-up, start checks, run
]
BELOW = ["sys", "textes", "journal", "canal", "state", "responses", "organs", "organs/browser"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    folder = str(pathlib.PurePosixPath(path).parent)
    return folder if folder in ORDER or folder in BELOW else None


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    wrong = []
    for folder in ORDER + BELOW:
        for source in sorted((root / folder).glob("*.[ch]pp")):
            here = source.relative_to(root).as_posix()
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                there = folder_of(match.group(1))
                if there is None or there == folder or there in BELOW:
                    continue
                if folder in BELOW or ORDER.index(there) > ORDER.index(folder):
                    wrong.append(f"{here}:{number}: includes {match.group(1)} from a folder above {folder}/")
    for line in wrong:
        print(line)
    if wrong:
        print("include order: " + " <- ".join(ORDER), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
