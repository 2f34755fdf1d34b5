#!/usr/bin/env python3
"""Fails when an include points up the layers.

core/ (no Qt) <- platform/ (no Qt), shell/, contacts/ (no Qt), dates/ (Qt
Core) <- controls/ (Qt) <- editor/, dialogs/ <- app/. tools/ (the command line), fuzz/ and bench/
sit beside the program; nothing includes tools/, bench/ or tests/.

Relative includes ("../app/window_owner.hpp") are resolved from the file's
folder, and Qt is caught by any name of its headers (<QString>, <QtCore/...>,
<qstring.h>).

The same rule is written twice more, and both must agree with the table
below: each folder's CMakeLists.txt links only the layers' targets its
folder may include, and Qt only where the folder may use Qt (read as CMake
reads it: a call over several lines, comments, generator expressions such
as $<$<BOOL:...>:zarnu_store> and $<TARGET_FILE:...>, variables set in the
same file), and docs/architecture.md's layer table names, in its "uses"
column, exactly the folders the table allows.

Usage: check_layers.py [ROOT]     (ROOT defaults to the source tree)
"""
import pathlib
import posixpath
import re
import sys

# Which top-level folders a folder's files may include, and whether Qt.
ALLOWED = {
    "core": ({"core"}, False),
    "platform": ({"core", "platform"}, False),
    "dates": ({"core", "dates"}, True),
    "controls": ({"core", "platform", "dates", "controls"}, True),
    "shell": ({"core", "platform", "shell"}, False),
    "editor": ({"core", "platform", "dates", "controls", "editor"}, True),
    "dialogs": ({"core", "platform", "dates", "controls", "dialogs"}, True),
    "app": ({"core", "platform", "dates", "controls", "shell", "contacts", "editor", "dialogs", "app"}, True),
    "contacts": ({"core", "contacts"}, False),
    "tools": ({"core", "platform", "contacts", "dates", "tools"}, False),
    "fuzz": ({"core", "platform", "contacts", "fuzz"}, False),
    "bench": ({"core", "platform", "dates", "controls", "shell", "editor", "dialogs", "app", "bench"}, True),
    "tests": ({"core", "platform", "dates", "controls", "shell", "contacts", "editor", "dialogs", "app", "tests"}, True),
}
QT_HEADER = re.compile(r"(Q[A-Za-z]+|Qt[A-Za-z]+/.*|q[a-z0-9_]+\.h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(rel: pathlib.PurePosixPath) -> str | None:
    parts = rel.parts
    return parts[0] if parts and parts[0] in ALLOWED else None


def target_layer(include: str) -> str | None:
    head = include.split("/", 1)[0]
    return head if "/" in include and head in ALLOWED else None


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".hpp", ".cpp", ".h"} or "build" in path.relative_to(root).parts[:1]:
            continue
        rel = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        layer = layer_of(rel)
        if layer is None:
            continue
        allowed, qt = ALLOWED[layer]
        for n, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == "<" and QT_HEADER.match(name) and not qt:
                problems.append(f"{rel}:{n}: {layer}/ must not use Qt (<{name}>)")
            if kind == '"':
                if name.startswith("."):
                    # Where the file names it from: its own folder, up.
                    resolved = posixpath.normpath(posixpath.join(str(rel.parent), name))
                    target = "tests" if resolved.startswith("tests/") else target_layer(resolved)
                    if resolved.startswith(".."):
                        target = None
                        problems.append(f"{rel}:{n}: {name} points outside the tree")
                else:
                    target = target_layer(name)
                if target is not None and target not in allowed:
                    problems.append(f"{rel}:{n}: {layer}/ must not include {name}")
    return problems


# The layers' targets, by the folder that builds them. Others a layer's
# CMakeLists.txt adds (an executable, an alias) are found in it.
TARGETS = {
    "zarnu_core": "core", "zarnu_store": "platform", "zarnu_dates": "dates", "zarnu_controls": "controls",
    "zarnu_shell": "shell", "zarnu_contacts": "contacts", "zarnu_editor": "editor", "zarnu_dialogs": "dialogs",
    "zarnu_gui": "app", "zarnu-book": "tools",
}
# Qt's targets, with a version or without (Qt6::Core, Qt::Widgets).
QT_TARGET = re.compile(r"Qt[0-9]*::[A-Za-z0-9_]+")
NAME = re.compile(r"[A-Za-z0-9_.+-]+(?:::[A-Za-z0-9_.+-]+)*")
# A generator expression that names a target: $<TARGET_FILE:x>,
# $<TARGET_PROPERTY:x,...>, $<TARGET_OBJECTS:x>, ...
TARGET_GENEX = re.compile(r"\$<TARGET_[A-Z_]+:([A-Za-z0-9_.+:-]+)")


def cmake_commands(text: str) -> list[tuple[str, list[str], int]]:
    """Each command call of a CMake file: its name (lower case), its
    arguments as CMake splits them (comments dropped, a quoted argument
    whole, over as many lines as the call takes) and its line."""
    calls = []
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c == "#":
            i = skip_comment(text, i)
        elif c.isalpha() or c == "_":
            m = re.compile(r"[A-Za-z_][A-Za-z0-9_]*[ \t]*\(").match(text, i)
            if not m:
                i += 1
                continue
            name = m.group(0).split("(")[0].strip().lower()
            args, i, lines = call_arguments(text, m.end())
            calls.append((name, args, line))
            line += lines
        else:
            i += 1
    return calls


