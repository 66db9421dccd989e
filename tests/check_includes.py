#!/usr/bin/env python3
"""Checks that every quoted include of DorvCore/ and SarvondelStudio/ points down (or sideways within one
layer) in the order that tests/layers.txt writes down, and that the core includes no Qt, FFmpeg or OpenGL
header. Prints one line per fault (file:line, the two places, what to do) and exits 1 when there is any.

Usage: check_includes.py [repository root] (default: the folder above this script)."""

import pathlib
import re
import sys

SOURCE_TREES = ("DorvCore", "SarvondelStudio")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
# Headers of the platform libraries that only the application may use.
PLATFORM_HEADER = re.compile(r"^(Q[A-Za-z]+(/|$)|Qt[A-Z]|lib(av|sw|postproc)[a-z]*/|GL/|GLES|EGL/|KHR/|epoxy/)")
# Files that Qt's tools generate next to the build; they are not part of either tree.
GENERATED = re.compile(r"^(moc_[^/]+\.cpp|[^/]+\.moc|ui_[^/]+\.h)$")


class Order:
    def __init__(self, path):
        self.path = path
        self.layers = []  # index -> list of patterns (each a tuple of path components)
        self.exceptions = []  # (from pattern, to pattern, reason, line number)
        self.faults = []
        for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("allow "):
                self._exception(line[len("allow "):], number)
            else:
                self.layers.append([tuple(word.split("/")) for word in line.split()])

    def _exception(self, text, number):
        match = re.fullmatch(r"(\S+)\s*->\s*(\S+)\s*:\s*(.+)", text)
        if not match:
            self.faults.append(f"{self.path}:{number}: an exception reads 'allow FROM -> TO : reason'")
            return
        self.exceptions.append((tuple(match[1].split("/")), tuple(match[2].split("/")), match[3], number))

    def place(self, file):
        """(layer index, claiming entry) of a repository path; None when no entry claims it. The deepest
        entry wins; an entry names a folder or a file without its ending."""
        best = None
        for index, patterns in enumerate(self.layers):
            for pattern in patterns:
                depth = claim_depth(pattern, file)
                if depth and (best is None or depth > best[2]):
                    best = (index, pattern, depth)
        return best and best[:2]


def matches(pattern, parts):
    return len(pattern) == len(parts) and all(p == "*" or p == q for p, q in zip(pattern, parts))


def covers(pattern, parts):
    """The folder `pattern` holds the file `parts` (at any depth)."""
    return len(pattern) < len(parts) and matches(pattern, parts[: len(pattern)])


def claim_depth(pattern, file):
    """How specifically `pattern` names `file`: 0 not at all, else deeper for a deeper folder and deepest
    for the file itself (with or without its ending)."""
    parts = tuple(file.split("/"))
    stem = parts[:-1] + (parts[-1].rsplit(".", 1)[0],)
    if matches(pattern, parts) or matches(pattern, stem):
        return len(pattern) + 1
    if covers(pattern, parts):
        return len(pattern)
    return 0


def name(pattern):
    return "/".join(pattern)


def sources(root):
    for tree in SOURCE_TREES:
        base = root / tree
        if base.is_dir():
            for path in sorted(base.rglob("*")):
                if path.suffix in SOURCE_SUFFIXES and path.is_file():
                    yield path.relative_to(root).as_posix()


def check(root, order):
    faults = list(order.faults)
    used = set()
    unlisted = {}
    for file in sources(root):
        here = order.place(file)
        if here is None:
            folder = "/".join(file.split("/")[:2])
            unlisted.setdefault(folder, file)
            continue
        lines = (root / file).read_text(encoding="utf-8", errors="replace").splitlines()
        for number, text in enumerate(lines, start=1):
            angled = ANGLED.match(text)
            if angled:
                if file.startswith("DorvCore/") and PLATFORM_HEADER.match(angled[1]):
                    faults.append(f"{file}:{number}: DorvCore includes the platform header <{angled[1]}>; "
                                  "the core stays free of Qt, FFmpeg and OpenGL")
                continue
            quoted = QUOTED.match(text)
            if not quoted:
                continue
            target = quoted[1]
            if GENERATED.match(target):
                continue
            if not target.startswith(tuple(t + "/" for t in SOURCE_TREES)):
                faults.append(f'{file}:{number}: "{target}" is not a full path from the repository root')
                continue
            if file.startswith("DorvCore/") and target.startswith("SarvondelStudio/"):
                faults.append(f"{file}:{number}: DorvCore includes {target}; the core never includes the application")
                continue
            there = order.place(target)
            if there is None:
                continue  # reported once for its folder below, when the file exists
            if there[0] <= here[0]:
                continue
            exception = next((e for e in order.exceptions
                              if claim_depth(e[0], file) and claim_depth(e[1], target)), None)
            if exception:
                used.add(exception[3])
                continue
            faults.append(f"{file}:{number}: includes {target}, which goes up: {name(here[1])} (layer "
                          f"{here[0] + 1}) is below {name(there[1])} (layer {there[0] + 1}) in {order.path.name}. "
                          "Move what both need down, reach up through a Signal, a callback or an interface "
                          "declared below, or, where the design puts it there, list a named exception")
    for folder, example in sorted(unlisted.items()):
        faults.append(f"{example}: the folder {folder} is not in {order.path.name}; add it on the line of "
                      "its layer (bottom up) so its includes can be checked")
    files = list(sources(root))
    for source, to, reason, number in order.exceptions:
        # An exception for a part not made yet waits for it; one whose include went away is stale.
        if number not in used and any(claim_depth(source, file) for file in files):
            faults.append(f"{order.path}:{number}: the exception {name(source)} -> {name(to)} "
                          "matches no upward include any more; remove it")
    return faults


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    order = Order(root / "tests" / "layers.txt")
    faults = check(root, order)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include fault(s)")
        return 1
    print(f"includes follow {order.path.name}: {len(order.layers)} layers, {len(order.exceptions)} exceptions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
