#!/usr/bin/env python3
"""Groups a target's source files into batches: one translation unit includes several sources, so the
heavy headers they share are parsed and instantiated once a batch instead of once a file.

Sources of one batch share their file-level scope, so two files go together only when neither defines a
file-local name (a static or anonymous-namespace function, a variable or type at namespace scope, an
alias, a macro) that the other one mentions: such a pair could clash, or worse, an unqualified call of one
could quietly pick the other's overload. Files of one folder are batched together, in name order, so
that adding a file moves few others. A file that includes its own moc output, or the X11 headers with
their macros, stays alone.

    batch_sources.py <out-dir> <size> <list-file>

The list file names one source a line; a line "alone <path>" keeps that source out of every batch. The
batch files include their sources by paths relative to themselves, so a checkout in another folder
writes the same files and hits the compiler cache. Files are only rewritten when their text changes.
Prints the files to compile, one a line: the batches, then the sources left alone.
"""
import os
import re
import sys

KEYWORDS = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "consteval", "constexpr", "constinit", "const_cast", "continue", "decltype", "default", "delete", "do",
    "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "final", "float",
    "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept",
    "nullptr", "operator", "override", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "while", "main",
}

IDENT = re.compile(r"[A-Za-z_]\w*")
MOC_INCLUDE = re.compile(r'^\s*#\s*include\s+"(moc_[^"]*\.cpp|[^"]*\.moc)"', re.M)
# Headers whose macros (None, Bool, Status...) would break whatever a batch includes after them.
MACRO_HEAVY = re.compile(r'^\s*#\s*include\s+[<"](X11/[^>"]*|[^>"]*/XLibs\.h)[>"]', re.M)
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.M)