def skip_comment(text: str, i: int) -> int:
    """Past a comment at i: to the line's end, or a bracket comment #[[...]]."""
    m = re.compile(r"#\[(=*)\[").match(text, i)
    if m:
        close = text.find("]" + m.group(1) + "]", m.end())
        return len(text) if close < 0 else close + len(m.group(1)) + 2
    end = text.find("\n", i)
    return len(text) if end < 0 else end


def call_arguments(text: str, i: int) -> tuple[list[str], int, int]:
    """The arguments from i (just past the call's "(") to its ")": the
    arguments, where the call ends, and how many line breaks it spans."""
    args, word, depth, lines = [], "", 0, 0
    n = len(text)

    def flush():
        nonlocal word
        if word:
            args.append(word)
        word = ""

    while i < n:
        c = text[i]
        if c == "\n":
            lines += 1
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                if text[j] == "\\":
                    j += 1
                if j < n and text[j] == "\n":
                    lines += 1
                j += 1
            word += text[i + 1:j]
            i = j + 1
            continue
        if c == "#":
            flush()
            i = skip_comment(text, i)
            continue
        if c.isspace():
            flush()
        elif c == "(":
            depth += 1
            word += c
        elif c == ")":
            if depth == 0:
                flush()
                return args, i + 1, lines
            depth -= 1
            word += c
        else:
            word += c
        i += 1
    flush()
    return args, i, lines


def expand(arg: str, variables: dict[str, list[str]]) -> str:
    """${NAME} replaced by what set() gave NAME in the same file, as far as
    that is known."""
    for _ in range(4):
        new = re.sub(r"\$\{([A-Za-z0-9_]+)\}", lambda m: ";".join(variables.get(m.group(1), [m.group(0)])), arg)
        if new == arg:
            break
        arg = new
    return arg


def layer_targets(root: pathlib.Path) -> dict[str, str]:
    """Every target a layer's CMakeLists.txt adds, by its folder, aliases
    too (zarnu::core), beside the layers' own; imported ones are not the
    layer's."""
    targets = dict(TARGETS)
    for folder in sorted(set(TARGETS.values())):
        lists = root / folder / "CMakeLists.txt"
        if not lists.exists():
            continue
        for name, args, _ in cmake_commands(lists.read_text(encoding="utf-8")):
            if name not in {"add_library", "add_executable"} or not args or "IMPORTED" in args:
                continue
            if len(args) >= 3 and args[1] == "ALIAS":
                targets[args[0]] = targets.get(args[2], folder)
            else:
                targets.setdefault(args[0], folder)
    return targets


def check_cmake(root: pathlib.Path) -> list[str]:
    """Each layer's CMakeLists.txt links, depends on and names (in
    generator expressions) only targets of the layers its folder may use,
    and Qt only where the folder may use Qt."""
    problems = []
    targets = layer_targets(root)
    for folder in sorted(set(TARGETS.values())):
        lists = root / folder / "CMakeLists.txt"
        if not lists.exists():
            continue
        allowed, qt = ALLOWED[folder]
        variables: dict[str, list[str]] = {}
        where = f"{folder}/CMakeLists.txt"
        for name, args, line in cmake_commands(lists.read_text(encoding="utf-8")):
            args = [expand(a, variables) for a in args]
            if name == "set" and args:
                variables[args[0]] = [a for a in args[1:] if a not in {"PARENT_SCOPE"}]
                continue
            named = []  # (target, the argument it is in, how)
            who = args[0] if args else name
            if name in {"target_link_libraries", "add_dependencies"} and args:
                how = "links" if name == "target_link_libraries" else "depends on"
                for a in args[1:]:
                    named += [(t, a, how) for t in NAME.findall(a)]
            else:
                for a in args:
                    named += [(m.group(1), a, "names") for m in TARGET_GENEX.finditer(a)]
            for dep, word, how in named:
                shown = dep if dep == word else f"{dep} ({word})"
                layer = targets.get(dep)
                if layer is not None and layer not in allowed:
                    problems.append(f"{where}: {who} {how} {shown}, but {folder}/ may not use {layer}/ (line {line})")
                elif QT_TARGET.fullmatch(dep) and not qt:
                    problems.append(f"{where}: {who} {how} {shown}, but {folder}/ may not use Qt (line {line})")
    return sorted(set(problems))


def check_document(root: pathlib.Path) -> list[str]:
    doc = root / "docs" / "architecture.md"
    if not doc.exists():
        return []
    problems = []
    seen = set()
    for line in doc.read_text(encoding="utf-8").splitlines():
        m = re.match(r"\| `([a-z]+)/` \| [^|]* \| ([^|]*) \|", line)
        if not m or m.group(1) not in ALLOWED:
            continue
        folder, uses = m.groups()
        seen.add(folder)
        allowed = ALLOWED[folder][0] - {folder}
        if "everything above" in uses:
            named = allowed
        else:
            named = {word for word in re.findall(r"[a-z]+", uses) if word in ALLOWED and word != folder}
        if named != allowed:
            problems.append(f"docs/architecture.md: {folder}/ uses {', '.join(sorted(named)) or 'nothing'}, "
                            f"where the layer rule allows {', '.join(sorted(allowed)) or 'nothing'}")
        if ("Qt" in uses) != ALLOWED[folder][1] and "everything above" not in uses:
            problems.append(f"docs/architecture.md: {folder}/ {'says' if 'Qt' in uses else 'does not say'} it uses Qt")
    for folder in TARGETS.values():
        if folder not in seen:
            problems.append(f"docs/architecture.md: the layer table has no row for {folder}/")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root) + check_cmake(root) + check_document(root)
    for p in problems:
        print(p)
    print(f"layers: {len(problems)} problem(s)" if problems
          else "layers: every include points down, and CMake and docs/architecture.md say the same")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
