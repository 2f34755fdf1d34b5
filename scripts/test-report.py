#!/usr/bin/env python3
"""Counts of a test run, for the log of scripts/test.

  test-report.py --junit LOGS SUITE FILE.xml
      reads ctest's JUnit file, keeps the suite's counts in LOGS/SUITE.tests.json
      and prints them on one line; prints each failed test's output too
  test-report.py --one LOGS SUITE passed|failed|skipped [REASON]
      records a suite that is one test (a script)
  test-report.py --summary LOGS
      every suite's counts, each skipped test with its reason, and the totals
      as the last line: "tests: N passed, N failed, N skipped"
"""
import json
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

WIDTH = 200


def skip_reason(output):
    """What a skipped test said of why: GoogleTest's line after "Skipped", or a script's last line."""
    lines = [l.strip() for l in (output or "").splitlines() if l.strip()]
    for i, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line) and i + 1 < len(lines) and not lines[i + 1].startswith("["):
            return lines[i + 1]
    for line in reversed(lines):
        if not line.startswith("[") and "Google Test" not in line:
            return line
    return "no reason given"


def short(text):
    return text if len(text) <= WIDTH else text[:WIDTH - 1] + "…"


def read_junit(path):
    counts = {"passed": 0, "failed": 0, "skipped": 0, "skips": [], "failures": []}
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        out = case.findtext("system-out") or ""
        status = case.get("status")
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            counts["skipped"] += 1
            counts["skips"].append([name, skip_reason(out)])
        elif status == "fail" or case.find("failure") is not None:
            counts["failed"] += 1
            counts["failures"].append([name, out.splitlines()[-60:]])
        else:
            counts["passed"] += 1
    return counts


def line(counts):
    run = counts["passed"] + counts["failed"] + counts["skipped"]
    return f"{run} tests: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped"


def save(logs, suite, counts):
    failures = counts.pop("failures", [])
    (pathlib.Path(logs) / f"{suite}.tests.json").write_text(json.dumps(counts))
    return failures


def summary(logs):
    total = {"passed": 0, "failed": 0, "skipped": 0}
    skips = []
    files = sorted(pathlib.Path(logs).glob("*.tests.json"), key=lambda p: p.stat().st_mtime)
    if files:
        print("  tests:")
    for path in files:
        counts = json.loads(path.read_text())
        suite = path.name[: -len(".tests.json")]
        print(f"    {suite:<22} {line(counts)}")
        for key in total:
            total[key] += counts[key]
        skips += [(suite, name, reason) for name, reason in counts["skips"]]
    if skips:
        print(f"  skipped ({len(skips)}):")
        for suite, name, reason in skips:
            print(short(f"    {suite}: {name}: {reason}"))
    print(f"tests: {total['passed']} passed, {total['failed']} failed, {total['skipped']} skipped")


def main(argv):
    if len(argv) == 4 and argv[0] == "--junit":
        counts = read_junit(argv[3])
        print(line(counts))
        for name, output in save(argv[1], argv[2], counts):
            print(f"---- {name} failed; the end of its output:")
            for text in output:
                print(short(text))
        return 0
    if len(argv) in (4, 5) and argv[0] == "--one":
        counts = {"passed": 0, "failed": 0, "skipped": 0, "skips": []}
        counts[argv[3]] += 1
        if argv[3] == "skipped":
            counts["skips"].append([argv[2], argv[4] if len(argv) == 5 else "no reason given"])
        save(argv[1], argv[2], counts)
        return 0
    if len(argv) == 2 and argv[0] == "--summary":
        summary(argv[1])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
