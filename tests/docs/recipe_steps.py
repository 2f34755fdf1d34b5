#!/usr/bin/env python3
"""Holds each documented command that a step of scripts/test runs to the
commands that step really runs.

The commands are read from the scripts as the shell would run them, every
branch taken: the step's line, the functions it calls with the arguments
it gives them (shift, local, "$@" and $1 followed), the scripts those run
with `bash FILE` with their arguments, and command substitutions. A
documented command is the same as one of them in substance when, word for
word, it is that command, where:
  - a step's word that is computed ($jobs, "$deb", ${ZARNU_FUZZ_SECONDS:-20})
    stands for any one word;
  - a build folder stands for the step's own (build/dev in the docs,
    build/test in the step), the same one throughout a file, and no two
    of a file's folders for one of the step's;
  - the words of SAME below mean the same in both and are left out of both,
    those of STEP_ONLY are what a step adds that a person needs not type,
    and those of DOC_ONLY are what a person types that the step needs not;
  - an environment setting the documented line begins with is the step's
    too (on its line, or exported by its script).
A command the step does not run, or runs otherwise, fails.

Usage: recipe_steps.py SOURCE_DIR ROWS   (ROWS: file TAB line TAB place, where
place is step:NAME or script:FILE)
"""
import pathlib
import re
import sys

PARAM = "\0"  # a computed word: it stands for any one word

# Words that mean the same in a person's command and in the step's, each
# with how many words it takes after it: how many jobs run at once, how a
# failure is shown and reported, warnings as errors, CMake's defaults said
# outright (the package's folder is configured twice, the second time for
# the Debian layout), apt-get's answers and quiet for a run no one watches.
SAME = {"-j": 1, "--output-on-failure": 0, "--timeout": 1, "--output-junit": 1, "-DZARNU_WERROR=ON": 0,
        "-DZARNU_PACKAGE_DEB=OFF": 0, "-DCMAKE_INSTALL_PREFIX=/usr/local": 0, "-y": 0, "-qq": 0}
# What a step adds that a person needs not: no one to answer apt's questions.
STEP_ONLY_ENV = {"DEBIAN_FRONTEND=noninteractive"}
# A step may name more packages for scripts/deps.sh to install with its own.
STEP_MAY_ADD = [("bash", "scripts/deps.sh")]
# What a person types that the step needs not: sudo (CI runs as root), and
# ctest's label filters, a part of the suite that the step runs whole.
DOC_ONLY_FIRST = {"sudo"}
DOC_ONLY = {"-L": 1, "-LE": 1}

RESERVED = {"if", "then", "else", "elif", "fi", "while", "until", "do", "done", "!", "{", "}", "time", "function",
            "return"}
SKIP_COMMANDS = {"for", "case", "select", "esac", "in"}
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\+)?=")
FUNCTION = re.compile(r"^(\s*)([A-Za-z_][A-Za-z0-9_-]*)\(\)\s*\{(.*)$")
FOLDER = re.compile(r"^(\./)?build/([^/]+)(/.*)?$")


def find_close(text: str, i: int, opening: str, closing: str) -> int:
    """Where the bracket opened just before i closes, quotes and nesting
    minded."""
    depth = 1
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "'":
            i = text.find("'", i + 1) + 1 or len(text)
            continue
        if c == '"':
            i = skip_double(text, i + 1)
            continue
        if c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(text)


def skip_double(text: str, i: int) -> int:
    """Past the double-quoted text that starts at i (just past its quote)."""
    while i < len(text) and text[i] != '"':
        if text[i] == "\\":
            i += 1
        elif text.startswith("$(", i):
            i = find_close(text, i + 2, "(", ")")
        i += 1
    return i + 1


