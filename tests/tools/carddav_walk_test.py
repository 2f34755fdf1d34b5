#!/usr/bin/env python3
"""A phone book, a CardDAV server and a phone, changed in a random order.

Seeded random rounds against a real server (Radicale, and Xandikos where it
is installed). The phone (a second vdirsyncer pair with a folder of its own)
starts with a few hundred realistic contacts (several numbers with their
types, three mobiles on some, photos, addresses, birthdays, names in UTF-8,
Greek ones among them), the book with four of its own; the first sync keeps
them in a set of books (--split) with --replace-unstorable, which the later
runs remember. In each round, in any order:
- the window program's save (book_edit, through the program's session and
  its set of books) edits, adds (past a book's room, too) and removes
  entries, some with a sync run while the window is open;
- `import --into` a book of the set adds a person or a value of one;
- the phone changes, adds, grows and deletes cards, Greek ones too;
- both sides change one field of one person (a conflict in the same field);
- `zarnu-book sync` runs (its --vdirsyncer pair pulls before the merge and
  pushes after), sometimes stopped by a SIGKILL at one of its writes or an
  ENOSPC at one (strace's fault injection), and a plain `vdirsyncer sync`.
vdirsyncer runs with the README's configuration: no conflict resolution, so
that a card changed on both sides fails the run.

After each round (and one more sync of each side) every vdirsyncer run
has passed, each person is once in the set of books and once on the server,
every value written in the round is in the book and on the server, what was
deleted stays deleted, no card is gone that nobody deleted, and another round
with nothing changed writes nothing.

  carddav_walk_test.py ZARNU_BOOK BOOK_EDIT [ROUNDS [CONTACTS]]
ZARNU_WALK_SEED picks one seed (else 1); ZARNU_WALK_SEEDS="1-10" runs each
of them; ZARNU_KEEP_WORK keeps the folders.
"""
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

tool, edit = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 8
contacts = int(sys.argv[4]) if len(sys.argv) > 4 else 150
if "ZARNU_WALK_SEEDS" in os.environ:
    first, _, last = os.environ["ZARNU_WALK_SEEDS"].partition("-")
    seeds = list(range(int(first), int(last or first) + 1))
else:
    seeds = [int(os.environ.get("ZARNU_WALK_SEED", "1"))]

for program in ("radicale", "vdirsyncer"):
    if not shutil.which(program):
        print(f"SKIPPED: {program} is not installed (scripts/deps.sh installs it)")
        sys.exit(77)
