#!/usr/bin/env python3
"""Every compile command of the project's own code, in each build folder given, keeps the
floating-point rounding of the source: -ffp-contract=off in effect (the last such flag wins) and
no option that lets the compiler reassociate, contract or approximate. Prints each offending
command's file and fails when there is one, or when a folder has no compile commands.
Usage: rounding_flags.py SOURCE_DIR BUILD_DIR..."""
import json
import os
import shlex
import sys

LOOSE = ("-ffast-math", "-Ofast", "-funsafe-math-optimizations", "-fassociative-math",
         "-freciprocal-math", "-fapprox-func", "-ffp-model=fast")


def problems(args):
    contract = [a for a in args if a.startswith("-ffp-contract=")]
    if not contract:
        yield "no -ffp-contract=off"
    elif contract[-1] != "-ffp-contract=off":
        yield f"{contract[-1]} in effect"
    for a in args:
        if a in LOOSE:
            yield a


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source = os.path.realpath(sys.argv[1])
    bad = 0
    for build in sys.argv[2:]:
        path = os.path.join(build, "compile_commands.json")
        try:
            with open(path) as f:
                commands = json.load(f)
        except OSError as e:
            print(f"{path}: {e.strerror}")
            bad += 1
            continue
        own = 0
        for c in commands:
            file = os.path.realpath(os.path.join(c["directory"], c["file"]))
            if not file.startswith(source + os.sep) or file.startswith(os.path.realpath(build) + os.sep):
                continue
            own += 1
            args = c["arguments"] if "arguments" in c else shlex.split(c["command"])
            for p in problems(args):
                print(f"{build}: {os.path.relpath(file, source)}: {p}")
                bad += 1
        if own == 0:
            print(f"{path}: no compile command of the project's code")
            bad += 1
        else:
            print(f"{build}: {own} compile commands checked")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
