"""Turns Google Benchmark JSON into the table of docs/benchmarks.md."""
import json
import os
import re
import statistics
import sys
from collections import defaultdict

NAMES = {
    "BM_split_text": "split_text",
    "BM_FieldSplitter": "field splitter",
    "BM_encipher": "Encrypt",
    "BM_decipher": "Decrypt",
    "BM_parse_book_text": "parse a book text",
    "BM_book_text": "join a book text",
    "BM_rtf_write_largest": "RTF write, largest book",
    "BM_rtf_read_largest": "RTF read, largest book",
    "BM_SaveFile_largest": "SaveFile (RTF + atomic write), largest book",
    "BM_LoadFile_largest": "LoadFile (read + RTF), largest book",
    "BM_plain_copy_largest": "plain atomic write + read of the same bytes (floor)",
    "BM_open_largest/0": "open to editor on show, 3,272 empty entries",
    "BM_open_largest/1": "open to editor on show, 226 editor entries",
    "BM_save_largest/0": "Save Phone Book, 3,272 empty entries",
    "BM_save_largest/1": "Save Phone Book, 226 editor entries",
    "BM_remove_entry/0/0": "Remove Entry, first of 3,272",
    "BM_remove_entry/0/1": "Remove Entry, last of 3,272",
    "BM_remove_entry/1/0": "Remove Entry, first of 226",
    "BM_remove_entry/1/1": "Remove Entry, last of 226",
    "BM_add_entry/0": "< Add, onto 3,272 entries",
    "BM_add_entry/1": "< Add, onto 226 entries",
    "BM_start": "start to main window on show",
    "BM_save_merged": "Save through the session, 3,000 entries, merged with another program's change",
    "BM_save_unchanged": "Save through the session, 3,000 entries, nothing changed",
    "BM_save_floor": "plain atomic write of the bytes the merged Save writes (floor)",
    "BM_save_unchanged_floor": "plain atomic write of the bytes the unchanged Save writes (floor)",
}


def fmt(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def secs(s):
    return f"{s * 1e3:.0f} ms" if s >= 0.1 else f"{s * 1e3:.1f} ms"


def holds(ok):
    return "yes" if ok else "**not yet**"


def ratios(runs, tools):
    """The promises, each as a ratio of two medians of one run."""
    med = statistics.median
    print("\n## Ratios\n")
    print("`bash scripts/bench` (by hand, never in CI: a few minutes; `ZARNU_BENCH_REPETITIONS` sets the "
          "repetitions, 10 unless given) makes these figures in one run: the benchmarks above, each in a process "
          "of its own, and real zarnu-book processes on contact files it makes under /tmp (a vCard folder, two "
          "or three typed numbers, an e-mail address and some notes a card; the same people as a CSV file), "
          f"{tools['repetitions']} runs each, their medians. Each promise is a ratio of two medians of the one "
          "run, so that the machine's speed falls out: a cost against the same cost at another size (time per "
          "contact, peak memory), or against the floor of the same work (a plain import of the same file, a "
          "plain atomic write of the same bytes). A ratio past its promise says **not yet**.\n")
    print("| what | sizes | median times | ratio | promise | holds |")
    print("|---|---|---|---|---|---|")
    first = {int(n): med(t) for n, t in tools["sync_first"].items()}
    lo, hi = min(first), max(first)
    per = (first[hi] / hi) / (first[lo] / lo)
    print(f"| first `sync --split` of a folder of cards | {' / '.join(f'{n:,}' for n in sorted(first))} contacts | "
          f"{' / '.join(secs(first[n]) for n in sorted(first))} | ×{per:.2f} in time per contact | "
          f"linear: time per contact at {hi:,} within 1.3× of that at {lo:,} | {holds(per <= 1.3)} |")
    for n in sorted(tools["import_into"], key=int):
        into, plain = med(tools["import_into"][n]), med(tools["import_plain"][n])
        print(f"| `import --into` a set of {tools['import_held']:,} contacts, against a plain `import -o --split` "
              f"of the same file | {int(n):,} contacts | {secs(into)} / {secs(plain)} | ×{into / plain:.2f} | "
              f"≤ 1.5× | {holds(into / plain <= 1.5)} |")
    for name, floor, promise, label in (("BM_save_merged", "BM_save_floor", 1.5, "merged with another program's"),
                                        ("BM_save_unchanged", "BM_save_unchanged_floor", 1.3, "nothing changed")):
        if name not in runs or floor not in runs:
            continue
        save, plain = med(runs[name]), med(runs[floor])
        print(f"| Save of the window program ({label}), against a plain atomic write of the same bytes | "
              f"3,000 entries | {fmt(save)} / {fmt(plain)} | ×{save / plain:.2f} | ≤ {promise}× | "
              f"{holds(save / plain <= promise)} |")
    peak = {int(n): med(k) / 1024 for n, k in tools["sync_peak_kib"].items()}
    lo, hi = min(peak), max(peak)
    print(f"| peak memory of a sync, every card changed since the last | "
          f"{' / '.join(f'{n:,}' for n in sorted(peak))} contacts | "
          f"{' / '.join(f'{peak[n]:.1f} MiB' for n in sorted(peak))} | ×{peak[hi] / peak[lo]:.2f} | "
          f"flat: at {hi:,} within 1.3× of that at {lo:,} | {holds(peak[hi] / peak[lo] <= 1.3)} |")


def main(paths):
    tools = None
    if paths[:1] == ["--tools"]:
        with open(paths[1]) as f:
            tools = json.load(f)
        paths = paths[2:]
    runs = defaultdict(list)
    rates = defaultdict(list)
    context = None
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            # A set count of iterations is no part of what was measured.
            name = re.sub(r"/iterations:\d+$", "", b["run_name"])
            runs[name].append(b["real_time"] * scale)
            if "bytes_per_second" in b:
                rates[name].append(b["bytes_per_second"])
    print("# Benchmarks\n")
    print(f"Machine: {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz, "
          f"{len(os.sched_getaffinity(0))} of them given to the run; "
          f"{len(next(iter(runs.values())))} repetitions each; Release build; windows on the offscreen platform.\n")
    print("| what | size | median | spread (min – max) | throughput |")
    print("|---|---|---|---|---|")
    groups = defaultdict(dict)
    for name, times in runs.items():
        base, _, size = name.partition("/")
        label = NAMES.get(name) or NAMES.get(base, name)
        is_sized = base in ("BM_split_text", "BM_FieldSplitter", "BM_encipher", "BM_decipher", "BM_parse_book_text", "BM_book_text")
        med = statistics.median(times)
        rate = f"{statistics.median(rates[name]) / 1e6:.0f} MB/s" if rates[name] else ""
        shown = f"{int(size):,} chars" if is_sized else ""
        print(f"| {label} | {shown} | {fmt(med)} | {fmt(min(times))} – {fmt(max(times))} | {rate} |")
        if is_sized:
            groups[label][int(size)] = med
    print("\nGrowth from the smallest to the largest text (time ratio against size ratio):\n")
    for label, by in groups.items():
        lo, hi = min(by), max(by)
        print(f"- {label}: ×{by[hi] / by[lo]:.1f} in time for ×{hi / lo:.1f} in size")
    if tools:
        ratios(runs, tools)


if __name__ == "__main__":
    main(sys.argv[1:])
