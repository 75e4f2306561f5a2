#!/usr/bin/python3
"""Keeps the floors of src/: each folder includes only the folders below it.

    app > commands > analysis > fit > io > display > core

A domain folder (core, io, fit, analysis, display) also never includes the
user's side of the program: core/ui.h (the port that speaks to the user) or
anything under commands/. Prints every include that runs upward and a count
per folder pair; exits 1 when there is any. With --counts it also prints the
number of files per folder.
"""
import collections
import os
import re
import sys

FLOORS = ["core", "display", "io", "fit", "analysis", "commands", "app"]  # bottom first
DOMAIN = {"core", "display", "io", "fit", "analysis"}
USER_SIDE = {"core/ui.h", "display/redraw.h", "commands/redraw.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    src = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else src)
    level = {name: i for i, name in enumerate(FLOORS)}
    upward = []
    user_side = set()
    files = collections.Counter()
    for folder in FLOORS:
        root = os.path.join(src, folder)
        if not os.path.isdir(root):
            continue
        for name in sorted(os.listdir(root)):
            path = os.path.join(root, name)
            if not os.path.isfile(path):
                continue
            files[folder] += 1
            if not name.endswith((".cpp", ".h")):
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                to = target.split("/")[0]
                if to not in level:
                    continue  # same-folder include without a folder, or a test header
                here = folder + "/" + name
                if level[to] > level[folder]:
                    upward.append((here, target))
                if folder in DOMAIN and (target in USER_SIDE or to == "commands"):
                    user_side.add(here)
    pairs = collections.Counter((h.split("/")[0], t.split("/")[0]) for h, t in upward)
    for here, target in upward:
        print(f"upward include: {here} -> {target}")
    for here in sorted(user_side):
        print(f"domain file speaks to the user: {here}")
    print(f"{len(upward)} upward includes across {len(pairs)} folder pairs"
          + "".join(f"\n  {a} -> {b}: {n}" for (a, b), n in sorted(pairs.items())))
    print(f"{len(user_side)} domain files include core/ui.h, display/redraw.h or a command header")
    if "--counts" in sys.argv:
        print("files per folder: " + ", ".join(f"{f} {files[f]}" for f in reversed(FLOORS)))
    return 1 if upward or user_side else 0


if __name__ == "__main__":
    sys.exit(main())