strace = shutil.which("strace") and subprocess.run(
    ["strace", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"], capture_output=True).returncode == 0


class Failure(Exception):
    pass


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(url, limit=120):
    # Waits on the server's answer, not on a time it hopes is enough.
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            urllib.request.urlopen(urllib.request.Request(url, method="OPTIONS"), timeout=10)
            return
        except urllib.error.HTTPError:
            return
        except OSError:
            time.sleep(0.05)
    raise Failure(f"the server at {url} never answered")


def start_radicale(work):
    port = free_port()
    with open(f"{work}/radicale.conf", "w") as f:
        f.write(f"[server]\nhosts = 127.0.0.1:{port}\n[auth]\ntype = none\n"
                f"[storage]\nfilesystem_folder = {work}/collections\n[logging]\nlevel = warning\n")
    server = subprocess.Popen(["radicale", "--config", f"{work}/radicale.conf"],
                              stdout=open(f"{work}/server.log", "w"), stderr=subprocess.STDOUT)
    url = f"http://127.0.0.1:{port}/zarnu/book/"
    wait_for(f"http://127.0.0.1:{port}/")
    body = (b'<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop>'
            b'<resourcetype><collection/><C:addressbook/></resourcetype></prop></set></mkcol>')
    urllib.request.urlopen(urllib.request.Request(
        url, data=body, method="MKCOL",
        headers={"Authorization": "Basic emFybnU6eA==", "Content-Type": "application/xml"}))
    return server, url


def start_xandikos(work):
    port = free_port()
    server = subprocess.Popen(["xandikos", "-d", f"{work}/collections", "--defaults", "-l", "127.0.0.1",
                               "-p", str(port)], stdout=open(f"{work}/server.log", "w"), stderr=subprocess.STDOUT)
    url = f"http://127.0.0.1:{port}/user/contacts/addressbook/"
    wait_for(url)
    return server, url


GIVEN = ["Ann", "Bob", "Zoë", "José", "Renée", "Cy", "Dee"]
FAMILY = ["Smith", "Müller", "Novak", "François", "Moss", "Stone"]
GREEK = ["Βαγγέλης Παπαδόπουλος", "Ελένη Νικολάου", "Γιώργος Δημητρίου"]


def unfold(card):
    """A card's logical lines: folds undone, whatever line ends it has."""
    return re.sub(r"\r?\n[ \t]", "", card)


def storable(name):
    try:
        name.encode("cp1252")
        return "ÿ" not in name and "~" not in name
    except UnicodeEncodeError:
        return False


def phone_card(i):
    """A phone's contact as phones export them."""
    uid = f"phone-{i}"
    if i % 50 == 7:
        fn = f"{GREEK[i % len(GREEK)]} {i}"
        n = f"{fn};;;;"
    else:
        given, family = GIVEN[i % 7], f"{FAMILY[i % 6]} {i}"
        fn, n = f"{given} {family}", f"{family};{given};;;"
    lines = ["BEGIN:VCARD", "VERSION:3.0", f"UID:{uid}", f"FN:{fn}", f"N:{n}",
             f"TEL;TYPE=CELL:+44 7700 9{10000 + i}", f"TEL;TYPE=HOME:01632 9{10000 + i}"]
    if i % 7 == 0:
        lines += [f"TEL;TYPE=CELL:07700 8{10000 + i}", f"TEL;TYPE=CELL:07700 7{10000 + i}"]
    lines += [f"EMAIL;TYPE=HOME:p{i}@example.org", f"ADR;TYPE=HOME:;;{i} High St;Town;;AB1 2CD;UK"]
    if i % 4 == 0:
        lines.append(f"BDAY:19{50 + i % 50}-02-1{i % 10}")
    if i % 5 == 0:
        lines.append("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAAA" +
                     "".join("\r\n " + chr(65 + (i + k) % 26) * 74 for k in range(20)))
    lines += [f"NOTE:Met at the {i}th meeting of the club\\, a note that a phone fo\r\n lds.",
              f"REV:2026010{1 + i % 9}T000000Z", "END:VCARD"]
    # Some phones and folders keep cards with LF alone: a sync keeps each
    # card's own line ends.
    eol = "\n" if i % 3 == 1 else "\r\n"
    return uid, eol.join(line.replace("\r\n", eol) for line in lines) + eol


class World:
    def __init__(self, work, url, rng):
        self.work, self.url, self.rng = work, url, rng
        self.book = f"{work}/book.qdl"
        self.made = 0
        self.vconf("ours", "local")
        self.vconf("phone", "phone")
        self.paired = False
        self.faults = 0
        # The server's copies of the cards as the round found them (or as
        # the phone wrote them since), for the lines the book never held.
        self.baseline = None
        self.server_kind = None
        self.ops = {}

    def vconf(self, name, folder):
        os.makedirs(f"{self.work}/{folder}", exist_ok=True)
        with open(f"{self.work}/{name}.conf", "w") as f:
            # The README's configuration: no conflict_resolution.
            f.write(f'[general]\nstatus_path = "{self.work}/status-{name}/"\n'
                    f'[pair book]\na = "book_local"\nb = "book_server"\ncollections = null\n'
                    f'[storage book_local]\ntype = "filesystem"\npath = "{self.work}/{folder}/"\nfileext = ".vcf"\n'
                    f'[storage book_server]\ntype = "carddav"\nurl = "{self.url}"\n'
                    f'username = "zarnu"\npassword = "x"\n')
        self.run(["vdirsyncer", "-c", f"{self.work}/{name}.conf", "discover", "book"], f"vdirsyncer discover {name}")

    def run(self, argv, what, env=None, may_fail=False):
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                              timeout=900)
        if done.returncode != 0 and not may_fail:
            raise Failure(f"{what} exited {done.returncode}:\n{done.stdout}{done.stderr}")
        return done

    def phone_sync(self):
        """The phone's own sync: a card it changed is on the server as the
        phone wrote it (its line ends too), the round's new baseline."""
        self.vsync("phone")
        if self.baseline is not None:
            for uid, path in server_cards(self.work, self.server_kind).items():
                if uid in PHONE_EDITED and uid in self.baseline:
                    self.baseline[uid] = open(path, newline="", encoding="utf-8").read()
        PHONE_EDITED.clear()

    def vsync(self, name):
        self.run(["vdirsyncer", "-c", f"{self.work}/{name}.conf", "sync"], f"vdirsyncer sync ({name})")

    def zsync_argv(self):
        argv = [tool, "sync", self.book, f"{self.work}/local"]
        if not self.paired:
            # Once: the status remembers the pair, the split and the way
            # with unstorable characters.
            argv += ["--vdirsyncer", "book", "--split", "--replace-unstorable"]
            self.paired = True
        return argv

    def env(self):
        return dict(os.environ, VDIRSYNCER_CONFIG=f"{self.work}/ours.conf")

    def zsync(self):
        self.run(self.zsync_argv(), "zarnu-book sync", self.env())

    def zsync_stopped(self, rng):
        """A sync stopped at one of its writes: killed, or the disk full."""
        syscall, inject = rng.choice([("rename", "signal=KILL"), ("fsync", "signal=KILL"),
                                      ("write", "error=ENOSPC")])
        n = rng.randint(1, 10)
        self.faults += 1
        return self.run(["strace", "-qq", "-o", "/dev/null", "-e", f"trace={syscall}", "-e", "signal=none",
                         "-e", f"inject={syscall}:{inject}:when={n}"] + self.zsync_argv(),
                        f"zarnu-book sync stopped at {syscall} {n}", self.env(), may_fail=True)

    def token(self, kind):
        self.made += 1
        return f"{kind}{self.made:04d}"

    def books(self):
        out = [self.book]
        k = 2
        while os.path.exists(f"{self.work}/book-{k}.qdl"):
            out.append(f"{self.work}/book-{k}.qdl")
            k += 1
        return out

    def entries(self):
        out = []
        for b in self.books():
            text = self.run([tool, "export", b, "--format", "json"], "zarnu-book export").stdout
            out += json.loads(text)["entries"]
        return out

    def cards(self, folder):
        d = f"{self.work}/{folder}"
        out = {}
        for name in sorted(os.listdir(d)):
            if name.endswith(".vcf") and not name.startswith("."):
                out[name] = open(f"{d}/{name}", newline="", encoding="utf-8").read()
        return out

    @staticmethod
    def prop(card, name):
        for line in unfold(card).splitlines():
            if line.startswith(name + ":"):
                return line[len(name) + 1:]
        return None

    def phone_card(self, name=None, uid=None):
        for file, card in self.cards("phone").items():
            if (name and self.prop(card, "FN") == name) or (uid and self.prop(card, "UID") == uid):
                return f"{self.work}/phone/{file}"
        return None

    def uids(self):
        return {self.prop(c, "UID"): self.prop(c, "FN") for c in self.cards("phone").values()}

    def snapshot(self):
        books = tuple(hashlib.sha256(open(b, "rb").read()).hexdigest() for b in self.books())
        status = open(f"{self.book}.sync", "rb").read()
        return books, status, self.cards("local"), self.cards("phone")


# The properties a book's entry is made of, whose lines a sync may write;
# every other line of a card (its photo, address, birthday, UID) the book
# never changes, so it stays the same bytes on the server, line ends too.
BOOK_PROPERTIES = {"TEL", "EMAIL", "FN", "N", "NOTE", "REV"}


def properties(card):
    """Each property of a card as written: its folded lines and line ends."""
    out = []
    for line in re.findall(r"[^\r\n]*(?:\r\n|\r|\n|$)", card):
        if not line:
            continue
        if line[:1] in (" ", "\t") and out:
            out[-1] += line
        else:
            out.append(line)
    return out


def not_the_books(card):
    """The lines of a card that no field of the book comes from."""
    return sorted(p for p in properties(card)
                  if re.split(r"[;:]", p, maxsplit=1)[0].split(".")[-1].upper() not in BOOK_PROPERTIES)


def untouched_lines_kept(before, after, where):
    """Each card there before and still there: the lines the book does not
    hold are the same bytes (a card the sync changes is written CR LF
    throughout, as RFC 6350 writes cards: one that had other line ends keeps
    the same text), and no card mixes line ends."""
    def ends(card):
        return set(re.findall(r"\r\n|\r(?!\n)|(?<!\r)\n", card))
    for uid, was in before.items():
        path = after.get(uid)
        if path is None:
            continue  # deleted: the other checks say whether rightly
        now = open(path, newline="", encoding="utf-8").read()
        if len(ends(now)) > 1:
            raise Failure(f"{where}: the card {uid} mixes line ends: {ends(now)}")
        if ends(was) != {"\r\n"}:
            was, now = (re.sub(r"\r\n|\r|\n", "\n", t) for t in (was, now))
        kept = not_the_books(now)
        lost = [p for p in not_the_books(was) if p not in kept]
        if lost:
            raise Failure(f"{where}: the card {uid} lost or changed lines the book never held: {lost[:3]}")


def server_cards(work, server_kind):
    """The server's own copy of each card, by UID: the bytes it stores (a
    client's folder is no witness: vdirsyncer writes its copies with LF)."""
    folder = (f"{work}/collections/collection-root/zarnu/book" if server_kind == "radicale"
              else f"{work}/collections/user/contacts/addressbook")
    out = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".vcf"):
            path = f"{folder}/{name}"
            out[World.prop(open(path, newline="", encoding="utf-8").read(), "UID")] = path
    return out


