#!/usr/bin/env python3
"""Checks cmake/build_cost.py on a small Ninja log: a step with several outputs counts once, only the newest
record of an output counts, and an output the build no longer has is left out."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "build_cost.py")

LOG = """# ninja log v5
0\t4000\t0\tcore/a.o\taaaa
0\t9000\t0\tlib/gen/timestamp\tgggg
0\t9000\t0\tlib/gen/mocs.cpp\tgggg
0\t9000\t0\t/abs/lib/gen/timestamp\tgggg
100\t2100\t0\ttests/t.o\tt1
5000\t7000\t0\ttests/t.o\tt2
0\t7000\t0\tgone/old.o\toooo
"""


def main():
    with tempfile.TemporaryDirectory() as folder:
        for output in ("core/a.o", "lib/gen/timestamp", "lib/gen/mocs.cpp", "tests/t.o"):
            os.makedirs(os.path.join(folder, os.path.dirname(output)), exist_ok=True)
            open(os.path.join(folder, output), "w").close()
        log = os.path.join(folder, ".ninja_log")
        with open(log, "w") as out:
            out.write(LOG)
        printed = subprocess.run([sys.executable, SCRIPT, log], capture_output=True, text=True, check=True).stdout
    # 4 s + 9 s once + 2 s (the newer record of tests/t.o); the vanished output and the absolute name
    # of a file outside the folder are not counted.
    expected = "15 CPU-s in 3 steps (other steps 9, other compiles 4, tests 2)"
    if expected not in printed:
        print(f"expected {expected!r} in {printed!r}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
