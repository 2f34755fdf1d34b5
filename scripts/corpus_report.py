#!/usr/bin/env python3
"""Imports every file of a contacts corpus with zarnu-book and reports what
reached the book: contacts and entries, the values the file holds and the
values the book holds (in their fields or moved to the notes), and the
names. Where the corpus says what a file holds (expected.json, roundcube's
*.expected-vcf.txt), every expected name and value must be in the book.

Then every book is exported in each format the tool writes, and each export
imported again: the book read back must be the same, entry for entry.

Fails when a file that a book can hold is refused, when a value counted in
the file is missing from the book, when an expected name or value is
missing, or when an export does not read back as the book it came from;
and when a file that expected.json says holds no contacts ("refused": the
words the refusal must hold) is not refused with them, or a book is made of
it. Another file refused for holding no contacts is listed as such, and is
no failure. LDIF files are read too, their values checked against
expected.json alone.

Usage: corpus_report.py ZARNU_BOOK [CORPUS]
"""
import json
import quopri
import os
import pathlib
import re
import subprocess
import sys
import tempfile

NONE = "(None Entered)"


def unfold(text):
    """Logical lines: folded lines rejoined, quoted-printable soft breaks too."""
    physical = re.split(r"\r\r\n|\r\n|\r|\n", text)
    out = []
    i = 0
    while i < len(physical):
        line = physical[i]
        if line[:1] in (" ", "\t") and out:
            out[-1] += line[1:]
        else:
            out.append(line)
        if "QUOTED-PRINTABLE" in split_property(out[-1])[0].upper():
            while out[-1].endswith("=") and i + 1 < len(physical):
                i += 1
                out[-1] = out[-1][:-1] + physical[i]
        i += 1
    return out


def split_property(line):
    """Head and value, split at the first colon outside quotes."""
    quoted = False
    for i, c in enumerate(line):
        if c == '"':
            quoted = not quoted
        elif c == ":" and not quoted:
            return line[:i], line[i + 1:]
    return line, ""


def decode_value(head, value):
    """A property's value as text: quoted-printable and character sets undone."""
    params = head.upper().split(";")[1:]
    charset = "utf-8"
    for p in params:
        if p.startswith("CHARSET="):
            charset = p[8:]
    if "QUOTED-PRINTABLE" in head.upper():
        data = quopri.decodestring(value.encode("latin-1", errors="replace"))
    else:
        data = value.encode("latin-1", errors="replace") if isinstance(value, str) else value
    for cs in (charset, "utf-8", "cp1252"):
        try:
            return data.decode(cs)
        except (LookupError, UnicodeDecodeError):
            continue
    return data.decode("latin-1")


def vcard_values(path):
    """TEL, EMAIL and NOTE values of the outer cards, blobs left out."""
    raw = path.read_bytes()
    if raw[:2] in (b"\xff\xfe", b"\xfe\xff"):
        text = raw.decode("utf-16")
    elif len(raw) > 3 and raw[0] == 0:
        text = raw.decode("utf-16-be")
    else:
        text = raw.decode("latin-1")  # bytes kept; each value is decoded by its own charset
    depth, values = 0, []
    lines = unfold(text)
    i = 0
    while i < len(lines):
        head, value = split_property(lines[i])
        name = head.split(";", 1)[0].split(".")[-1].strip().upper()
        if name == "BEGIN" and value.strip().lower() == "vcard":
            depth += 1
        elif name == "END" and value.strip().lower() == "vcard":
            depth -= 1
        elif depth == 1 and name in ("TEL", "EMAIL", "NOTE") and value.strip():
            if "BASE64" not in head.upper() and "ENCODING=B" not in head.upper():
                if raw[:2] in (b"\xff\xfe", b"\xfe\xff") or (len(raw) > 3 and raw[0] == 0):
                    values.append(value)
                else:
                    values.append(decode_value(head, value))
        i += 1
    return values


NO_FIELD = ("ADR", "ORG", "TITLE", "ROLE", "BDAY", "ANNIVERSARY", "URL", "NICKNAME", "IMPP", "CATEGORIES", "LABEL")