# The UIDs of the cards the phone edited since its last sync.
PHONE_EDITED = set()


def edit_card(path, change):
    """The phone's edit of a card, in the card's own line ends."""
    text = open(path, newline="", encoding="utf-8").read()
    PHONE_EDITED.add(World.prop(text, "UID"))
    changed = change(text)
    if "\r\n" not in text:
        changed = changed.replace("\r\n", "\n")
    open(path, "w", newline="", encoding="utf-8").write(changed)


def one_round(w, rng, names, expected, anywhere, gone, gone_uids):
    """The round's changes, in a random order; returns a log of them."""
    log = []
    touched = set()
    server_uid = {fn: uid for uid, fn in w.uids().items()}

    def pick():
        free = sorted(n for n in names if n not in touched and storable(n))
        if not free:
            return None
        n = rng.choice(free)
        touched.add(n)
        return n

    def in_book(n, entries):
        return next((e for e in entries if e["name"] == n), None)

    ops = ["window_set", "window_set", "window_add", "window_grow", "window_remove", "import_into", "import_value",
           "phone_add_tel", "phone_new", "phone_grow", "phone_delete", "phone_greek", "conflict", "zsync",
           "vsync_ours"]
    if strace:
        ops.append("zsync_stopped")
    for _ in range(rng.randint(2, 7)):
        op = rng.choice(ops)
        if op == "window_set":
            n = pick()
            if n is None or in_book(n, w.entries()) is None:
                continue
            field = rng.choice([1, 2, 3, 7])
            value = w.token("e") + "@x.invalid" if field == 7 else "0" + str(1632960000 + w.made * 7)
            argv = [edit, "--set", w.book, "set", n, str(field), value]
            if rng.random() < 0.3:  # the window left open across a sync
                argv[1:1] = ["--meanwhile", "VDIRSYNCER_CONFIG=" + shlex.quote(f"{w.work}/ours.conf") + " " +
                             " ".join(shlex.quote(a) for a in w.zsync_argv()) + " 2>/dev/null"]
                op += "_across_a_sync"
            w.run(argv, "book_edit set")
            expected.setdefault(n, set()).add(value)
        elif op == "window_add":
            n = w.token("Book Person ")
            w.run([edit, "--set", w.book, "add", n, f"2=07700{900000 + w.made}"], "book_edit add")
            names.add(n)
            touched.add(n)
        elif op == "window_grow":
            # A long note: past its book's room, the save moves it.
            n = pick()
            e = in_book(n, w.entries()) if n else None
            if e is None:
                continue
            value = w.token("Grown")
            notes = "" if e["notes"] == "(None Entered)" else e["notes"] + "\r\n"
            w.run([edit, "--set", w.book, "set", n, "9", notes + value + " " + "g" * 3500], "book_edit grow")
            expected.setdefault(n, set()).add(value)
        elif op == "window_remove":
            n = pick()
            if n is None or in_book(n, w.entries()) is None:
                continue
            w.run([edit, "--set", w.book, "remove", n], "book_edit remove")
            names.discard(n)
            gone.add(n)
            if n in server_uid:
                gone_uids.add(server_uid[n])
        elif op == "import_into":
            n = w.token("Imported ")
            path = f"{w.work}/in.vcf"
            with open(path, "w", newline="") as f:
                f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:{n}\r\nTEL;TYPE=WORK:020 7946 {w.made:04d}\r\nEND:VCARD\r\n")
            w.run([tool, "import", path, "--into", rng.choice(w.books())], "zarnu-book import --into")
            names.add(n)
            touched.add(n)
        elif op == "import_value":
            # A value of a person who is in any book of the set, through any
            # book of it, in a field the entry leaves free.
            n = pick()
            e = in_book(n, w.entries()) if n else None
            free = [k for k in ("work_phone", "home_fax", "work_fax", "work_email") if e and e[k] == "(None Entered)"]
            if not free:
                continue
            column = {"work_phone": "Business Phone", "home_fax": "Home Fax", "work_fax": "Business Fax",
                      "work_email": "E-mail 2 Address"}[rng.choice(free)]
            value = (w.token("i") + "@x.invalid") if "mail" in column else "020 7946 " + str(5000 + w.made)
            with open(f"{w.work}/value.csv", "w", newline="") as f:
                f.write(f"Name,{column}\r\n{n},{value}\r\n")
            w.run([tool, "import", f"{w.work}/value.csv", "--into", rng.choice(w.books())],
                  "zarnu-book import --into (a value)")
            expected.setdefault(n, set()).add(value)
        elif op == "phone_add_tel":
            n = pick()
            card = w.phone_card(name=n) if n else None
            if card is None:
                continue
            value = "07700 " + str(100000 + w.made * 3)
            edit_card(card, lambda t: t.replace("END:VCARD", f"TEL;TYPE=CELL:{value}\r\nEND:VCARD", 1))
            w.phone_sync()
            expected.setdefault(n, set()).add(value)
        elif op == "phone_grow":
            n = pick()
            card = w.phone_card(name=n) if n else None
            if card is None:
                continue
            value = w.token("Phonenote")
            edit_card(card, lambda t: t.replace("END:VCARD", f"NOTE:{value} {'p' * 3500}\r\nEND:VCARD", 1)
                      if "\r\nNOTE:" not in t else t.replace("\r\nNOTE:", f"\r\nNOTE:{value} {'p' * 3500} ", 1))
            w.phone_sync()
            expected.setdefault(n, set()).add(value)
        elif op == "phone_greek":
            # A card whose name the book holds in Latin letters: its change
            # comes in, as --replace-unstorable (remembered) says.
            greek = [uid for uid, fn in w.uids().items() if fn and not storable(fn) and uid not in touched]
            if not greek:
                continue
            uid = rng.choice(sorted(greek))
            touched.add(uid)
            value = "07700 " + str(200000 + w.made * 3)
            edit_card(w.phone_card(uid=uid), lambda t: t.replace("END:VCARD", f"TEL;TYPE=WORK:{value}\r\nEND:VCARD", 1))
            w.phone_sync()
            anywhere[uid] = value
        elif op == "phone_new":
            n = w.token("Phone Person ")
            uid = f"phone-new-{w.made}"
            with open(f"{w.work}/phone/{uid}.vcf", "w", newline="") as f:
                f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:{uid}\r\nFN:{n}\r\nN:{n};;;;\r\n"
                        f"TEL;TYPE=HOME:01632 {w.made:06d}\r\nEND:VCARD\r\n")
            w.phone_sync()
            names.add(n)
            touched.add(n)
        elif op == "phone_delete":
            n = pick()
            card = w.phone_card(name=n) if n else None
            if card is None:
                continue
            gone_uids.add(w.prop(open(card, newline="", encoding="utf-8").read(), "UID"))
            os.remove(card)
            w.phone_sync()
            names.discard(n)
            gone.add(n)
        elif op == "conflict":
            # The same field changed on both sides: the book's value stays
            # in it, the phone's goes to the notes; both are kept.
            n = pick()
            card = w.phone_card(name=n) if n else None
            if card is None or in_book(n, w.entries()) is None:
                continue
            ours, theirs = "020 7946 " + str(6000 + w.made), "020 7946 " + str(7000 + w.made)
            w.run([edit, "--set", w.book, "set", n, "3", ours], "book_edit set (a conflict)")
            edit_card(card, lambda t: t.replace("END:VCARD", f"TEL;TYPE=WORK:{theirs}\r\nEND:VCARD", 1))
            w.phone_sync()
            expected.setdefault(n, set()).update({ours, theirs})
        elif op == "zsync":
            w.zsync()
        elif op == "zsync_stopped":
            w.zsync_stopped(rng)
        elif op == "vsync_ours":
            w.vsync("ours")
        log.append(op)
        w.ops[op] = w.ops.get(op, 0) + 1
    return log


