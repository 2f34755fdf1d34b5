#!/usr/bin/env python3
"""Prints deb-src entries for the Debian archives this machine already uses.

Each entry is the machine's own binary entry (its URIs, suites, components
and options, as apt reads them) with its type turned into deb-src, so that
`apt-get source` reaches the same mirror as `apt-get install`. Entries whose
archive is not Debian's (a vendor's repository, say) are left out: they may
have no sources at all. Exits 1, saying why, when there is nothing to derive.

  deb-src.py               print the entries
  deb-src.py --write DIR   also write them to DIR/zarnu-deb-src.{sources,list}
"""
import pathlib
import subprocess
import sys


def debian_entries():
    """(file, number) of every entry apt reads whose archive says it is Debian's."""
    out = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(SOURCESENTRY)\t$(ORIGIN)\t$(TARGET_OF)"],
        check=True, capture_output=True, text=True).stdout
    entries = []
    for line in out.splitlines():
        where, origin, target = (line.split("\t") + ["", "", ""])[:3]
        if origin == "Debian" and target == "deb" and ":" in where:
            path, number = where.rsplit(":", 1)
            if (path, int(number)) not in entries:
                entries.append((path, int(number)))
    return entries


def stanzas(text):
    """The deb822 stanzas of a .sources file, as apt numbers them (from 1)."""
    found, current = [], []
    for line in text.splitlines() + [""]:
        if line.strip():
            current.append(line)
        elif current:
            if any(not l.lstrip().startswith("#") for l in current):
                found.append(current)
            current = []
    return found


def as_source_stanza(stanza):
    kept = []
    for line in stanza:
        if line.lstrip().startswith("#"):
            continue
        if line.split(":", 1)[0].strip().lower() == "types":
            line = "Types: deb-src"
        kept.append(line)
    return "\n".join(kept)


def as_source_line(line):
    words = line.split(None, 1)
    return "deb-src " + words[1] if words and words[0] == "deb" and len(words) > 1 else None


def main(argv):
    deb822, one_line = [], []
    for path, number in debian_entries():
        text = pathlib.Path(path).read_text()
        if path.endswith(".sources"):
            found = stanzas(text)
            if 0 < number <= len(found):
                deb822.append(as_source_stanza(found[number - 1]))
        else:
            lines = text.splitlines()
            entry = as_source_line(lines[number - 1]) if 0 < number <= len(lines) else None
            if entry:
                one_line.append(entry)
    if not deb822 and not one_line:
        print("deb-src: apt reads no entry of a Debian archive on this machine, so no deb-src entry can be "
              "derived; add one for your Debian mirror (Types: deb-src) and run again", file=sys.stderr)
        return 1
    if deb822:
        print("\n\n".join(deb822))
    if one_line:
        print("\n".join(one_line))
    if len(argv) == 2 and argv[0] == "--write":
        folder = pathlib.Path(argv[1])
        if deb822:
            (folder / "zarnu-deb-src.sources").write_text("\n\n".join(deb822) + "\n")
        if one_line:
            (folder / "zarnu-deb-src.list").write_text("\n".join(one_line) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
