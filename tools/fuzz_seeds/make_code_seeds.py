#!/usr/bin/env python3
# Writes the seeds of fuzz_code: games of tests/games built by gamebuild, and
# for each code entry one seed of its function names and its code, with each
# call's operand the position of its function among the names.
# usage: make_code_seeds.py GAMEBUILD OUTDIR
import os, struct, subprocess, sys, tempfile

GAMES = ["maths", "arrays", "strings", "instances", "events", "data_structures", "std_objects", "variables", "timelines", "json"]

def chunks(image):
    pos, found = 8, {}
    while pos + 8 <= len(image):
        tag = image[pos:pos + 4].decode("latin1")
        length = struct.unpack_from("<I", image, pos + 4)[0]
        found[tag] = (pos + 8, length)
        pos += 8 + length
    return found

def text(image, offset):
    return image[offset:image.index(b"\0", offset)]

def seeds_of(image):
    c = chunks(image)
    # every call place (the operand's file offset) with its function name
    names_at = {}
    body, _ = c["FUNC"]
    count = struct.unpack_from("<I", image, body)[0]
    for r in range(count):
        name_off, occurrences, place = struct.unpack_from("<IiI", image, body + 4 + 12 * r)
        for _ in range(occurrences):
            names_at[place] = text(image, name_off)
            place += struct.unpack_from("<i", image, place)[0]
    body, _ = c["CODE"]
    count = struct.unpack_from("<I", image, body)[0]
    for i in range(count):
        entry = struct.unpack_from("<I", image, body + 4 + 4 * i)[0]
        _, length, _, _, rel, start = struct.unpack_from("<IIHHiI", image, entry)
        if start != 0 or length == 0:
            continue
        code_at = entry + 12 + rel
        code = bytearray(image[code_at:code_at + length])
        names = []
        for place, name in names_at.items():
            if code_at <= place < code_at + length:
                if name not in names:
                    names.append(name)
                struct.pack_into("<I", code, place - code_at, names.index(name))
        yield bytes([len(names)]) + b"".join(n + b"\0" for n in names) + bytes(code)

def main():
    gamebuild, out = sys.argv[1], sys.argv[2]
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for game in GAMES:
            source = os.path.join(top, "tests", "games", game + ".game")
            if not os.path.exists(source):
                continue
            image_path = os.path.join(tmp, game + ".win")
            subprocess.run([gamebuild, source, "-o", image_path], check=True)
            image = open(image_path, "rb").read()
            for n, seed in enumerate(seeds_of(image)):
                with open(os.path.join(out, "%s_%d" % (game, n)), "wb") as f:
                    f.write(seed)

main()
