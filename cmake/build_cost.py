#!/usr/bin/env python3
"""Sums the time of every step in a Ninja build log (.ninja_log), by kind of step.

The sum of the steps' durations is the build's cost in CPU-seconds (each step runs on one core), the
figure that tells how long a build takes on a machine with fewer cores. Only the newest record of each
output counts, as Ninja itself reads the log, and only outputs the build still has (a file that moved
leaves its old object behind in the log).

    build_cost.py build/.ninja_log [build-san/.ninja_log ...]
"""
import os
import sys


def kind_of(output):
    if output.endswith(".o"):
        if "/DorvCore.dir/" in output:
            return "core library"
        if "/SarvondelStudioLib.dir/" in output or "/SarvondelStudioBase.dir/" in output:
            return "application library"
        if output.startswith("tests/") or "/tests/" in output:
            return "tests"
        if output.startswith("bench/"):
            return "benchmarks"
        return "other compiles"
    if output.endswith((".so", ".a")) or "/" not in output or output.startswith(("bin/", "tests/", "bench/")):
        return "links"
    return "other steps"


def read(path):
    newest = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            start, end, output = int(fields[0]), int(fields[1]), fields[3]
            command = fields[4] if len(fields) > 4 else output
            newest[output] = (start, end, command)
    folder = os.path.dirname(path)
    # A step with several outputs (a code generator's, a file named both relative and absolute) has a line
    # for each, all with the same times and command: it counts once, under the first of them.
    steps = {}
    for output, (start, end, command) in newest.items():
        if os.path.exists(os.path.join(folder, output)):
            steps.setdefault((start, end, command), (output, (end - start) / 1000.0))
    return dict(steps.values())


def main(paths):
    for path in paths:
        try:
            steps = read(path)
        except OSError:
            continue
        sums = {}
        for output, seconds in steps.items():
            kind = kind_of(output)
            sums[kind] = sums.get(kind, 0.0) + seconds
        total = sum(sums.values())
        parts = ", ".join(f"{kind} {seconds:,.0f}" for kind, seconds in sorted(sums.items(), key=lambda kv: -kv[1]))
        print(f"{path}: {total:,.0f} CPU-s in {len(steps)} steps ({parts})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