def check(w, names, expected, anywhere, gone, gone_uids, uids_before, where):
    entries = w.entries()
    book_names = sorted(e["name"] for e in entries)
    if len(book_names) != len(set(book_names)):
        dup = sorted({n for n in book_names if book_names.count(n) > 1})
        raise Failure(f"{where}: a person twice in the books: {dup}")
    server = {}
    for card in w.cards("phone").values():
        fn = w.prop(card, "FN")
        if fn in server:
            raise Failure(f"{where}: {fn} twice on the server")
        server[fn] = card
    # Names the book stores are the server's own; the others (Greek) the
    # book holds in Latin letters, one entry each.
    plain_server = sorted(n for n in server if storable(n))
    others = len(server) - len(plain_server)
    rest = sorted(set(book_names) - set(plain_server))
    if not set(plain_server) <= set(book_names) or len(rest) != others:
        raise Failure(f"{where}: the books hold {len(book_names)} entries, the server {len(server)} cards: "
                      f"missing from the books {sorted(set(plain_server) - set(book_names))[:10]}, "
                      f"not on the server {rest[:10]}")
    if sorted(names) != sorted(set(book_names) - set(rest)):
        raise Failure(f"{where}: expected {sorted(set(names) ^ (set(book_names) - set(rest)))[:10]} "
                      f"to be (or not be) in the books")
    for n in gone:
        if n in server:
            raise Failure(f"{where}: {n} was deleted and came back")
    lost = set(uids_before) - set(w.uids()) - gone_uids
    if lost:
        raise Failure(f"{where}: cards nobody deleted are gone from the server: "
                      f"{sorted(uids_before[u] for u in lost)[:10]}")
    text = json.dumps(entries, ensure_ascii=False)
    for n, values in expected.items():
        if n not in names:
            continue
        entry = next(e for e in entries if e["name"] == n)
        for v in values:
            if v not in json.dumps(entry, ensure_ascii=False):
                raise Failure(f"{where}: {v} of {n} is not in the book: {json.dumps(entry)[:600]}")
            if v.replace(" ", "") not in unfold(server[n]).replace(" ", ""):
                raise Failure(f"{where}: {v} of {n} is not on the server:\n{server[n][:1500]}")
    for uid, v in anywhere.items():
        card = w.phone_card(uid=uid)
        if v not in text or card is None or v not in unfold(open(card, newline="", encoding="utf-8").read()):
            raise Failure(f"{where}: {v} of the card {uid} is not in the book and its card")


