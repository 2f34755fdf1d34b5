#!/usr/bin/env python3
"""The closed boxes of a screenshot: rectangles whose four edges are whole
one-pixel (or thicker) lines darker than the window's background, as a
button's, a text box's or a list's frame is drawn. A box cut by its page,
or one whose top or left line was lost between two device pixels, is not
closed and is not found.

  boxes.py SHOT.png                 prints each box: x y width height
  boxes.py SHOT.png --inside N [--scale S]
                                    exits 1 unless at least N boxes lie inside
                                    the shot, none touching its edges, none as
                                    small as a title bar's button at scale S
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
    by_left = {}
    for y, left, right in runs:
        by_left.setdefault(left, []).append((y, right))
    found = []
    def open_row(y, left, right):  # inside a frame: mostly no line
        return 0 <= y < height and share((x, y) for x in range(left + 3, right - 2)) < 0.5

    for top, left, right in runs:
        if not open_row(top + 2, left, right):
            continue  # a filled area's edge, or text, not a frame's top
        # The bottoms that may close it: runs below, ending within a pixel.
        below = sorted((y, l2) for l2 in (left - 1, left, left + 1) for y, r2 in by_left.get(l2, ())
                       if y - top >= SMALLEST and abs(r2 - right) <= 1)
        for bottom, _ in below:
            if not open_row(bottom - 2, left, right):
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


def main():
    path = sys.argv[1]
    found = boxes(path)
    if "--inside" in sys.argv:
        least = int(sys.argv[sys.argv.index("--inside") + 1])
        _, width, height = gray(path)
        # The title bar's icon and close button are boxes too, small and square.
        small = 24 * (float(sys.argv[sys.argv.index("--scale") + 1]) if "--scale" in sys.argv else 1)
        inside = [b for b in found if b[0] > 0 and b[1] > 0 and b[0] + b[2] < width and b[1] + b[3] < height
                  and not (b[2] <= small and b[3] <= small)]
        if len(inside) < least:
            print(f"{path}: {len(inside)} closed boxes inside the window, not {least}: {inside}")
            return 1
        print(f"{path}: {len(inside)} closed boxes inside the window")
        return 0
    for b in found:
        print(*b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
