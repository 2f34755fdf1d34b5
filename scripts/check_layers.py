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
folder may include, and docs/architecture.md's layer table names, in its
"uses" column, exactly the folders the table allows.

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


# The layers' targets, by the folder that builds them.
TARGETS = {
    "zarnu_core": "core", "zarnu_store": "platform", "zarnu_dates": "dates", "zarnu_controls": "controls",
    "zarnu_shell": "shell", "zarnu_contacts": "contacts", "zarnu_editor": "editor", "zarnu_dialogs": "dialogs",
    "zarnu_gui": "app", "zarnu-book": "tools",
}
LINK = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_-]+)([^)]*)\)", re.S)


def check_cmake(root: pathlib.Path) -> list[str]:
    problems = []
    for target, folder in TARGETS.items():
        lists = root / folder / "CMakeLists.txt"
        if not lists.exists():
            continue
        for m in LINK.finditer(lists.read_text(encoding="utf-8")):
            if m.group(1) != target:
                continue
            for dep in m.group(2).split():
                layer = TARGETS.get(dep)
                if layer is not None and layer not in ALLOWED[folder][0]:
                    problems.append(f"{folder}/CMakeLists.txt: {target} links {dep}, but {folder}/ may not use {layer}/")
    return problems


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