def commands_of(text: str, inner: bool = True) -> list[list[str]]:
    """The simple commands of shell text, each as its words (quotes
    removed, expansions kept as written; redirections and comments left
    out), and (inner) those inside $(...) and <(...) too."""
    cmds: list[list[str]] = []
    words: list[str] = []
    word: str | None = None
    heredocs: list[str] = []
    i, n = 0, len(text)

    def end_word():
        nonlocal word
        if word is not None:
            words.append(word)
        word = None

    def end_command():
        nonlocal words
        end_word()
        ws = words
        while ws and ws[0] in RESERVED:
            ws = ws[1:]
        if ws and ws[0] not in SKIP_COMMANDS:
            cmds.append(ws)
        words = []

    def substitution(at: int) -> int:
        """A $( ) or <( ) at `at`: its commands taken, the word given a
        computed part; where it ends."""
        nonlocal word
        close = find_close(text, at + 2, "(", ")")
        if inner:
            cmds.extend(commands_of(text[at + 2:close]))
        word = (word or "") + "$(...)"
        return close + 1

    while i < n:
        c = text[i]
        if c == "\\":
            if i + 1 < n and text[i + 1] != "\n":
                word = (word or "") + text[i + 1]
            i += 2
        elif c == "\n":
            end_command()
            i += 1
            for delimiter in heredocs:
                m = re.compile(r"^[ \t]*" + re.escape(delimiter) + r"[ \t]*$", re.M).search(text, i)
                i = m.end() if m else n
            heredocs = []
        elif c in " \t":
            end_word()
            i += 1
        elif c == "#" and word is None:
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif c == "'":
            end = text.find("'", i + 1)
            end = n if end < 0 else end
            word = (word or "") + text[i + 1:end]
            i = end + 1
        elif c == '"':
            j, part = i + 1, ""
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    part += text[j + 1]
                    j += 2
                elif text.startswith("$(", j):
                    close = find_close(text, j + 2, "(", ")")
                    if inner:
                        cmds.extend(commands_of(text[j + 2:close]))
                    part += "$(...)"
                    j = close + 1
                else:
                    part += text[j]
                    j += 1
            word = (word or "") + part
            i = j + 1
        elif text.startswith("$((", i):
            close = find_close(text, i + 3, "(", ")")
            word = (word or "") + "$((...))"
            i = close + 2
        elif text.startswith("$(", i) or (text.startswith("<(", i) and word is None):
            i = substitution(i)
        elif text.startswith("${", i):
            close = find_close(text, i + 2, "{", "}")
            word = (word or "") + text[i:close + 1]
            i = close + 1
        elif text.startswith("<<", i) and not text.startswith("<<<", i):
            # A here-document: its lines are text, not commands.
            m = re.compile(r"<<-?\s*(['\"]?)([A-Za-z0-9_]+)\1").match(text, i)
            if m:
                heredocs.append(m.group(2))
                i = m.end()
            else:
                i += 2
        elif c in "<>" or (c == "&" and text.startswith("&>", i)):
            # A redirection and its target, with a descriptor's number before it.
            if word is not None and word.isdigit():
                word = None
            end_word()
            m = re.compile(r"(&>>?|<<<|>>|>&|<&|>\||<>|>|<)\s*").match(text, i)
            i = m.end()
            if text.startswith("(", i) or text.startswith("$(", i):
                continue
            while i < n and text[i] not in " \t\n;&|()":
                if text[i] == '"':
                    i = skip_double(text, i + 1)
                elif text[i] == "'":
                    i = (text.find("'", i + 1) + 1) or n
                elif text.startswith("$(", i):
                    i = find_close(text, i + 2, "(", ")") + 1
                else:
                    i += 1
        elif c in "|&;()":
            end_command()
            i += 1
        else:
            word = (word or "") + c
            i += 1
    end_command()
    return cmds


class Script:
    """A script's own lines (outside its functions) and its functions."""

    def __init__(self, path: pathlib.Path, sourced: list["Script"] = ()):
        self.path = path
        self.functions: dict[str, str] = {}
        top: list[str] = []
        lines = path.read_text(encoding="utf-8").splitlines()
        k = 0
        while k < len(lines):
            m = FUNCTION.match(lines[k])
            if not m:
                top.append(lines[k])
                k += 1
                continue
            indent, name, rest = m.groups()
            if rest.rstrip().endswith("}") and not rest.strip().startswith("#"):
                self.functions[name] = rest.rstrip()[:-1]
                k += 1
                continue
            body = [rest]
            k += 1
            while k < len(lines) and not re.match(re.escape(indent) + r"\}\s*$", lines[k]):
                body.append(lines[k])
                k += 1
            self.functions[name] = "\n".join(body)
            k += 1
        self.top = "\n".join(top)
        for s in sourced:
            for name, body in s.functions.items():
                self.functions.setdefault(name, body)


