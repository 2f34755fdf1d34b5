"""Times real zarnu-book runs and their peak memory, for the ratios of
docs/benchmarks.md: a first sync --split at three sizes, import --into a set
against a plain import of the same file, and the peak memory of a sync
against the number of contacts it changes.

    python3 scripts/bench_tools.py TOOL OUT.json [REPETITIONS]

Each run is a process of its own, timed from its start to its end, its peak
resident memory read from wait4; the contact files are made here, in a
temporary folder under /tmp that goes at the end.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

FIRST = ["Ann", "Bob", "Cara", "Dan", "Eve", "Fay", "Gus", "Hana", "Ivo", "Jana", "Karl", "Lena", "Milo",
         "Nora", "Olaf", "Pia", "Quinn", "Rosa", "Sami", "Tara", "Uwe", "Vera", "Will", "Xena", "Yusuf", "Zoe",
         "Adam", "Bea", "Carl", "Dora", "Emil", "Frida", "Georg", "Heidi", "Igor", "Jule", "Kim", "Lars",
         "Maja", "Nils", "Omar", "Paula", "Rudi", "Sara", "Timo", "Ulla", "Vito", "Wanda", "Yara", "Zeno",
         "Alba", "Ben", "Clara", "David", "Elif", "Finn", "Greta", "Hugo", "Ida", "Jonas", "Kira", "Leon",
         "Mara", "Noah", "Olga", "Paul", "Ronja", "Simon", "Tilda", "Ugo", "Vanya", "Wim", "Yves", "Zara",
         "Anton", "Britt", "Chris", "Dina", "Erik", "Fiona", "Gabi", "Hans", "Inga", "Jakob", "Karin", "Luca",
         "Mia", "Nico", "Oskar", "Petra", "Rita", "Sven", "Tom", "Uta", "Viktor", "Walt", "Yann", "Zita",
         "Amir", "Bodo", "Celia", "Dirk", "Edda", "Felix", "Gina", "Henk", "Ilse", "Jens", "Kai", "Lotte"]
LAST = ["Smith", "Jones", "Price", "Kovac", "Lee", "Hale", "Brown", "Meyer", "Schmidt", "Novak", "Rossi",
        "Garcia", "Martin", "Bernard", "Dubois", "Lambert", "Jansen", "de Vries", "Bakker", "Visser",
        "Nielsen", "Hansen", "Larsen", "Olsen", "Berg", "Lind", "Holm", "Nyberg", "Virtanen", "Korhonen",
        "Nowak", "Kowalski", "Horvat", "Popescu", "Ionescu", "Papadopoulos", "Costa", "Silva", "Santos",
        "Ferreira", "Murphy", "Kelly", "Walsh", "Byrne", "Ryan", "O'Brien", "Taylor", "Wilson", "Evans",
        "Thomas", "Roberts", "Walker", "Wright", "Green", "Hall", "Wood", "Clarke", "Jackson", "White",
        "Harris", "Lewis", "Young", "King", "Baker", "Hill", "Moore", "Scott", "Ward", "Turner", "Cooper",
        "Fischer", "Weber", "Wagner", "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf",
        "Neumann", "Schwarz", "Zimmermann", "Braun", "Hofmann", "Hartmann", "Lange", "Werner", "Krause",
        "Lehmann", "Maier", "Huber", "Keller", "Frank", "Vogel", "Jung", "Roth", "Beck", "Lorenz", "Kraus"]
NOTES = ["Piano lessons on Tuesdays", "Met at the book club", "Call after six", "Neighbour, number 12",
         "Birthday in May", "Works nights"]


def people(count, seed, offset=0):
    """`count` contacts of distinct names: each a name, two or three numbers
    of their types, an e-mail address, some a note."""
    rng = random.Random(seed)
    out = []
    for i in range(offset, offset + count):
        first, last = FIRST[i % len(FIRST)], LAST[(i // len(FIRST)) % len(LAST)]
        if i >= len(FIRST) * len(LAST):
            last += f"-{i // (len(FIRST) * len(LAST))}"
        phones = [("CELL", f"07700 {900000 + i % 100000:06d}"), ("HOME", f"01632 {960000 + i % 40000:06d}")]
        if rng.random() < 0.5:
            phones.append(("WORK", f"020 7946 {i % 10000:04d}"))
        mail = f"{first}.{last}@example.org".lower().replace(" ", "").replace("'", "")
        note = rng.choice(NOTES) if rng.random() < 0.3 else ""
        out.append({"first": first, "last": last, "phones": phones, "email": mail, "note": note, "uid": f"bench-{i}"})
    return out


def card(p, rev="20260101T000000Z"):
    lines = ["BEGIN:VCARD", "VERSION:3.0", f"UID:{p['uid']}", f"FN:{p['first']} {p['last']}",
             f"N:{p['last']};{p['first']};;;"]
    lines += [f"TEL;TYPE={kind}:{number}" for kind, number in p["phones"]]
    lines.append(f"EMAIL;TYPE=HOME:{p['email']}")
    if p["note"]:
        lines.append(f"NOTE:{p['note']}")
    lines += [f"REV:{rev}", "END:VCARD"]
    return "\r\n".join(lines) + "\r\n"


def write_folder(folder, contacts):
    os.makedirs(folder)
    for p in contacts:
        with open(os.path.join(folder, p["uid"] + ".vcf"), "w", encoding="utf-8", newline="") as f:
            f.write(card(p))


def write_csv(path, contacts):
    kinds = {"CELL": "Mobile", "HOME": "Home", "WORK": "Work"}
    rows = ["Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,"
            "Phone 2 - Type,Phone 2 - Value,Phone 3 - Type,Phone 3 - Value,Notes"]
    for p in contacts:
        phones = [f"{kinds[k]},{n}" for k, n in p["phones"]] + [","] * (3 - len(p["phones"]))
        rows.append(",".join([f"{p['first']} {p['last']}", p["first"], p["last"], "* Home", p["email"], *phones,
                              p["note"]]))
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(rows) + "\r\n")


class Runner:
    def __init__(self, tool, work):
        self.tool, self.work = tool, work

    def run(self, args, cwd):
        """Seconds and peak resident KiB of one zarnu-book run."""
        start = time.perf_counter()
        proc = subprocess.Popen([self.tool, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        took = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            sys.exit(f"zarnu-book {' '.join(args)} failed ({proc.returncode}): {err.decode(errors='replace')}")
        return took, usage.ru_maxrss

    def book(self, folder):
        """The book a first sync starts from: a few contacts of its own, as
        a user's book holds before it is first synced."""
        write_csv(os.path.join(folder, "own.csv"), people(4, seed=0, offset=10 ** 6))
        self.run(["import", "own.csv", "-o", "book.qdl", "--name", "Friends", "--user", "Ann"], folder)
        os.remove(os.path.join(folder, "own.csv"))

    def fresh(self, name):
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path