def strip(text):
    """The code without comments, string and character literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            continue
        if c == "/" and text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
            continue
        if c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            i = n if end < 0 else end + len(delim) + 2
            out.append('""')
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                # A digit separator (1'000).
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append(c + c)
            continue
        out.append(c)
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        i += 1
    return "".join(out)


def declared_name(head, local, aliases):
    """The name a statement at namespace scope declares, when other files in its batch must not see it.
    Aliases are also kept with what they stand for: two files may give one name to the same thing."""
    head = re.sub(r"\s+", " ", head).strip()
    head = re.sub(r"^template ?<.*?> ?", "", head)
    if not head or head.startswith(("using namespace", "extern \"", "static_assert", "friend")):
        return None
    m = re.match(r"(?:using|namespace) (\w+) ?= ?(.*)$", head)
    if m:
        aliases[m.group(1)] = m.group(2).replace(" ", "")
        return m.group(1)
    m = re.match(r"typedef .*?(\w+)$", head)
    if m:
        return m.group(1)
    m = re.search(r"\b(?:struct|class|union|enum(?: class| struct)?) (\w+)(?! ?::)", head)
    if m and "(" not in head[: m.start()]:
        return m.group(1)
    before_init = re.split(r"=|\{", head, 1)[0]
    paren = before_init.find("(")
    if paren >= 0:
        m = re.search(r"(?<![\w:])(\w+) ?$", before_init[:paren])
        if not m or m.group(1).isupper():
            return None  # a member's definition, an operator, or a macro's use
        is_local = local or re.search(r"\bstatic\b", before_init[:paren])
        return m.group(1) if is_local else None
    m = re.search(r"(\w+) ?(?:\[[^\]]*\] ?)?$", before_init)
    return m.group(1) if m else None


def local_names(code, aliases, every=False):
    """Names a file declares at namespace scope that are its own: see `declared_name`. With `every`, all
    the names a header declares at namespace scope."""
    names = set()
    # Each open brace's kind: "ns" (a named namespace or extern "C"), "anon", or "body".
    stack = []
    head_start = 0
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        at_namespace_scope = all(kind != "body" for kind in stack)
        hidden = "hidden" in stack
        if c == "{":
            if at_namespace_scope:
                head = code[head_start:i]
                words = head.split()
                if words[:1] == ["namespace"] or (words[:1] == ["inline"] and words[1:2] == ["namespace"]):
                    named = len(words) > (2 if words[0] == "inline" else 1)
                    if named and "anon" in stack and not every:
                        # A namespace of a file's own: its name is what others must not see, its members
                        # are only reached through it.
                        names.add(words[-1])
                        stack.append("hidden")
                    else:
                        stack.append("ns" if named else "anon")
                elif words[:1] == ["extern"] and len(words) == 2:
                    stack.append("ns")
                else:
                    name = declared_name(head, every or "anon" in stack, aliases)
                    if name and name not in KEYWORDS and not hidden:
                        names.add(name)
                    stack.append("body")
            else:
                stack.append("body")
            head_start = i + 1
        elif c == "}":
            if stack:
                stack.pop()
            head_start = i + 1
        elif c == ";" and at_namespace_scope:
            name = declared_name(code[head_start:i], every or "anon" in stack, aliases)
            if name and name not in KEYWORDS and not hidden:
                names.add(name)
            head_start = i + 1
        i += 1
    return names


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Where quoted includes are found: the repository root (and the including file's folder, and the tests'
# support folder).
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
_headers = {}


def header(path):
    """(project headers it includes, names it declares at namespace scope) of a header, read once."""
    if path not in _headers:
        _headers[path] = ([], set())
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        names = local_names(strip(text), {}, every=True) | set(DEFINE.findall(text))
        _headers[path] = (project_includes(path, text), names)
    return _headers[path]


def project_includes(path, text):
    found = []
    for name in PROJECT_INCLUDE.findall(text):
        for candidate in (os.path.join(ROOT, name), os.path.join(os.path.dirname(path), name),
                          os.path.join(ROOT, "tests", "support", name)):
            if os.path.isfile(candidate):
                found.append(os.path.normpath(candidate))
                break
    return found


def visible_names(path, text):
    """Every name the project headers a source includes, directly or not, declare at namespace scope."""
    seen, names = set(), set()
    todo = project_includes(path, text)
    while todo:
        h = todo.pop()
        if h in seen:
            continue
        seen.add(h)
        includes, declared = header(h)
        names |= declared
        todo.extend(includes)
    return names


class Source:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        # What the headers it includes declare: another file's own name that matches one of them could be
        # taken for it (or it for that file's) once both are in one translation unit.
        self.visible = visible_names(path, text)
        self.alone = bool(MOC_INCLUDE.search(text) or MACRO_HEAVY.search(text))
        code = strip(text)
        self.tokens = set(IDENT.findall(code))
        self.aliases = {}
        self.locals = local_names(code, self.aliases) | {m for m in DEFINE.findall(text) if not m.endswith("_H")}
        self.tokens |= set(IDENT.findall(" ".join(re.findall(r"^\s*#\s*(?:if|elif|ifdef|ifndef)\b.*$", text, re.M))))
        # A using-directive at file level reaches the batch mates that follow; a mate whose own name
        # matches one its headers declare in that namespace would then see both.
        self.directives = {n for n in re.findall(r"^using namespace ([\w:]+) ?;", code, re.M)
                           if not n.endswith("literals")}
        self.shadowing = self.locals & self.visible

    def clashes_with(self, other):
        if (self.directives and other.shadowing) or (other.directives and self.shadowing):
            return True
        shared = (self.locals & (other.tokens | other.visible)) | (other.locals & (self.tokens | self.visible))
        return any(name not in self.aliases or self.aliases.get(name) != other.aliases.get(name) for name in shared)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    out_dir, size, list_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(list_file, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    alone, grouped = [], {}
    for line in lines:
        if line.startswith("alone "):
            alone.append(line[6:])
            continue
        source = Source(line)
        if source.alone or size < 2:
            alone.append(line)
        else:
            grouped.setdefault(os.path.dirname(line), []).append(source)
    # Files are batched within the first folder below the one all of them share (a feature's folder
    # with its views).
    if grouped:
        root = os.path.commonpath(list(grouped)) if len(grouped) > 1 else next(iter(grouped))
        features = {}
        for folder, sources in grouped.items():
            below = os.path.relpath(folder, root).split(os.sep)[0]
            features.setdefault(below, []).extend(sources)
        grouped = features

    batches = []
    for folder in sorted(grouped):
        open_batches = []
        for source in sorted(grouped[folder], key=lambda s: s.path):
            for batch in open_batches:
                if len(batch) < size and not any(source.clashes_with(member) for member in batch):
                    batch.append(source)
                    break
            else:
                open_batches.append([source])
        batches.extend(open_batches)

    os.makedirs(out_dir, exist_ok=True)
    compiled = []
    wanted = set()
    for index, batch in enumerate(batches):
        if len(batch) == 1:
            compiled.append(batch[0].path)
            continue
        name = os.path.join(out_dir, f"batch{index}.cpp")
        text = "".join(f'#include "{os.path.relpath(s.path, out_dir)}"\n' for s in batch)
        write_if_changed(name, text)
        compiled.append(name)
        wanted.add(os.path.basename(name))
    for old in os.listdir(out_dir):
        if old.startswith("batch") and old.endswith(".cpp") and old not in wanted:
            os.remove(os.path.join(out_dir, old))
    print("\n".join(compiled + alone))


if __name__ == "__main__":
    main()
