#!/usr/bin/env python3
"""Draws the Trawlex logo and window icon with Python's standard library only.

Writes src/gui/logo.cpp (a 100 x 30 PNG as Base64 text),
resources/app_icon.ico (16, 32 and 48 px images) and the desktop icon of the
installed program in the hicolor theme layout under data/icons/ (PNG images
of the usual sizes and a scalable SVG of the same strokes). The picture: a
magnifying glass whose lens holds a net (a trawl), followed by the word
"Trawlex" drawn from strokes. Run from anywhere: python3 scripts/make_logo.py
"""

import base64
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ACCENT = (0x25, 0x63, 0xEB)
NET = (0x93, 0xC5, 0xFD)
TEXT = (0x1E, 0x29, 0x3B)

SUB = 4  # supersampling per axis


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    den = dx * dx + dy * dy
    t = 0.0 if den == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / den))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def polyline_segments(points):
    return [(points[i], points[i + 1]) for i in range(len(points) - 1)]


def ellipse_points(cx, cy, rx, ry, a0, a1, n=24):
    return [(cx + rx * math.cos(a0 + (a1 - a0) * i / n), cy + ry * math.sin(a0 + (a1 - a0) * i / n))
            for i in range(n + 1)]


# Glyphs in units of the x-height, origin at the left end of the baseline, y up.
def glyphs():
    up = math.pi / 2
    g = {}
    g["T"] = (1.0, [[(0, 1.45), (1.0, 1.45)], [(0.5, 1.45), (0.5, 0)]])
    g["r"] = (0.62, [[(0, 0), (0, 1.0)], [(0, 0.55), (0.12, 0.82), (0.32, 0.98), (0.62, 1.0)]])
    g["a"] = (0.86, [ellipse_points(0.42, 0.5, 0.42, 0.5, 0, 2 * math.pi, 32), [(0.86, 1.0), (0.86, 0)]])
    g["w"] = (1.1, [[(0, 1), (0.26, 0), (0.55, 0.85), (0.84, 0), (1.1, 1)]])
    g["l"] = (0.0, [[(0, 1.5), (0, 0)]])
    g["e"] = (0.88, [[(0.02, 0.5), (0.88, 0.5)],
                     ellipse_points(0.45, 0.5, 0.44, 0.5, 0, 2 * math.pi - 0.75, 32)])
    g["x"] = (0.8, [[(0, 1), (0.8, 0)], [(0, 0), (0.8, 1)]])
    del up
    return g


def text_shapes(word, x0, baseline, unit, gap, width):
    g = glyphs()
    segs = []
    x = x0
    for ch in word:
        w, lines = g[ch]
        for line in lines:
            pts = [(x + px * unit, baseline - py * unit) for px, py in line]
            segs += polyline_segments(pts)
        x += w * unit + gap
    return ("segments", segs, width / 2.0, TEXT)


def mark_shapes(ox, oy, s, with_net=True):
    """The magnifier in a 26 x 26 box at (ox, oy), scaled by s."""
    cx, cy, r = ox + 11 * s, oy + 11 * s, 7.5 * s
    shapes = []
    if with_net:
        net = []
        step = 3.0 * s
        k = -3
        while k <= 3:
            d = k * step
            # Diagonal lines of the net, clipped to the lens.
            for sign in (1, -1):
                half = math.sqrt(max(0.0, (r - 1.2 * s) ** 2 - (d * d) / 2.0))
                ux, uy = 1 / math.sqrt(2), sign / math.sqrt(2)
                nx, ny = -uy, ux
                mx, my = cx + nx * d, cy + ny * d
                net.append(((mx - ux * half, my - uy * half), (mx + ux * half, my + uy * half)))
            k += 1
        shapes.append(("segments", net, 0.55 * s, NET))
    shapes.append(("ring", (cx, cy, r), 1.35 * s, ACCENT))
    hx, hy = cx + r * math.cos(math.pi / 4), cy + r * math.sin(math.pi / 4)
    shapes.append(("segments", [((hx + 1.2 * s, hy + 1.2 * s), (ox + 23.5 * s, oy + 23.5 * s))], 1.9 * s, ACCENT))
    return shapes


def inside(shape, x, y):
    kind, geo, half, _ = shape
    if kind == "ring":
        cx, cy, r = geo
        return abs(math.hypot(x - cx, y - cy) - r) <= half
    for (a, b) in geo:
        if seg_dist(x, y, a[0], a[1], b[0], b[1]) <= half:
            return True
    return False