def vcard_details(path):
    """(property, components) of the outer cards' values that have no field of their own."""
    raw = path.read_bytes()
    if raw[:2] in (b"\xff\xfe", b"\xfe\xff") or (len(raw) > 3 and raw[0] == 0):
        return []
    depth, out = 0, []
    for line in unfold(raw.decode("latin-1")):
        head, value = split_property(line)
        name = head.split(";", 1)[0].split(".")[-1].strip().upper()
        if name == "BEGIN" and value.strip().lower() == "vcard":
            depth += 1
        elif name == "END" and value.strip().lower() == "vcard":
            depth -= 1
        elif depth == 1 and name in NO_FIELD and value.strip():
            text = decode_value(head, value)
            parts = [p.strip() for p in re.split(r"(?<!\\)[;,]", text)]
            parts = [p.replace("\\,", ",").replace("\\;", ";").replace("\\:", ":").replace("\\n", "\n")
                     .replace("\\\\", "\\") for p in parts if p]
            if name in ("BDAY", "ANNIVERSARY"):
                parts = [iso_date(p) for p in parts]
            if parts:
                out.append((name, parts))
    return out


def iso_date(text):
    """A date in numbers as the book writes it: 19800229 as 1980-02-29, --0229 as --02-29."""
    if re.fullmatch(r"\d{8}", text):
        return f"{text[:4]}-{text[4:6]}-{text[6:]}"
    if re.fullmatch(r"--\d{4}", text):
        return f"--{text[2:4]}-{text[4:]}"
    return text


# The formatting characters no one sees, which the import drops from values.
INVISIBLE = re.compile("[\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]")


def csv_cells(path, preamble=0):
    """(header, text) of every non-empty cell of a CSV file with a header row,
    after the `preamble` rows the import said it skipped."""
    import csv
    import io
    data = path.read_bytes()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp1252", errors="replace")
    rows = [r for r in csv.reader(io.StringIO(text)) if any(c.strip() for c in r)][preamble:]
    if not rows:
        return []
    first = ",".join(rows[0])
    lines = [line for line in text.splitlines() if line.strip()]
    if preamble < len(lines):
        first = lines[preamble]
    delimiter = max((",", ";", "\t"), key=first.count)
    rows = [r for r in csv.reader(io.StringIO(text), delimiter=delimiter) if any(c.strip() for c in r)][preamble:]
    header = rows[0]
    # A pair's type (Google's "Phone 1 - Type") labels its value; it is no value itself.
    return [(header[i], INVISIBLE.sub("", cell).strip()) for row in rows[1:] for i, cell in enumerate(row)
            if i < len(header) and INVISIBLE.sub("", cell).strip()
            and not header[i].lower().endswith((" - type", " - label"))]


def expected_from_vcf(path):
    """Names and values of roundcube's expected vCards."""
    cards = []
    for block in re.split(r"(?i)END:VCARD", path.read_text(encoding="utf-8", errors="replace")):
        name, values = None, []
        for line in unfold(block):
            head, _, value = line.partition(":")
            prop = head.split(";", 1)[0].split(".")[-1].upper()
            value = value.replace("\\,", ",").replace("\\;", ";").replace("\\n", "\n").replace("\\\\", "\\")
            if prop == "FN":
                name = value
            elif prop in ("TEL", "EMAIL", "NOTE") and value.strip():
                values.append(value)
        if name is not None or values:
            cards.append({"name": name, "values": values})
    return cards


def book_values(entries):
    out = []
    for e in entries:
        for key in ("home_phone", "mobile_phone", "work_phone", "other", "home_fax", "work_fax", "home_email",
                    "work_email"):
            if e[key] and e[key] != NONE:
                out.append(e[key])
        notes = e["notes"] or ""
        if notes and notes != NONE:
            lines = notes.split("\n")
            own = [l for l in lines if not l.startswith("Also: ")]
            if own:
                out.append("\n".join(own))
            for l in lines:
                if l.startswith("Also: "):
                    out.extend(v.strip() for v in l[6:].split("; "))
    return out


def export_formats(tool):
    """The formats `export --format` takes, as its usage line names them."""
    usage = subprocess.run([tool, "help", "export"], capture_output=True, text=True).stdout
    return re.search(r"--format ([a-z|]+)", usage).group(1).split("|")


SUFFIX = {"vcard": ".vcf", "csv": ".csv", "json": ".json"}


