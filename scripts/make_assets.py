#!/usr/bin/env python3
"""Draws the start-page picture (src/start.png) and the window icon (src/icons/kalvento.ico).

Uses ImageMagick's convert (/usr/bin/convert) with DejaVu fonts; run it again after a change:
    python3 scripts/make_assets.py
"""
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CONVERT = "/usr/bin/convert"
FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")
SANS = FONT_DIR / "DejaVuSans.ttf"
SANS_BOLD = FONT_DIR / "DejaVuSans-Bold.ttf"
MONO = FONT_DIR / "DejaVuSansMono.ttf"

BLUE = "#1565C0"
BLUE_LIGHT = "#42A5F5"
TEAL = "#00897B"
ORANGE = "#F57C00"
INK = "#263238"
GREY = "#90A4AE"


def run(*args):
    subprocess.run([CONVERT, *map(str, args)], check=True)


def draw(size, background, mvg, out):
    """Renders MVG drawing commands onto a canvas of the given size."""
    run("-size", f"{size[0]}x{size[1]}", background, "-draw", mvg, out)


def curve(p0, p1, p2, p3, steps=40):
    """A cubic Bézier as short line pieces (ImageMagick 6 closes stroked open paths)."""
    points = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        points.append(tuple(u ** 3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t ** 3 * d
                            for a, b, c, d in zip(p0, p1, p2, p3)))
    return "".join(f"  line {x0:.1f},{y0:.1f} {x1:.1f},{y1:.1f}\n"
                   for (x0, y0), (x1, y1) in zip(points, points[1:]))


def cylinder(cx, top, width, height, fill, band, outline):
    """A database cylinder: body, bottom and top ellipse, two bands."""
    rx, ry = width / 2, width / 8
    bottom = top + height
    third = height / 3
    return f"""
push graphic-context
  stroke '{outline}' stroke-width 4 fill '{fill}'
  ellipse {cx},{bottom} {rx},{ry} 0,180
  rectangle {cx - rx},{top} {cx + rx},{bottom}
  stroke none
  rectangle {cx - rx + 2},{top} {cx + rx - 2},{bottom}
  stroke '{band}' stroke-width 5 fill none
  ellipse {cx},{top + third} {rx - 2},{ry} 10,170
  ellipse {cx},{top + 2 * third} {rx - 2},{ry} 10,170
  stroke '{outline}' stroke-width 4 fill '{fill}'
  ellipse {cx},{top} {rx},{ry} 0,360
pop graphic-context
"""


def table_box(x, y, title, rows, header, key_rows=(0,), fk_rows=()):
    """A table as the schema diagram shows it: coloured title bar and one line per column."""
    w, line = 240, 34
    h = 46 + line * len(rows) + 10
    parts = [f"""
push graphic-context
  fill '#00000022' stroke none
  roundrectangle {x + 6},{y + 8} {x + w + 6},{y + h + 8} 14,14
  fill '#FFFFFF' stroke '{header}' stroke-width 3
  roundrectangle {x},{y} {x + w},{y + h} 14,14
  fill '{header}' stroke none
  roundrectangle {x},{y} {x + w},{y + 46} 14,14
  rectangle {x},{y + 30} {x + w},{y + 46}
  fill '#FFFFFF' font '{SANS_BOLD}' font-size 22
  text {x + 16},{y + 32} '{title}'
pop graphic-context
"""]
    for i, name in enumerate(rows):
        ty = y + 46 + line * i + 25
        colour = INK
        parts.append("push graphic-context\n")
        if i in key_rows:
            # a small key: ring and shaft
            parts.append(f"  stroke '{ORANGE}' stroke-width 3 fill none\n"
                         f"  circle {x + 24},{ty - 7} {x + 24},{ty - 1}\n"
                         f"  line {x + 30},{ty - 7} {x + 42},{ty - 7}\n"
                         f"  line {x + 39},{ty - 7} {x + 39},{ty - 2}\n")
        elif i in fk_rows:
            parts.append(f"  stroke '{TEAL}' stroke-width 3 fill none\n"
                         f"  line {x + 16},{ty - 7} {x + 38},{ty - 7}\n"
                         f"  line {x + 32},{ty - 12} {x + 38},{ty - 7}\n"
                         f"  line {x + 32},{ty - 2} {x + 38},{ty - 7}\n")
        parts.append(f"  stroke none fill '{colour}' font '{SANS}' font-size 19\n"
                     f"  text {x + 52},{ty} '{name}'\n")
        if i < len(rows) - 1:
            parts.append(f"  stroke '#ECEFF1' stroke-width 2\n"
                         f"  line {x + 12},{ty + 9} {x + w - 12},{ty + 9}\n")
        parts.append("pop graphic-context\n")
    return "".join(parts), (x, y, w, h)