class Reader:
    """Follows what a script runs."""

    def __init__(self, src: pathlib.Path):
        self.src = src
        self.scripts: dict[pathlib.Path, Script] = {}

    def script(self, path: pathlib.Path) -> Script:
        if path not in self.scripts:
            text = path.read_text(encoding="utf-8")
            sourced = [self.script(self.src / m.group(1))
                       for m in re.finditer(r"^\s*\.\s+([A-Za-z0-9_./-]+\.sh)\s*$", text, re.M)
                       if (self.src / m.group(1)).is_file()]
            self.scripts[path] = Script(path, sourced)
        return self.scripts[path]

    @staticmethod
    def expand_text(text: str, positional: list[str], variables: dict[str, str]) -> str:
        """One word with its parameters put in, where they are known; a word
        with a part that is not known is computed (PARAM)."""
        computed = False

        def value(m: re.Match) -> str:
            nonlocal computed
            body = m.group(1) or m.group(2) or m.group(3)
            if body is None or body.startswith("(") or body in {"#", "?", "$", "!", "*"}:
                computed = True
                return ""
            name, default = re.match(r"([A-Za-z0-9_@]+)(?::?-(.*))?$", body).groups() if re.match(
                r"[A-Za-z0-9_@]+(:?-.*)?$", body) else (None, None)
            if name is None:
                computed = True
                return ""
            if name.isdigit():
                k = int(name)
                if k == 0:
                    computed = True
                    return ""
                if k <= len(positional) and positional[k - 1] != "":
                    if positional[k - 1].startswith(PARAM):
                        computed = True
                    return positional[k - 1]
                if default is not None:
                    return default
                return ""
            if name in variables:
                if variables[name].startswith(PARAM):
                    computed = True
                return variables[name]
            computed = True
            return ""

        out = re.sub(r"\$\{([^}]*)\}|\$(\(\(?\.\.\.\)\)?)|\$([A-Za-z_][A-Za-z0-9_]*|[0-9#?$!*])", value, text)
        return PARAM + text if computed else out

    def expand(self, words: list[str], positional: list[str], variables: dict[str, str]) -> list[str]:
        out = []
        for w in words:
            if w in {"$@", "${@}", "$*"}:
                out += positional
            else:
                out.append(self.expand_text(w, positional, variables))
        return out

    def run(self, text: str, script: Script, positional: list[str], variables: dict[str, str], depth: int,
            out: list[list[str]]) -> None:
        """Every command of `text`, as run with those arguments and
        variables, into `out`, and what each runs in turn."""
        if depth > 6:
            return
        for words in commands_of(text):
            head = words[0]
            if head in {"local", "export", "declare", "readonly"} or all(ASSIGNMENT.match(w) for w in words):
                for w in words[1:] if not ASSIGNMENT.match(head) else words:
                    m = ASSIGNMENT.match(w)
                    if m and not m.group(1):
                        variables[w[:m.end() - 1]] = self.expand_text(w[m.end():], positional, variables)
                continue
            if head == "shift":
                k = int(words[1]) if len(words) > 1 and words[1].isdigit() else 1
                positional = positional[k:]
                continue
            cmd = self.expand(words, positional, variables)
            out.append(cmd)
            self.follow(cmd, script, variables, depth, out)

    def follow(self, cmd: list[str], script: Script, variables: dict[str, str], depth: int,
               out: list[list[str]]) -> None:
        """Into what a command runs: a function of the script, a script of
        the repository (bash FILE ...), a command behind env, a wrapper."""
        k = 0
        while k < len(cmd) and ASSIGNMENT.match(cmd[k]):
            k += 1
        rest = cmd[k:]
        if not rest:
            return
        if rest[0] in script.functions:
            self.run(script.functions[rest[0]], script, rest[1:], dict(variables), depth + 1, out)
        elif rest[0] in {"bash", "sh"} and len(rest) > 1 and not rest[1].startswith(("-", PARAM)):
            path = (self.src / rest[1]).resolve()
            if path.is_file() and path.is_relative_to(self.src):
                inner = self.script(path)
                self.run(inner.top, inner, rest[2:], self.globals(inner, rest[2:]), depth + 1, out)
        elif rest[0] == "env":
            j = 1
            while j < len(rest) and ASSIGNMENT.match(rest[j]):
                j += 1
            if j < len(rest):
                out.append(rest[j:])
                self.follow(rest[j:], script, variables, depth, out)

    def globals(self, script: Script, positional: list[str]) -> dict[str, str]:
        """The variables a script sets on its own lines, for its functions."""
        found: dict[str, str] = {}
        for words in commands_of(script.top):
            head = words[0]
            if head in {"export", "local", "declare"} or all(ASSIGNMENT.match(w) for w in words):
                for w in words if ASSIGNMENT.match(head) else words[1:]:
                    m = ASSIGNMENT.match(w)
                    if m and not m.group(1):
                        found[w[:m.end() - 1]] = self.expand_text(w[m.end():], positional, found)
        return found

    def exported(self, script: Script) -> set[str]:
        return {w for words in commands_of(script.top) if words[0] == "export" for w in words[1:] if "=" in w}

    def step(self, name: str) -> tuple[list[list[str]], set[str]]:
        """What step NAME of scripts/test (or of scripts/test-windows) runs,
        and the settings its script exports."""
        out: list[list[str]] = []
        env: set[str] = set()
        for file in ("scripts/test", "scripts/test-windows"):
            script = self.script(self.src / file)
            variables = self.globals(script, [])
            for words in commands_of(script.top):
                if len(words) > 2 and words[0] == "step" and words[1] == name:
                    cmd = self.expand(words[2:], [], variables)
                    out.append(cmd)
                    self.follow(cmd, script, dict(variables), 0, out)
                    env |= self.exported(script)
        return out, env

    def top(self, file: str) -> tuple[list[list[str]], set[str]]:
        """What a script runs, on its own lines and in what they call."""
        out: list[list[str]] = []
        script = self.script(self.src / file)
        self.run(script.top, script, [], {}, 0, out)
        return out, self.exported(script)


