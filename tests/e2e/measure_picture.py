#!/usr/bin/env python3
"""Measures the picture as a screen shows it.

Usage: measure_picture.py CONTROL.ppm BACKGROUND EXPECTED.ppm

CONTROL.ppm is the picture control's area of a screenshot, in the screen's
pixels; BACKGROUND the window's colour there before a draw, as RRGGBB;
EXPECTED.ppm the drawing surface as the driver writes it. Finds the picture
in the area, measures how many screen pixels wide each grid column is and
how many high each grid row, and which colours show. Prints one line with
the figures; fails unless every grid point is the same whole square, in the
surface's own colours only, centred in the area, and the picture is the
surface pixel for pixel.
"""
import sys

from testlib import Checks

def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", "a binary PPM of 8-bit samples"
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    rows = [[pixels[3 * (y * width + x):3 * (y * width + x) + 3] for x in range(width)] for y in range(height)]
    return width, height, rows


def runs(lines):
    """Lengths of the runs of equal neighbouring lines."""
    lengths = [1]
    for before, line in zip(lines, lines[1:]):
        if line == before:
            lengths[-1] += 1
        else:
            lengths.append(1)
    return lengths


def per_point(screen_runs, surface_runs):
    """Screen pixels per grid point in each run, or None where the runs do not pair up."""
    if len(screen_runs) != len(surface_runs):
        return None
    return [screen / points for screen, points in zip(screen_runs, surface_runs)]


def sizes(lengths):
    return "/".join(f"{length:g}" for length in sorted(set(lengths))) if lengths else "?"


def main():
    area_path, background_hex, expected_path = sys.argv[1:4]
    background = bytes.fromhex(background_hex)
    width, height, area = read_ppm(area_path)
    surface_width, surface_height, surface = read_ppm(expected_path)
    drawn = [(x, y) for y in range(height) for x in range(width) if area[y][x] != background]
    if not drawn:
        print(f"FAIL: nothing drawn in the control's {width}x{height} screen pixels")
        return 1
    left, right = min(x for x, _ in drawn), max(x for x, _ in drawn) + 1
    top, bottom = min(y for _, y in drawn), max(y for _, y in drawn) + 1
    picture = [row[left:right] for row in area[top:bottom]]
    columns = [tuple(row[x] for row in picture) for x in range(right - left)]

    # A run of equal screen columns shows a run of equal grid columns (most
    # runs are one grid column; the white beyond the grid is one run): each
    # run's length over its grid columns is how wide each of them is.
    surface_columns = [tuple(row[x] for row in surface) for x in range(surface_width)]
    wide = per_point(runs(columns), runs(surface_columns))
    high = per_point(runs(picture), runs(surface))
    colours = {pixel for row in picture for pixel in row}
    own_colours = {pixel for row in surface for pixel in row}
    scale = (right - left) // surface_width

    print(f"{right - left}x{bottom - top} at +{left}+{top} in {width}x{height}: grid columns "
          f"{sizes(wide)} px wide, rows {sizes(high)} px high, "
          f"{len(colours)} colours ({len(own_colours)} in the surface)")
    checks = Checks(show_passes=False)
    check = checks.check
    whole = check(f"grid points of uneven size: columns {sizes(wide)} wide, rows {sizes(high)} high",
                  wide and high and len(set(wide + high)) == 1 and wide[0] == int(wide[0]))
    whole &= check(f"a picture of {right - left}x{bottom - top} screen pixels for a {surface_width}x{surface_height} surface",
                   (right - left, bottom - top) == (scale * surface_width, scale * surface_height) and scale >= 1)
    whole &= check(f"{len(colours - own_colours)} colours that the surface does not have", colours <= own_colours)
    whole &= check(f"not centred: {left} and {width - right} pixels beside it, {top} and {height - bottom} above and below",
                   abs(left - (width - right)) <= 1 and abs(top - (height - bottom)) <= 1)
    if whole:
        check("the picture differs from the surface",
              all(picture[y][x] == surface[y // scale][x // scale]
                  for y in range(bottom - top) for x in range(right - left)))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
