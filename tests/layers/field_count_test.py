#!/usr/bin/env python3
"""The entry's field count is one constant, kEntryFields in core/book.hpp:
changing it fails to compile wherever a table of per-field data is not
sized by it.

First a sweep: every std::array sized by kEntryFields that the layers
initialise is initialised through per_field(), which takes exactly that
many values (a std::array given fewer fills the rest with nulls). Then the
probe: the sources holding such tables, and those that name the fields in
an enum, are compiled with their build's own commands against a copy of
core/book.hpp whose count is one more, and each must fail at a table of
its own with the table's assertion (or the enum's); with the count as it is, the same copy
compiles (what fails is the count, not the copy).

Usage: field_count_test.py SOURCE_DIR BUILD_DIR
"""
import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

LAYERS = ["core", "platform", "dates", "controls", "shell", "contacts", "editor", "dialogs", "app", "tools"]
COUNT = re.compile(r"inline constexpr std::size_t kEntryFields = (\d+);")
TABLE_MESSAGE = "a table of the entry's fields holds one value for each field"
ENUM_MESSAGE = "a name for each of the entry's fields"
# The sources that name the fields in contacts/detail.hpp's enum and hold
# no table of their own.
ENUM_USERS = ["contacts/layout.cpp", "contacts/card_patch.cpp"]


def fail(text: str) -> None:
    print(f"field count: {text}")
    sys.exit(1)


def sweep(src: pathlib.Path) -> list[str]:
    """Arrays sized by kEntryFields and initialised otherwise than by
    per_field()."""
    problems = []
    table = re.compile(r"std::array<[^;{]*\bkEntryFields\b\s*>\s*&?\s*([A-Za-z_:]+)\s*(=|\{)\s*([^;]{0,40})")
    for folder in LAYERS:
        for path in sorted((src / folder).glob("*.[ch]pp")):
            text = path.read_text(encoding="utf-8")
            for m in table.finditer(text):
                name, how, rest = m.groups()
                line = text.count("\n", 0, m.start()) + 1
                if how == "{" and rest.lstrip().startswith("}"):
                    continue  # value-initialised, filled by the code: fields_{}
                if how == "=" and rest.lstrip().startswith("per_field<"):
                    continue
                problems.append(f"{path.relative_to(src)}:{line}: {name} is sized by kEntryFields "
                                "but not initialised by per_field()")
    return problems


def syntax_command(entry: dict, include_first: str) -> list[str]:
    """The build's command for one source, checking only (-fsyntax-only), with
    include_first searched before every other include folder."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = [args[0], "-I" + include_first]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in {"-o", "-MT", "-MF", "-MQ"}:
            skip = True
            continue
        if a in {"-c", "-MD", "-MMD"}:
            continue
        out.append(a)
    return out + ["-fsyntax-only"]


def compile_with(entry: dict, include_first: str) -> tuple[int, str]:
    r = subprocess.run(syntax_command(entry, include_first), cwd=entry["directory"], capture_output=True,
                       text=True, timeout=600)
    return r.returncode, r.stdout + r.stderr


def main() -> int:
    src = pathlib.Path(sys.argv[1]).resolve()
    build = pathlib.Path(sys.argv[2]).resolve()

    problems = sweep(src)
    if problems:
        fail("tables a changed count would not fail on:\n  " + "\n  ".join(problems))

    commands = {}
    for entry in json.loads((build / "compile_commands.json").read_text(encoding="utf-8")):
        path = pathlib.Path(entry["file"])
        if path.is_relative_to(src):
            commands[path.relative_to(src).as_posix()] = entry
    tables = sorted(f"{folder}/{p.name}" for folder in LAYERS for p in (src / folder).glob("*.cpp")
                    if "per_field<" in p.read_text(encoding="utf-8"))
    for f in ["core/book.cpp", "contacts/json_write.cpp", "editor/book_editor.cpp"]:
        if f not in tables and (src / f).exists():
            fail(f"{f} holds no per_field() table any more; the probe would prove nothing of it")
    probed = [f for f in tables + ENUM_USERS if f in commands]
    missing = [f for f in tables + ENUM_USERS if f not in commands]
    # A build without the windows (ZARNU_BUILD_GUI=OFF) has no editor.
    missing = [f for f in missing if not f.startswith(("editor/", "controls/", "dialogs/", "app/"))]
    if missing:
        fail(f"no compile command in {build} for: {', '.join(missing)}")

    header = (src / "core" / "book.hpp").read_text(encoding="utf-8")
    m = COUNT.search(header)
    if not m or len(COUNT.findall(header)) != 1:
        fail("core/book.hpp does not state kEntryFields once as 'inline constexpr std::size_t kEntryFields = N;'")
    count = int(m.group(1))

    with tempfile.TemporaryDirectory() as tmp:
        same = pathlib.Path(tmp, "same")
        more = pathlib.Path(tmp, "more")
        for root, text in ((same, header), (more, COUNT.sub(f"inline constexpr std::size_t kEntryFields = {count + 1};",
                                                           header))):
            (root / "core").mkdir(parents=True)
            (root / "core" / "book.hpp").write_text(text, encoding="utf-8")

        jobs = [("same", "core/book.cpp")] + [("more", f) for f in probed]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = dict(zip(jobs, pool.map(
                lambda job: compile_with(commands[job[1]], str(same if job[0] == "same" else more)), jobs)))

        rc, out = results[("same", "core/book.cpp")]
        if rc != 0:
            fail(f"core/book.cpp does not compile with a copy of core/book.hpp as it is:\n{out[-3000:]}")
        wrong = []
        for f in probed:
            rc, out = results[("more", f)]
            if rc == 0:
                wrong.append(f"{f} compiled with {count + 1} fields")
                continue
            if f in tables:
                # The assertion, raised from a table of this file (once for
                # each type and size: two tables alike in one file share it).
                text = (src / f).read_text(encoding="utf-8")
                lines = [text.count("\n", 0, t.start()) + 1 for t in re.finditer(r"per_field<", text)]
                if not any(re.search(re.escape(f) + rf":{line}:\d+:(\s+required from here|.* requested here)", out) for line in lines):
                    wrong.append(f"{f}: none of its tables (lines {lines}) failed")
                if TABLE_MESSAGE not in out:
                    wrong.append(f"{f} failed, but not for its table:\n{out[-2000:]}")
            elif ENUM_MESSAGE not in out:
                wrong.append(f"{f} failed, but not for the fields' names:\n{out[-2000:]}")
        if wrong:
            fail("\n  ".join(["a changed field count:"] + wrong))
    print(f"field count: {len(tables)} files of per-field tables and {len(ENUM_USERS)} of the fields' names "
          f"fail to compile with {count + 1} fields, each at its table; the sweep finds no other table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