def drop(words: list[str], options: dict[str, int]) -> list[str]:
    out, k = [], 0
    while k < len(words):
        if words[k] in options:
            k += 1 + options[words[k]]
        else:
            out.append(words[k])
            k += 1
    return out


def same(doc: list[str], step: list[str], env: set[str], folders: dict[str, str]) -> dict[str, str] | None:
    """Whether a documented command is the step's command in substance; the
    folders it maps, when it is."""
    d = [w for w in doc]
    while d and d[0] in DOC_ONLY_FIRST:
        d = d[1:]
    settings = []
    while d and ASSIGNMENT.match(d[0]):
        settings.append(d.pop(0))
    s = list(step)
    theirs = set()
    while s and ASSIGNMENT.match(s[0]):
        theirs.add(s.pop(0))
    if any(x not in theirs and x not in env for x in settings):
        return None
    if any(x not in settings and x not in STEP_ONLY_ENV for x in theirs):
        return None
    d = drop(drop(d, DOC_ONLY), SAME)
    s = drop(s, SAME)
    for prefix in STEP_MAY_ADD:
        if tuple(d[:len(prefix)]) == prefix and tuple(s[:len(prefix)]) == prefix:
            s = s[:len(d)]
    # The program itself is never a computed word.
    if len(d) != len(s) or not d or d[0] != s[0]:
        return None
    mapped = dict(folders)
    for a, b in zip(d, s):
        if b.startswith(PARAM):
            continue
        fa, fb = FOLDER.match(a), FOLDER.match(b)
        if not (fa and fb):
            if a != b:
                return None
            continue
        if (fa.group(3) or "") != (fb.group(3) or ""):
            return None
        ours, theirs_folder = fa.group(2), fb.group(2)
        if mapped.get(ours, theirs_folder) != theirs_folder:
            return None
        if any(v == theirs_folder and k != ours for k, v in mapped.items()):
            return None
        mapped[ours] = theirs_folder
    return mapped


def shown(words: list[str]) -> str:
    return " ".join(w[1:] if w.startswith(PARAM) else w for w in words)


def main() -> int:
    src = pathlib.Path(sys.argv[1]).resolve()
    reader = Reader(src)
    problems = []
    folders: dict[str, dict[str, str]] = {}
    runs: dict[str, tuple[list[list[str]], set[str]]] = {}
    rows = [line.split("\t") for line in pathlib.Path(sys.argv[2]).read_text(encoding="utf-8").splitlines() if line]
    for file, line, place in rows:
        if place not in runs:
            kind, name = place.split(":", 1)
            runs[place] = reader.step(name) if kind == "step" else reader.top(name)
        commands, env = runs[place]
        for doc in commands_of(line, inner=False):
            mapping = None
            for cmd in commands:
                mapping = same(doc, cmd, env, folders.get(file, {}))
                if mapping is not None:
                    break
            if mapping is None:
                program = next((w for w in doc if w not in DOC_ONLY_FIRST and not ASSIGNMENT.match(w)), None)
                near = [shown(c) for c in commands if program in c[:4]] or [shown(c) for c in commands[:4]]
                problems.append(f"{file}: {place} runs no command like: {shown(doc)}\n    (it runs: "
                                + "\n              ".join(near[:6]) + ")")
            else:
                folders[file] = mapping
    for p in problems:
        print(f"recipes: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
