#!/usr/bin/env python3
"""A phone book, a CardDAV server and a phone, changed in a random order.

Seeded random rounds against a real server (Radicale, and Xandikos where it
is installed): in each round the book is edited (as book_edit edits it),
contacts come in by `import --into`, the phone (a second vdirsyncer pair
with a folder of its own) changes, adds and deletes cards, and the user's
commands run in any order: `zarnu-book sync` (whose --vdirsyncer pair pulls
before the merge and pushes after), and a plain `vdirsyncer sync` of the
book's pair. vdirsyncer runs with the README's configuration: no conflict
resolution, so that a card changed on both sides fails the run.

After each round (and one more sync of each side) every vdirsyncer run
has passed, each person is once in the book and once on the server, every
value written in the round is in the book and on the server, what was
deleted stays deleted, and another round with nothing changed writes
nothing.

  carddav_walk_test.py ZARNU_BOOK BOOK_EDIT [ROUNDS]
ZARNU_WALK_SEED picks one seed; ZARNU_KEEP_WORK keeps the folder.
"""
import hashlib
import json
import os
import random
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
seed = int(os.environ.get("ZARNU_WALK_SEED", "1"))

for program in ("radicale", "vdirsyncer"):
    if not shutil.which(program):
        print(f"SKIPPED: {program} is not installed (scripts/deps.sh installs it)")
        sys.exit(77)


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


class World:
    def __init__(self, work, url, rng):
        self.work, self.url, self.rng = work, url, rng
        self.book = f"{work}/book.qdl"
        self.made = 0
        self.vconf("ours", "local")
        self.vconf("phone", "phone")
        self.paired = False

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

    def run(self, argv, what, env=None):
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                              timeout=600)
        if done.returncode != 0:
            raise Failure(f"{what} exited {done.returncode}:\n{done.stdout}{done.stderr}")
        return done

    def vsync(self, name):
        self.run(["vdirsyncer", "-c", f"{self.work}/{name}.conf", "sync"], f"vdirsyncer sync ({name})")

    def zsync(self):
        env = dict(os.environ, VDIRSYNCER_CONFIG=f"{self.work}/ours.conf")
        argv = [tool, "sync", self.book, f"{self.work}/local"]
        if not self.paired:
            argv += ["--vdirsyncer", "book"]  # once: the status remembers it
            self.paired = True
        self.run(argv, "zarnu-book sync", env)

    def token(self, kind):
        self.made += 1
        return f"{kind}{self.made:04d}"

    def entries(self):
        out = self.run([tool, "export", self.book, "--format", "json"], "zarnu-book export").stdout
        return json.loads(out)["entries"]

    def cards(self, folder):
        d = f"{self.work}/{folder}"
        out = {}
        for name in sorted(os.listdir(d)):
            if name.endswith(".vcf") and not name.startswith("."):
                out[name] = open(f"{d}/{name}", newline="").read()
        return out

    def fn_of(self, card):
        for line in card.splitlines():
            if line.startswith("FN:"):
                return line[3:]
        return None

    def phone_card(self, name):
        for file, card in self.cards("phone").items():
            if self.fn_of(card) == name:
                return f"{self.work}/phone/{file}"
        return None

    def snapshot(self):
        h = hashlib.sha256(open(self.book, "rb").read()).hexdigest()
        return h, self.cards("local"), self.cards("phone")