def bbox(shape):
    kind, geo, half, _ = shape
    if kind == "ring":
        cx, cy, r = geo
        return (cx - r - half, cy - r - half, cx + r + half, cy + r + half)
    xs = [p[0] for s in geo for p in s]
    ys = [p[1] for s in geo for p in s]
    return (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)


def render(w, h, shapes):
    boxes = [bbox(s) for s in shapes]
    pixels = []
    for py in range(h):
        row = []
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for shape, (x0, y0, x1, y1) in zip(shapes, boxes):
                        if x0 <= x <= x1 and y0 <= y <= y1 and inside(shape, x, y):
                            colour = shape[3]  # later shapes paint over earlier ones
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            n = SUB * SUB
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                            round(a * 255)))
        pixels.append(row)
    return pixels


def png_bytes(pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """images: list of square pixel arrays; each stored as a 32-bit DIB."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for pixels in images:
        size = len(pixels)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
        mask_row = ((size + 31) // 32) * 4
        mask = b"\x00" * (mask_row * size)
        blob = header + xor + mask
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


APP_ID = "io.github.trawlex.Trawlex"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def svg_text(shapes, size):
    """The shapes as SVG strokes: round caps match render()'s distance test."""
    def hexc(c):
        return "#%02x%02x%02x" % c

    def num(v):
        return ("%.3f" % v).rstrip("0").rstrip(".")

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (size, size, size, size)]
    for kind, geo, half, colour in shapes:
        if kind == "ring":
            cx, cy, r = geo
            out.append('  <circle cx="%s" cy="%s" r="%s" fill="none" stroke="%s" stroke-width="%s"/>'
                       % (num(cx), num(cy), num(r), hexc(colour), num(2 * half)))
        else:
            d = " ".join("M%s %sL%s %s" % (num(a[0]), num(a[1]), num(b[0]), num(b[1])) for a, b in geo)
            out.append('  <path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round"/>'
                       % (d, hexc(colour), num(2 * half)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def without_points(shapes):
    """Drops the net's zero-length strokes: at the sizes of a desktop icon
    their round caps show as dots outside the lens."""
    out = []
    for kind, geo, half, colour in shapes:
        if kind == "segments":
            geo = [(a, b) for a, b in geo if math.hypot(b[0] - a[0], b[1] - a[1]) > 1e-9]
        out.append((kind, geo, half, colour))
    return out


def write_desktop_icons():
    base = os.path.join(ROOT, "data", "icons", "hicolor")
    for size in ICON_SIZES:
        folder = os.path.join(base, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        shapes = without_points(mark_shapes(0, 0, size / 26.0, with_net=size >= 32))
        with open(os.path.join(folder, APP_ID + ".png"), "wb") as f:
            f.write(png_bytes(render(size, size, shapes)))
    folder = os.path.join(base, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w", encoding="ascii") as f:
        f.write(svg_text(without_points(mark_shapes(0, 0, 1.0)), 26))


def main():
    logo_shapes = mark_shapes(2, 2, 1.0) + [text_shapes("Trawlex", 31, 21.5, 9.3, 2.6, 2.1)]
    logo = png_bytes(render(100, 30, logo_shapes))
    b64 = base64.b64encode(logo).decode("ascii")
    lines = [b64[i:i + 96] for i in range(0, len(b64), 96)]
    cpp = ["// Generated by scripts/make_logo.py; edit the script, not this file.",
           '#include "gui/logo.h"', "",
           "namespace trawlex::gui {", "",
           "const char* const APP_LOGO_PNG_BASE64 ="]
    cpp += ['    "%s"' % line for line in lines]
    cpp[-1] += ";"
    cpp += ["", "}  // namespace trawlex::gui"]
    with open(os.path.join(ROOT, "src", "gui", "logo.cpp"), "w", encoding="ascii") as f:
        f.write("\n".join(cpp) + "\n")

    icons = []
    for size in (16, 32, 48):
        s = size / 26.0
        icons.append(render(size, size, mark_shapes(0, 0, s, with_net=size >= 32)))
    with open(os.path.join(ROOT, "resources", "app_icon.ico"), "wb") as f:
        f.write(ico_bytes(icons))

    write_desktop_icons()


if __name__ == "__main__":
    main()
