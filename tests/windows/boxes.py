#!/usr/bin/env python3
"""The closed boxes of a screenshot: rectangles whose four edges are whole
one-pixel (or thicker) lines darker than the window's background, as a
button's, a text box's or a list's frame is drawn. A box cut by its page,
or one whose top or left line was lost between two device pixels, is not
closed and is not found.

  boxes.py SHOT.png                 prints each box: x y width height
  boxes.py SHOT.png --buttons N     exits 1 unless N boxes of one size lie
                                    side by side on one row (a row of buttons)
"""
import subprocess
import sys

LINE = 200      # a line's pixels are at least this dark (0-255); the faces are lighter
WHOLE = 0.97    # the share of a side's pixels that must be line
SMALLEST = 12   # device pixels: a box's least width and height


def gray(path):
    """The screenshot as rows of 0-255 values, through ImageMagick."""
    data = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                          check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P5 width height maxval, then one byte a pixel
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    return [data[at + y * width: at + (y + 1) * width] for y in range(height)], width, height


def boxes(path):
    rows, width, height = gray(path)
    line = [[v <= LINE for v in row] for row in rows]

    def share(points):
        points = list(points)
        return sum(1 for x, y in points if line[y][x]) / len(points) if points else 0

    def column(x, top, bottom):  # a side, its rounded corners aside
        return 0 <= x < width and share((x, y) for y in range(top + 3, bottom - 2)) >= WHOLE

    # Horizontal runs of line: each a candidate top or bottom.
    runs = []
    for y in range(height):
        x = 0
        while x < width:
            if line[y][x]:
                start = x
                while x < width and line[y][x]:
                    x += 1
                if x - start >= SMALLEST:
                    runs.append((y, start, x - 1))
            else:
                x += 1
    found = []
    for i, (top, left, right) in enumerate(runs):
        for bottom, l2, r2 in runs[i + 1:]:
            if bottom - top < SMALLEST or abs(l2 - left) > 1 or abs(r2 - right) > 1:
                continue
            xl = next((x for x in range(left - 3, left + 2) if column(x, top, bottom)), None)
            xr = next((x for x in range(right + 3, right - 2, -1) if column(x, top, bottom)), None)
            if xl is None or xr is None:
                continue
            middle = (top + bottom) // 2
            if share((x, middle) for x in range(xl + 2, xr - 1)) >= 0.5:
                continue  # a filled area, not a frame
            found.append((xl, top, xr - xl + 1, bottom - top + 1))
            break  # the nearest bottom closes it
    # A thick frame closes one box a line; keep the outermost.
    outer = [b for b in found if not any(o != b and o[0] <= b[0] and b[0] + b[2] <= o[0] + o[2] and
                                         o[1] <= b[1] and b[1] + b[3] <= o[1] + o[3] and
                                         b[0] - o[0] <= 3 and b[1] - o[1] <= 3 for o in found)]
    return sorted(set(outer), key=lambda b: (b[1], b[0]))


def button_rows(found, count):
    """Rows of `count` boxes of one size (within a pixel) at one height."""
    rows = []
    for b in found:
        same = [o for o in found if abs(o[1] - b[1]) <= 1 and abs(o[2] - b[2]) <= 1 and abs(o[3] - b[3]) <= 1]
        if len(same) >= count and same[0] == b:
            rows.append(same)
    return rows


def main():
    path = sys.argv[1]
    found = boxes(path)
    if "--buttons" in sys.argv:
        count = int(sys.argv[sys.argv.index("--buttons") + 1])
        rows = button_rows(found, count)
        if not rows:
            print(f"{path}: no row of {count} closed buttons; closed boxes: {found}")
            return 1
        print(f"{path}: {count} closed buttons at " + ", ".join(f"{b[0]},{b[1]} {b[2]}x{b[3]}" for b in rows[0]))
        return 0
    for b in found:
        print(*b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