def start_picture():
    w, h = 960, 720
    kunde, k = table_box(70, 250, "Kunde", ["KundeID", "Vorname", "Nachname", "Stadt"], BLUE)
    bestellung, b = table_box(380, 120, "Bestellung", ["BestellungID", "KundeID", "Bestelldatum", "Status"],
                              TEAL, fk_rows=(1,))
    position, p = table_box(670, 360, "Bestellposition", ["PositionID", "BestellungID", "ProduktID", "Anzahl"],
                            ORANGE, fk_rows=(1, 2))
    # relation lines from the key of one box to the foreign key of the other
    kx, ky = k[0] + k[2], k[1] + 46 + 17
    bx, by = b[0], b[1] + 46 + 34 + 17
    b2x, b2y = b[0] + b[2], b[1] + 46 + 17
    px, py = p[0], p[1] + 46 + 34 + 17
    relations = f"""
push graphic-context
  stroke '{GREY}' stroke-width 4 stroke-linecap round
{curve((kx, ky), (kx + 70, ky), (bx - 70, by), (bx, by))}{curve((b2x, b2y), (b2x + 90, b2y), (px - 90, py), (px, py))}pop graphic-context
push graphic-context
  stroke none fill '{INK}' font '{SANS_BOLD}' font-size 22
  text {kx + 8},{ky - 10} '1'
  text {bx - 24},{by - 10} 'n'
  text {b2x + 8},{b2y - 10} '1'
  text {px - 24},{py - 10} 'n'
pop graphic-context
"""
    sql = f"""
push graphic-context
  fill '#00000022' stroke none
  roundrectangle 76,578 516,676 14,14
  fill '{INK}' stroke none
  roundrectangle 70,570 510,668 14,14
  font '{MONO}' font-size 22
  fill '#82B1FF' text 92,608 'SELECT'
  fill '#ECEFF1' text 186,608 'Vorname, Stadt'
  fill '#82B1FF' text 92,644 'FROM'
  fill '#ECEFF1' text 160,644 'Kunde;'
  fill '#FFB74D' text 250,644 '▌'
pop graphic-context
"""
    background = f"""
push graphic-context
  fill '#FFFFFF' stroke none
  roundrectangle 0,0 {w - 1},{h - 1} 36,36
pop graphic-context
push graphic-context
  fill '#E3F2FD' stroke none
  circle 800,130 800,20
  fill '#FFF3E0'
  circle 170,130 170,70
  fill '#E0F2F1'
  circle 820,650 820,590
pop graphic-context
"""
    mvg = background + cylinder(800, 70, 150, 150, BLUE_LIGHT, "#FFFFFF", BLUE) + relations + kunde + \
        bestellung + position + sql
    out = ROOT / "src" / "start.png"
    draw((w, h), "xc:none", mvg, out)
    run(out, "-strip", "-define", "png:compression-level=9", out)


def icon():
    size = 256
    mvg = f"""
push graphic-context
  fill '{BLUE}' stroke none
  roundrectangle 8,8 248,248 52,52
  fill '{BLUE_LIGHT}'
  roundrectangle 8,8 248,150 52,52
  rectangle 8,100 248,150
  fill '{BLUE}'
  path 'M 8,150 C 80,120 176,180 248,140 L 248,200 L 8,200 Z'
pop graphic-context
""" + cylinder(128, 62, 140, 132, "#FFFFFF", BLUE_LIGHT, "#E3F2FD") + f"""
push graphic-context
  fill '{ORANGE}' stroke '#FFFFFF' stroke-width 6
  circle 192,192 192,150
  stroke none fill '#FFFFFF' font '{SANS_BOLD}' font-size 52
  text 174,211 'K'
pop graphic-context
"""
    with tempfile.TemporaryDirectory() as tmp:
        big = Path(tmp) / "icon.png"
        draw((size, size), "xc:none", mvg, big)
        sizes = [16, 24, 32, 48, 64, 128, 256]
        layers = []
        for s in sizes:
            layer = Path(tmp) / f"icon_{s}.png"
            run(big, "-resize", f"{s}x{s}", layer)
            layers.append(layer)
        icons = ROOT / "src" / "icons"
        icons.mkdir(exist_ok=True)
        run(*layers, icons / "kalvento.ico")


if __name__ == "__main__":
    start_picture()
    icon()
