#!/usr/bin/env python3
"""Writes the small skeleton rig of the skeleton tests and the skeleton test
game: tests/games/rig.json (a JSON skeleton), tests/games/rig.atlas (its
text atlas) and tests/games/rig.png (the atlas page). Run it from the
repository root after changing the rig:

    python3 tools/skeleton_rig/make_rig.py

The page is 64 x 32: a red 32 x 32 "body" at (0, 0), a green 16 x 8 "arm"
at (32, 0) and a blue 16 x 16 "head" at (48, 0). Bones (y up in the file):
root at the origin, body 20 above it, arm 16 right of the body. Slots:
body (a region), arm (a region 8 along its bone), head (a mesh square
on the body from 20 to 36 up) and box (a bounding box 32 wide and 40 high
standing on the root). Skins: default, and alt, whose arm shows the head's
picture. Animations, two seconds each: wave turns the arm up to 90 degrees
at one second and back, firing "step" at 0.5 and "clap" at 1.5; walk moves
the body 10 right at one second and back, firing "foot" at 1.
"""
import json
import os
import struct
import zlib


def png(width, height, pixel):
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


def page_pixel(x, y):
    if x < 32:
        return (255, 0, 0, 255)
    if x < 48 and y < 8:
        return (0, 255, 0, 255)
    if x >= 48 and y < 16:
        return (0, 0, 255, 255)
    return (0, 0, 0, 0)


ATLAS = """
rig.png
size: 64,32
format: RGBA8888
filter: Nearest,Nearest
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
arm
  rotate: false
  xy: 32, 0
  size: 16, 8
  orig: 16, 8
  offset: 0, 0
  index: -1
head
  rotate: false
  xy: 48, 0
  size: 16, 16
  orig: 16, 16
  offset: 0, 0
  index: -1
"""

SKELETON = {
    "skeleton": {"spine": "3.7.94", "width": 48, "height": 56},
    "bones": [
        {"name": "root"},
        {"name": "body", "parent": "root", "y": 20},
        {"name": "arm", "parent": "body", "x": 16, "length": 20},
    ],
    "slots": [
        {"name": "box", "bone": "root", "attachment": "hitbox"},
        {"name": "body", "bone": "body", "attachment": "body"},
        {"name": "arm", "bone": "arm", "attachment": "arm"},
        {"name": "head", "bone": "body", "attachment": "head"},
    ],
    "skins": {
        "default": {
            "box": {"hitbox": {"type": "boundingbox", "vertexCount": 4,
                               "vertices": [-16, 0, 16, 0, 16, 40, -16, 40]}},
            "body": {"body": {"width": 32, "height": 32}},
            "arm": {"arm": {"x": 8, "width": 16, "height": 8}},
            "head": {"head": {"type": "mesh", "uvs": [0, 1, 1, 1, 1, 0, 0, 0],
                              "triangles": [0, 1, 2, 2, 3, 0],
                              "vertices": [-8, 20, 8, 20, 8, 36, -8, 36], "hull": 4}},
        },
        "alt": {
            "arm": {"arm": {"path": "head", "x": 8, "width": 16, "height": 16}},
        },
    },
    "events": {"step": {"int": 1}, "clap": {"string": "hi"}, "foot": {}},
    "animations": {
        "wave": {
            "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90},
                                         {"time": 2, "angle": 0}]}},
            "events": [{"time": 0.5, "name": "step"}, {"time": 1.5, "name": "clap"}],
        },
        "walk": {
            "bones": {"body": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 10, "y": 0},
                                             {"time": 2, "x": 0, "y": 0}]}},
            "events": [{"time": 1, "name": "foot", "string": "left"}],
        },
    },
}


def main():
    out = os.path.join('tests', 'games')
    with open(os.path.join(out, 'rig.png'), 'wb') as f:
        f.write(png(64, 32, page_pixel))
    with open(os.path.join(out, 'rig.atlas'), 'w') as f:
        f.write(ATLAS)
    with open(os.path.join(out, 'rig.json'), 'w') as f:
        json.dump(SKELETON, f, indent=1)
        f.write('\n')


if __name__ == '__main__':
    main()