def first_syncs(r, sizes, reps):
    out = {}
    for n in sizes:
        source = os.path.join(r.work, f"cards-{n}")
        write_folder(source, people(n, seed=n))
        out[n] = []
        for _ in range(reps):
            d = r.fresh("sync")
            r.book(d)
            shutil.copytree(source, os.path.join(d, "cards"))
            out[n].append(r.run(["sync", "book.qdl", "cards", "--split"], d)[0])
    return out


def imports(r, sizes, held, reps):
    """import --into a set already holding `held` contacts, and a plain
    import of the same file."""
    base = r.fresh("set")
    write_csv(os.path.join(base, "held.csv"), people(held, seed=1))
    r.run(["import", "held.csv", "-o", "book.qdl", "--name", "Big", "--user", "Ann", "--split"], base)
    into, plain = {}, {}
    for n in sizes:
        csv = os.path.join(r.work, f"new-{n}.csv")
        write_csv(csv, people(n, seed=n, offset=held))
        into[n], plain[n] = [], []
        for _ in range(reps):
            d = r.fresh("into")
            for f in os.listdir(base):
                if f.endswith(".qdl"):
                    shutil.copy(os.path.join(base, f), d)
            into[n].append(r.run(["import", csv, "--into", "book.qdl", "--split"], d)[0])
            d = r.fresh("plain")
            plain[n].append(r.run(["import", csv, "-o", "new.qdl", "--name", "N", "--user", "U", "--split"], d)[0])
    return into, plain


def changed_syncs(r, sizes, reps):
    """The peak memory of the sync of a set of n contacts synced before,
    every one of whose cards another program changed since."""
    peaks = {}
    for n in sizes:
        # The status names the folder by its path, so every run is made in
        # the same place, from a copy of the set as the first sync left it.
        d = r.fresh("synced")
        contacts = people(n, seed=7)
        write_folder(os.path.join(d, "cards"), contacts)
        r.book(d)
        r.run(["sync", "book.qdl", "cards", "--split"], d)
        saved = os.path.join(r.work, "synced-copy")
        shutil.rmtree(saved, ignore_errors=True)
        shutil.copytree(d, saved)
        peaks[n] = []
        for _ in range(reps):
            shutil.rmtree(d)
            shutil.copytree(saved, d)
            for p in contacts:
                p = dict(p, note=(p["note"] + "; " if p["note"] else "") + "Moved house")
                with open(os.path.join(d, "cards", p["uid"] + ".vcf"), "w", encoding="utf-8", newline="") as f:
                    f.write(card(p, rev="20260202T000000Z"))
            peaks[n].append(r.run(["sync", "book.qdl", "cards"], d)[1])
    return peaks


def main():
    tool, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix="zarnu-bench-", dir="/tmp")
    try:
        r = Runner(tool, work)
        sync_sizes = [2750, 5500, 11000]
        import_sizes, held = [2000, 5000], 2000
        results = {"sync_first": first_syncs(r, sync_sizes, reps)}
        results["import_into"], results["import_plain"] = imports(r, import_sizes, held, reps)
        results["import_held"] = held
        results["sync_peak_kib"] = changed_syncs(r, [200, 2000, 5000], reps)
        results["repetitions"] = reps
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