def walk(server_kind, seed):
    work = tempfile.mkdtemp()
    server = None
    try:
        server, url = start_radicale(work) if server_kind == "radicale" else start_xandikos(work)
        rng = random.Random(seed)
        with open(f"{work}/in.csv", "w", newline="") as f:
            f.write("Name,Home Phone,Mobile Phone,E-mail Address\r\n"
                    "Ann Smith,01632 960001,,ann@example.org\r\nBob Jones,01632 960002,,\r\n"
                    "Cy Moreau,01632 960003,07700 900003,\r\nDee Novak,01632 960004,,\r\n")
        subprocess.run([tool, "import", f"{work}/in.csv", "-o", f"{work}/book.qdl", "--name", "Friends",
                        "--user", "ann"], check=True, capture_output=True)
        w = World(work, url, rng)
        w.server_kind = server_kind
        names = {"Ann Smith", "Bob Jones", "Cy Moreau", "Dee Novak"}
        # The phone's own address book, up to the server first.
        for i in range(contacts):
            uid, card = phone_card(i)
            with open(f"{work}/phone/{uid}.vcf", "w", newline="", encoding="utf-8") as f:
                f.write(card)
            fn = w.prop(card, "FN")
            if storable(fn):
                names.add(fn)
        w.vsync("phone")
        w.zsync()
        w.vsync("phone")
        check(w, names, {}, {}, set(), set(), w.uids(), f"{server_kind}, seed {seed}, the first sync")
        for r in range(1, rounds + 1):
            expected, anywhere, gone, gone_uids = {}, {}, set(), set()
            uids_before = w.uids()
            w.baseline = {uid: open(path, newline="", encoding="utf-8").read()
                          for uid, path in server_cards(work, server_kind).items()}
            log = one_round(w, rng, names, expected, anywhere, gone, gone_uids)
            where = f"{server_kind}, seed {seed}, round {r} ({' '.join(log)})"
            # Each side once more, in the order a user would.
            w.zsync()
            w.vsync("phone")
            check(w, names, expected, anywhere, gone, gone_uids, uids_before, where)
            untouched_lines_kept(w.baseline, server_cards(work, server_kind), where)
            before = w.snapshot()
            w.zsync()
            w.vsync("phone")
            if w.snapshot() != before:
                raise Failure(f"{where}: a round with nothing changed wrote something")
        print(f"carddav walk ({server_kind}): seed {seed}, {rounds} rounds, {contacts} phone contacts in "
              f"{len(w.books())} books, {w.made} values and contacts made, {w.faults} syncs stopped at a write; "
              f"each person once on both sides, no value lost, no card removed that nobody deleted, "
              f"no vdirsyncer conflict\n  ops: {', '.join(f'{k} {v}' for k, v in sorted(w.ops.items()))}")
    finally:
        if server:
            server.terminate()
            server.wait()
        if os.environ.get("ZARNU_KEEP_WORK"):
            print(f"kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


try:
    for seed in seeds:
        walk("radicale", seed)
        if shutil.which("xandikos"):
            walk("xandikos", seed)
        else:
            print("xandikos is not installed: the walk ran against Radicale alone")
    if not strace:
        print("strace cannot trace here: no sync was stopped at a write (scripts/deps.sh installs it)")
except Failure as e:
    print(f"FAIL: {e}", file=sys.stderr)
    sys.exit(1)