def one_round(w, rng, names, expected_values, gone):
    """The round's changes, in a random order; returns a log of them."""
    log = []
    touched = set()

    def pick():
        free = sorted(n for n in names if n not in touched)
        if not free:
            return None
        n = rng.choice(free)
        touched.add(n)
        return n

    ops = ["book_set", "book_add", "book_remove", "import_into", "phone_add_tel", "phone_new", "phone_delete",
           "zsync", "vsync_ours"]
    for _ in range(rng.randint(2, 7)):
        op = rng.choice(ops)
        if op == "book_set":
            n = pick()
            if n is None or n not in [e["name"] for e in w.entries()]:
                continue
            field = rng.choice([1, 2, 3, 7])
            value = w.token("e") + "@x.invalid" if field == 7 else "0" + str(1632960000 + w.made * 7)
            w.run([edit, w.book, "set", n, str(field), value], "book_edit set")
            expected_values.setdefault(n, set()).add(value)
        elif op == "book_add":
            n = w.token("Book Person ")
            w.run([edit, w.book, "add", n, f"2=07700{900000 + w.made}"], "book_edit add")
            names.add(n)
            touched.add(n)
        elif op == "book_remove":
            n = pick()
            if n is None or n not in [e["name"] for e in w.entries()]:
                continue
            w.run([edit, w.book, "remove", n], "book_edit remove")
            names.discard(n)
            gone.add(n)
        elif op == "import_into":
            n = w.token("Imported ")
            path = f"{w.work}/in.vcf"
            with open(path, "w", newline="") as f:
                f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:{n}\r\nTEL;TYPE=WORK:020 7946 {w.made:04d}\r\nEND:VCARD\r\n")
            w.run([tool, "import", path, "--into", w.book], "zarnu-book import --into")
            names.add(n)
            touched.add(n)
        elif op == "phone_add_tel":
            n = pick()
            card = w.phone_card(n) if n else None
            if card is None:
                continue
            value = "07700 " + str(100000 + w.made * 3)
            text = open(card, newline="").read()
            text = text.replace("END:VCARD", f"TEL;TYPE=CELL:{value}\r\nEND:VCARD", 1)
            open(card, "w", newline="").write(text)
            w.vsync("phone")
            expected_values.setdefault(n, set()).add(value)
        elif op == "phone_new":
            n = w.token("Phone Person ")
            uid = f"phone-{w.made}"
            with open(f"{w.work}/phone/{uid}.vcf", "w", newline="") as f:
                f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:{uid}\r\nFN:{n}\r\nN:{n};;;;\r\n"
                        f"TEL;TYPE=HOME:01632 {w.made:06d}\r\nEND:VCARD\r\n")
            w.vsync("phone")
            names.add(n)
            touched.add(n)
        elif op == "phone_delete":
            n = pick()
            card = w.phone_card(n) if n else None
            if card is None:
                continue
            os.remove(card)
            w.vsync("phone")
            names.discard(n)
            gone.add(n)
        elif op == "zsync":
            w.zsync()
        elif op == "vsync_ours":
            w.vsync("ours")
        log.append(op)
    return log


def check(w, names, expected_values, gone, where):
    entries = w.entries()
    book_names = sorted(e["name"] for e in entries)
    if len(book_names) != len(set(book_names)):
        raise Failure(f"{where}: a person twice in the book: {book_names}")
    server = {}
    for card in w.cards("phone").values():
        fn = w.fn_of(card)
        if fn in server:
            raise Failure(f"{where}: {fn} twice on the server")
        server[fn] = card
    if sorted(server) != book_names:
        raise Failure(f"{where}: the book holds {book_names}, the server {sorted(server)}")
    if sorted(names) != book_names:
        raise Failure(f"{where}: expected {sorted(names)}, the book holds {book_names}")
    for n in gone:
        if n in server:
            raise Failure(f"{where}: {n} was deleted and came back")
    for n, values in expected_values.items():
        if n not in names:
            continue
        entry = next(e for e in entries if e["name"] == n)
        text = json.dumps(entry)
        for v in values:
            if v not in text:
                raise Failure(f"{where}: {v} of {n} is not in the book: {entry}")
            if v.replace(" ", "") not in server[n].replace(" ", "").replace("\r\n ", ""):
                raise Failure(f"{where}: {v} of {n} is not on the server:\n{server[n]}")


def walk(server_kind):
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
        names = {"Ann Smith", "Bob Jones", "Cy Moreau", "Dee Novak"}
        w.zsync()
        w.vsync("phone")
        check(w, names, {}, set(), "the first sync")
        for r in range(1, rounds + 1):
            expected_values, gone = {}, set()
            log = one_round(w, rng, names, expected_values, gone)
            where = f"{server_kind}, seed {seed}, round {r} ({' '.join(log)})"
            # Each side once more, in the order a user would.
            w.zsync()
            w.vsync("phone")
            check(w, names, expected_values, gone, where)
            before = w.snapshot()
            w.zsync()
            w.vsync("phone")
            if w.snapshot() != before:
                raise Failure(f"{where}: a round with nothing changed wrote something")
        print(f"carddav walk ({server_kind}): seed {seed}, {rounds} rounds, {w.made} values and contacts made; "
              f"each person once on both sides, no value lost, no vdirsyncer conflict")
    finally:
        if server:
            server.terminate()
            server.wait()
        if os.environ.get("ZARNU_KEEP_WORK"):
            print(f"kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


try:
    walk("radicale")
    if shutil.which("xandikos"):
        walk("xandikos")
    else:
        print("xandikos is not installed: the walk ran against Radicale alone")
except Failure as e:
    print(f"FAIL: {e}", file=sys.stderr)
    sys.exit(1)