def entries_of(tool, book):
    r = subprocess.run([tool, "export", book, "--format", "json"], capture_output=True, text=True)
    return json.loads(r.stdout)["entries"] if r.returncode == 0 else None


def round_trips(tool, book, entries, formats, tmp):
    """What does not read back exactly: one line for each format that fails."""
    failures = []
    again = os.path.join(tmp, "again.qdl")
    for fmt in formats:
        out = os.path.join(tmp, "export" + SUFFIX.get(fmt, "." + fmt))
        r = subprocess.run([tool, "export", book, "--format", fmt, "-o", out, "--force"], capture_output=True,
                           text=True)
        if r.returncode != 0:
            failures.append(f"{fmt} export failed: {r.stderr.strip()}")
            continue
        r = subprocess.run([tool, "import", out, "-o", again, "--name", "Again", "--user", "Report", "--force"],
                           capture_output=True, text=True, errors="replace")
        back = entries_of(tool, again) if r.returncode == 0 else None
        if back is None:
            failures.append(f"{fmt} export is refused by the import: {r.stderr.strip()[-200:]}")
        elif len(back) != len(entries):
            failures.append(f"{fmt} export reads back {len(back)} entries of {len(entries)}")
        else:
            for i, (a, b) in enumerate(zip(entries, back)):
                if a != b:
                    key = next(k for k in a if a[k] != b.get(k))
                    failures.append(f"{fmt} export: entry {i + 1} {key} {a[key]!r} reads back as {b.get(key)!r}")
                    break
    return failures


