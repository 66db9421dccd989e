#!/usr/bin/env python3
"""The include checker on small trees made here: what it must refuse and what it must let through."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parent / "check_includes.py"

ORDER = """\
DorvCore/util
DorvCore/model
SarvondelStudio/foundation
SarvondelStudio/render
SarvondelStudio/medialist
SarvondelStudio/grid
SarvondelStudio/*/views
allow SarvondelStudio/medialist -> SarvondelStudio/grid/Reaper.h : the list's runtimes are disposed by the reaper
"""

# A tree that follows ORDER: downward and same-layer includes, a view reading an engine, the exception.
CLEAN = {
    "DorvCore/util/Clock.h": "#include <chrono>\n",
    "DorvCore/model/Item.h": '#include "DorvCore/util/Clock.h"\n#include "DorvCore/model/Other.h"\n',
    "SarvondelStudio/render/Frame.cpp": '#include "SarvondelStudio/foundation/Log.h"\n#include <QImage>\n',
    "SarvondelStudio/medialist/List.cpp": '#include "SarvondelStudio/grid/Reaper.h"\n#include "moc_List.cpp"\n',
    "SarvondelStudio/grid/Reaper.h": '#include "SarvondelStudio/medialist/List.h"\n',
    "SarvondelStudio/medialist/views/Row.cpp": '#include "SarvondelStudio/grid/Reaper.h"\n',
}


def run(files, order=ORDER):
    with tempfile.TemporaryDirectory() as root:
        base = pathlib.Path(root)
        (base / "tests").mkdir()
        (base / "tests" / "layers.txt").write_text(order)
        for name, text in files.items():
            path = base / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECKER), root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckIncludes(unittest.TestCase):
    def test_a_tree_that_follows_the_order_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_fault_fails_with_its_place_and_reason(self):
        cases = [
            ("upward include", {"DorvCore/util/Clock.cpp": '\n#include "DorvCore/model/Item.h"\n'},
             ["DorvCore/util/Clock.cpp:2:", "DorvCore/util (layer 1)", "DorvCore/model (layer 2)"]),
            ("an engine includes its views", {"SarvondelStudio/grid/Pool.cpp": '#include "SarvondelStudio/grid/views/Panel.h"\n'},
             ["SarvondelStudio/grid/Pool.cpp:1:", "SarvondelStudio/*/views (layer 7)"]),
            ("folder not in the order", {"SarvondelStudio/playout/Deck.h": "\n"},
             ["SarvondelStudio/playout is not in layers.txt"]),
            ("platform header in the core", {"DorvCore/model/Name.h": "#include <QString>\n"},
             ["DorvCore/model/Name.h:1:", "<QString>"]),
            ("FFmpeg header in the core", {"DorvCore/model/Probe.cpp": "#include <libavformat/avformat.h>\n"},
             ["<libavformat/avformat.h>"]),
            ("the core includes the program", {"DorvCore/util/Log.cpp": '#include "SarvondelStudio/foundation/Log.h"\n'},
             ["DorvCore/util/Log.cpp:1:", "never includes the application"]),
            ("include not from the root", {"DorvCore/util/Time.cpp": '#include "Clock.h"\n'},
             ['"Clock.h" is not a full path']),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                code, out = run({**CLEAN, **extra})
                self.assertEqual(code, 1, out)
                for text in expected:
                    self.assertIn(text, out)

    def test_an_exception_that_no_include_needs_any_more_fails(self):
        files = dict(CLEAN)
        files["SarvondelStudio/medialist/List.cpp"] = "\n"
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn("layers.txt:8: the exception SarvondelStudio/medialist -> SarvondelStudio/grid/Reaper.h", out)

    def test_an_exception_for_a_folder_not_made_yet_waits(self):
        files = {k: v for k, v in CLEAN.items() if not k.startswith("SarvondelStudio/medialist/")}
        code, out = run(files)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
