#!/usr/bin/env python3
"""Prints the pixel rows of the style's drawn images (circles, slider handles, round buttons).

The rows in style/ZORQCineStyleImages.h were made with this script; run it to redraw them.
"""

N = 13
outline = {(x, 0) for x in range(4, 9)} | {(x, 12) for x in range(4, 9)}
outline |= {(x, y) for y in (1, 11) for x in (2, 3, 9, 10)}
outline |= {(x, y) for y in (2, 3, 9, 10) for x in (1, 11)}
outline |= {(x, y) for y in range(4, 9) for x in (0, 12)}
outer = {(3, 0), (9, 0), (0, 3), (12, 3), (0, 9), (12, 9), (3, 12), (9, 12)}
inner = {(4, 1), (8, 1), (2, 2), (10, 2), (1, 4), (11, 4), (1, 8), (11, 8), (2, 10), (10, 10), (4, 11), (8, 11)}


def interior(x, y):
    row = [px for (px, py) in outline if py == y]
    return (x, y) not in outline and row and min(row) < x < max(row)


def grid(w, h, f):
    return ['"' + "".join(f(x, y) for x in range(w)) + '"' for y in range(h)]


def near_outline(x, y):
    return any((x + dx, y + dy) in outline for dx in (-1, 0, 1) for dy in (-1, 0, 1))


def circle(x, y):
    if (x, y) in outline:
        return "X"
    if (x, y) in outer:
        return "o"
    if (x, y) in inner:
        return "*"
    return "-" if interior(x, y) else "."


def radio_outline(x, y):
    return "X" if (x, y) in outline else "."


def focus_ring(x, y):  # 11 x 11, drawn at (1, 1) of the 13 x 13 circle
    cx, cy = x + 1, y + 1
    if not interior(cx, cy):
        return " "
    if (cx, cy) in inner:
        return "."
    if near_outline(cx, cy):
        return "+"
    if any(near_outline(cx + dx, cy + dy) and interior(cx + dx, cy + dy)
           for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
        return "@"
    return " "


def dot(x, y):
    d = {3: (5, 7), 4: (4, 8), 5: (3, 9), 6: (3, 9), 7: (3, 9), 8: (4, 8), 9: (5, 7)}
    inside = lambda px, py: py in d and d[py][0] <= px <= d[py][1]
    if not inside(x, y):
        return "."
    edge = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
    return "g" if edge else "*"


HANDLE_DOWN = [
    "$+++++++++$",
    "+@@@@@@@@@+",
    "+@        +",
    "+@  $$$   +",
    "+@        +",
    "+@  $$$   +",
    "+@        +",
    "+@        +",
    "+@        +",
    "+@        +",
    "+@        +",
    " +@      + ",
    "  +@    +  ",
    "   +@  +   ",
    "    +++    ",
]


def transpose(rows):
    return ["".join(rows[y][x] for y in range(len(rows))) for x in range(len(rows[0]))]


def round_button(rounded):
    """16 x 16 outline; rounded is a set of 'left', 'right', 'top', 'bottom' sides whose corners are round."""
    rows = []
    for y in range(16):
        row = ""
        for x in range(16):
            corner = None
            for cx, cy in ((0, 0), (15, 0), (0, 15), (15, 15)):
                sides = {"left" if cx == 0 else "right", "top" if cy == 0 else "bottom"}
                if sides & rounded and abs(x - cx) <= 1 and abs(y - cy) <= 1:
                    corner = {0: " ", 1: "."}.get(abs(x - cx) + abs(y - cy), "+")
            if corner is not None:
                row += corner
            elif x in (0, 15) or y in (0, 15):
                row += "+"
            elif x == 1 and (y, x) != (0, 0) or y == 1:
                row += "#"
            elif x == 14 or y == 14:
                row += "<"
            else:
                row += " "
        rows.append(row)
    return ['"' + r + '"' for r in rows]


def show(name, rows):
    print(name)
    print(",\n".join(rows))


show("circleOutline", grid(N, N, circle))
show("radioOutline", grid(N, N, radio_outline))
show("radioOuterDots", grid(N, N, lambda x, y: "o" if (x, y) in outer else "."))
show("radioInnerDots", grid(N, N, lambda x, y: "o" if (x, y) in inner else "."))
show("radioFocusRing", grid(11, 11, focus_ring))
show("radioDot", grid(N, N, dot))
show("sliderHandleDown", ['"' + r + '"' for r in HANDLE_DOWN])
show("sliderHandleUp", ['"' + r + '"' for r in reversed(HANDLE_DOWN)])
right = transpose(HANDLE_DOWN)
show("sliderHandleRight", ['"' + r + '"' for r in right])
show("sliderHandleLeft", ['"' + r[::-1] + '"' for r in right])
for side in ("left", "right", "top", "bottom"):
    show("buttonRound" + side, round_button({side}))