def main():
    tool = sys.argv[1]
    corpus = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else
                          pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "contacts-corpus")
    if not corpus.is_dir():
        print(f"corpus: {corpus} is not here; skipped")
        return 0
    expected = {}
    if (corpus / "expected.json").exists():
        expected.update(json.loads((corpus / "expected.json").read_text()))
    for f in corpus.glob("*.expected-vcf.txt"):
        expected[f.name.replace(".expected-vcf.txt", ".csv")] = {"cards": expected_from_vcf(f)}

    failures, rows = [], []
    formats = export_formats(tool)
    trips = 0
    totals = {"files": 0, "refused": 0, "refused_as_expected": 0, "no_contacts": 0, "unstorable": 0, "contacts": 0,
              "entries": 0, "in_file": 0, "in_book": 0, "details": 0, "landed": 0, "named": 0}
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "book.qdl")
        for path in sorted(corpus.iterdir()):
            if path.suffix.lower() not in (".vcf", ".csv", ".tab", ".ldif"):
                continue
            totals["files"] += 1
            if os.path.exists(book):
                os.remove(book)
            args = [tool, "import", str(path), "-o", book, "--name", "Corpus", "--user", "Report", "--force"]
            r = subprocess.run(args, capture_output=True, text=True, errors="replace")
            status = "read"
            if r.returncode != 0 and "cannot store" in r.stderr:
                # A book cannot hold this file as it is; what reaches it with
                # the nearest forms:
                totals["unstorable"] += 1
                status = "unstorable, read with --replace-unstorable"
                r = subprocess.run(args + ["--replace-unstorable"], capture_output=True, text=True, errors="replace")
            # A file that holds nothing a book takes must be refused, saying what it holds.
            refusal = expected.get(path.name, {}).get("refused")
            if refusal is not None:
                if r.returncode != 0 and refusal in r.stderr and not os.path.exists(book):
                    totals["refused_as_expected"] += 1
                    rows.append((path.name, "refused, as it must be", 0, 0, "-", 0, ""))
                else:
                    failures.append(f"{path.name}: not refused with {refusal!r} (exit {r.returncode}): {r.stderr.strip()}")
                continue
            if r.returncode != 0 and re.search(r", no contacts; nothing was written$", r.stderr.strip()):
                # A directory of organisations and groups alone, a header
                # row alone: there is nothing to make a book of.
                totals["no_contacts"] += 1
                rows.append((path.name, "holds no contacts (refused, and said)", 0, 0, "-", 0, ""))
                continue
            if r.returncode != 0:
                totals["refused"] += 1
                failures.append(f"{path.name}: refused: {r.stderr.strip().splitlines()[-1] if r.stderr else r.returncode}")
                rows.append((path.name, "REFUSED", 0, 0, 0, 0, ""))
                continue
            export = subprocess.run([tool, "export", book, "--format", "json"], capture_output=True, text=True)
            entries = json.loads(export.stdout)["entries"]
            summary = r.stderr.strip().splitlines()[-1]
            contacts = int(re.search(r"Read (\d+) contacts", summary).group(1))
            values = book_values(entries)
            file_values = vcard_values(path) if path.suffix.lower() == ".vcf" else None
            in_file = len(file_values) if file_values is not None else None
            totals["contacts"] += contacts
            totals["entries"] += len(entries)
            totals["in_book"] += len(values)
            # The book stores a note's line breaks as CR LF.
            flat = "\n".join("\n".join(e[k] for k in e if e[k]) for e in entries).replace("\r\n", "\n")
            # Every value with no field of its own lands in the notes or is
            # named in the summary.
            if status == "read" and path.suffix.lower() != ".ldif":
                skipped = re.search(r"(\d+) line\(s\) before the header row skipped", r.stderr)
                found = (vcard_details(path) if path.suffix.lower() == ".vcf"
                         else csv_cells(path, int(skipped.group(1)) if skipped else 0))
                for what, parts in found:
                    parts = parts if isinstance(parts, list) else [parts]
                    totals["details"] += 1
                    if all(p in flat or p.replace("\n", " ") in flat for p in parts):
                        totals["landed"] += 1
                    elif what in r.stderr or all(p in r.stderr for p in parts):
                        totals["named"] += 1
                    else:
                        failures.append(f"{path.name}: {what} {parts!r} neither reached the book nor was named")
            if file_values is not None:
                totals["in_file"] += in_file
                for v in file_values:
                    # Each value must be in the book, as written or in the
                    # vCard's escapes undone; one the book cannot store was
                    # written in its nearest form, so it is not looked for.
                    plain = v.strip().replace("\r\n", "\n")
                    for escaped, char in (("\\n", "\n"), ("\\N", "\n"), ("\\,", ","), ("\\;", ";"), ("\\:", ":"),
                                          ('\\"', '"')):
                        plain = plain.replace(escaped, char)
                    if plain.lower().startswith("tel:"):
                        plain = plain[4:]
                    if status == "read" and plain not in flat and v.strip() not in flat:
                        failures.append(f"{path.name}: {plain!r} did not reach the book")
            if path.name in expected:
                names = [e["name"] for e in entries]
                for card in expected[path.name]["cards"]:
                    if card.get("name") and card["name"] not in names:
                        failures.append(f"{path.name}: the name {card['name']!r} is not in the book ({names})")
                    for v in card.get("values", []):
                        if v not in flat:
                            failures.append(f"{path.name}: {v!r} did not reach the book")
            rows.append((path.name, status, contacts, len(entries), in_file if in_file is not None else "-",
                         len(values), "; ".join(e["name"] for e in entries)[:60]))
            for f in round_trips(tool, book, entries, formats, tmp):
                failures.append(f"{path.name}: {f}")
            trips += len(formats)

    width = max(len(r[0]) for r in rows)
    print(f"{'file':<{width}}  {'status':<44} contacts entries in-file in-book  names")
    for name, status, contacts, n, in_file, in_book, names in rows:
        print(f"{name:<{width}}  {status:<44} {contacts:>8} {n:>7} {in_file!s:>7} {in_book:>7}  {names}")
    print(f"corpus: {totals['files']} files, {totals['refused']} refused ({totals['refused_as_expected']} more "
          f"refused as they must be, {totals['no_contacts']} holding no contacts), {totals['unstorable']} holding "
          f"characters "
          f"a book cannot store; {totals['contacts']} contacts, {totals['entries']} entries; vCard values "
          f"{totals['in_file']} in the files, values in the books {totals['in_book']}")
    print(f"corpus: {totals['details']} values with no field of their own (addresses, organisations, titles, "
          f"birthdays, web pages, nicknames; every CSV cell): {totals['landed']} in the notes, "
          f"{totals['named']} named in the summary")
    print(f"corpus: {trips} round trips ({', '.join(formats)} export of every book read, imported again)")
    for f in failures:
        print("corpus: " + f)
    print(f"corpus: {'passed' if not failures else str(len(failures)) + ' failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
