"""Turns Google Benchmark JSON into the table of docs/benchmarks.md."""
import json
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
}


def fmt(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} µs"
    return f"{ns:.0f} ns"


def main(paths):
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
            runs[b["run_name"]].append(b["real_time"] * scale)
            if "bytes_per_second" in b:
                rates[b["run_name"]].append(b["bytes_per_second"])
    print("# Benchmarks\n")
    print(f"Machine: {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz; "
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


if __name__ == "__main__":
    main(sys.argv[1:])
