#!/usr/bin/env python3
"""Draws the demo game's pictures (demo/*.png) and those of the sprite test
game (tests/games/*.png) from simple shapes; nothing is read from disk. Run it from the repository root after changing a picture:

    python3 tools/demo_art/make_demo_art.py

walker.png: a 4-frame strip (32 x 32 frames) of a little walker whose legs
and arms swing; grass.png: a 64 x 64 tile of grass with a few flowers;
tree.png: a 48 x 64 tree, transparent around it; floor.png: a tile set of
three 32 x 32 tiles side by side (an unused blank, a sandy path, a stepping
stone on sand) for the play room's tile-map floor. For tests/games/sprites.game:
ring.png, a 32 x 32 ring (solid from 10 to 15 pixels off its centre, clear
inside and out); dot.png, a solid 4 x 4 square.
"""
import math
import os
import struct
import zlib


def png(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); returns the PNG file bytes."""
    rows = []
    for y in range(height):
        raw = bytearray([0])
        for x in range(width):
            raw.extend(pixel(x, y))
        rows.append(bytes(raw))
    body = zlib.compress(b''.join(rows), 9)

    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', body) + chunk(b'IEND', b'')


CLEAR = (0, 0, 0, 0)
SKIN = (236, 190, 150, 255)
SHIRT = (60, 110, 220, 255)
TROUSERS = (50, 50, 70, 255)
HAIR = (90, 50, 20, 255)
SHOE = (30, 20, 10, 255)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy or 1)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def walker(frame):
    swing = [-1.0, 0.0, 1.0, 0.0][frame] * 5.0
    hip = (16.0, 20.0)
    shoulder = (16.0, 12.0)

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        # legs: from the hip to the feet, swinging opposite ways
        for side in (1, -1):
            fx, fy = 16.0 + side * swing, 30.0
            if segment_distance(px, py, hip[0], hip[1], fx, fy) < 1.8:
                return SHOE if py > 28.5 else TROUSERS
        if 11.0 <= py <= 21.0 and abs(px - 16.0) <= 4.0:
            return SHIRT
        for side in (1, -1):
            hx, hy = 16.0 - side * swing * 0.8, 19.0
            if segment_distance(px, py, shoulder[0], shoulder[1], hx, hy) < 1.4:
                return SKIN
        d = math.hypot(px - 16.0, py - 7.0)
        if d < 4.5:
            return HAIR if py < 5.0 else SKIN
        return CLEAR

    return pixel


def strip(frames, width, height, make):
    pixels = [make(f) for f in range(frames)]
    return png(width * frames, height, lambda x, y: pixels[x // width](x % width, y))


def grass(x, y):
    # Stable noise from the position: blades of two greens, a few flowers.
    h = (x * 73856093 ^ y * 19349663) & 0xFFFF
    if (x % 16 == 7 and y % 16 == 9) or (x % 16 == 8 and y % 16 == 8):
        return (250, 230, 90, 255)
    shade = 24 if h % 5 == 0 else 0
    return (40 + shade, 130 + shade, 50, 255)


def tree(x, y):
    px, py = x + 0.5, y + 0.5
    if abs(px - 24.0) < 3.5 and 40.0 < py < 64.0:
        return (110, 70, 30, 255)
    if math.hypot(px - 24.0, py - 24.0) < 20.0:
        light = 30 if (px - 24.0) + (py - 24.0) < -8 else 0
        return (30 + light, 100 + light, 40, 255)
    return CLEAR


def floor(x, y):
    tile, tx, ty = x // 32, x % 32 + 0.5, y % 32 + 0.5
    if tile == 0:
        return CLEAR
    h = (x * 2654435761 ^ y * 40503) & 0xFFFF
    sand = (196 + (h % 3) * 6, 170 + (h % 3) * 5, 120, 255)
    if tile == 2 and math.hypot(tx - 16.0, ty - 16.0) < 11.0:
        light = 20 if tx + ty < 26 else 0
        return (120 + light, 120 + light, 125 + light, 255)
    if h % 23 == 0:
        return (150, 130, 100, 255)
    return sand


def ring(x, y):
    d = math.hypot(x + 0.5 - 16.0, y + 0.5 - 16.0)
    return (200, 60, 40, 255) if 10.0 <= d < 15.0 else CLEAR


def main():
    out = os.path.join(os.path.dirname(__file__), '..', '..', 'demo')
    with open(os.path.join(out, 'walker.png'), 'wb') as f:
        f.write(strip(4, 32, 32, walker))
    with open(os.path.join(out, 'grass.png'), 'wb') as f:
        f.write(png(64, 64, grass))
    with open(os.path.join(out, 'tree.png'), 'wb') as f:
        f.write(png(48, 64, tree))
    with open(os.path.join(out, 'floor.png'), 'wb') as f:
        f.write(png(96, 32, floor))
    tests = os.path.join(os.path.dirname(__file__), '..', '..', 'tests', 'games')
    with open(os.path.join(tests, 'ring.png'), 'wb') as f:
        f.write(png(32, 32, ring))
    with open(os.path.join(tests, 'dot.png'), 'wb') as f:
        f.write(png(4, 4, lambda x, y: (250, 250, 250, 255)))


if __name__ == '__main__':
    main()
