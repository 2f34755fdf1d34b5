#!/usr/bin/env bash
# zarnu-book.exe with the names Windows users give their files: arguments
# with letters outside ASCII reach it whole (the wide command line), files
# of such names are read and written, and text with such letters is right
# in a file, in a pipe and in a console (written as UTF-16 there).
set -euo pipefail
linux=$1
windows=$2
wine=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "wide-names: $*" >&2; exit 1; }
cd "$work"
printf 'Name,Home Phone\r\nCarl \xc3\x87elik,01632 960001\r\nSe\xc3\xb1or G\xc3\xb3mez,\r\n' >in.csv
"$linux" import in.csv -o "Bücher Çelik.qdl" --name "Zärnu Bücher" --user Ann 2>/dev/null

# A book of that name read, and its text right in a pipe.
"$wine" "$windows" show "Bücher Çelik.qdl" >shown.txt 2>err.txt || fail "show: $(tail -1 err.txt)"
grep -q "^1. Carl Çelik" shown.txt || fail "show wrote $(sed -n 7p shown.txt | od -c | head -2)"
grep -q "^Phone Book Name: Zärnu Bücher" shown.txt || fail "the header came out as $(head -1 shown.txt)"

# Files of such names written, with a header named on the command line.
"$wine" "$windows" import in.csv -o "Ça été.qdl" --name "Señor Bücher" --user "Jürgen" 2>err.txt ||
  fail "import: $(tail -1 err.txt)"
"$linux" show "Ça été.qdl" | grep -q "^Phone Book Name: Señor Bücher" || fail "the name given came out otherwise"
"$wine" "$windows" export "Ça été.qdl" --format csv -o "Gómez.csv" 2>err.txt || fail "export: $(tail -1 err.txt)"
grep -q "Señor Gómez" "Gómez.csv" || fail "the CSV holds $(od -c "Gómez.csv" | head -3)"

# In a console: the letters as the console shows them, not its code page's
# reading of UTF-8 bytes ("Carl ├çelik").
if command -v script >/dev/null; then
  LANG=C.UTF-8 timeout 300 script -qfec "'$wine' '$windows' show 'Bücher Çelik.qdl'" /dev/null </dev/null |
    sed 's/\x1b\[[^a-zA-Z]*[a-zA-Z]//g' >console.txt || true
  grep -q "Carl Çelik" console.txt || fail "the console shows $(grep -a '1\.' console.txt | head -1)"
  console="a console, "
fi
# The password of a locked book asked at the console, typed without echo,
# with a letter outside ASCII in it: through a pseudo-terminal of its own,
# typed once the prompt shows.
printf 'Name\r\nZo\xc3\xab\r\n' >z.csv
printf 's\xc3\xa9same\n' | "$linux" import z.csv -o locked.qdl --name L --user U --password-stdin 2>/dev/null
LANG=C.UTF-8 python3 - "$wine" "$windows" <<'PY' || fail "the console's password prompt"
import os, pty, re, select, sys, termios, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], sys.argv[2], "show", "locked.qdl"])
seen, typed, deadline = b"", False, time.monotonic() + 120
plain = lambda b: re.sub(rb"\x1b\[[^a-zA-Z]*[a-zA-Z]", b"", b)
while time.monotonic() < deadline:
    ready, _, _ = select.select([fd], [], [], 1)
    if not ready:
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    # Typed once the prompt shows and wine's console has the terminal (raw,
    # its own echo), as a person's keys come: keys typed before that would
    # meet the terminal's own line editing and echo.
    if not typed and b"Password:" in plain(seen):
        while termios.tcgetattr(fd)[3] & (termios.ECHO | termios.ICANON) and time.monotonic() < deadline:
            time.sleep(0.01)
        os.write(fd, "s\u00e9same\r".encode())
        typed = True
if time.monotonic() >= deadline:
    os.kill(pid, 9)
os.waitpid(pid, 0)
text = plain(seen).decode("utf-8", "replace")
if not typed or "1. Zo\u00eb" not in text or "s\u00e9same" in text:
    sys.exit(f"the console showed: {text[-400:]!r}")
PY
echo "wide-names: non-ASCII file names and arguments read and written; a password asked at the console without echo; letters right in a file, a pipe, ${console:-}the header"
