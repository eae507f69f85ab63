#!/usr/bin/env python3
# Writes the seeds of fuzz_chunk_bodies: chunks.game built by gamebuild, then
# for each chunk the target reads, one seed of the selector byte, the body's
# offset and the whole image.
# usage: make_chunk_seeds.py GAMEBUILD OUTDIR
import os, struct, subprocess, sys, tempfile

READERS = ["SPRT", "FONT", "ROOM", "PATH", "TAGS", "BGND"]  # fuzz_chunk_bodies' order

def main():
    gamebuild, out = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(os.path.dirname(here))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "chunks.game")
        with open(os.path.join(here, "chunks.game")) as f:
            text = f.read()
        with open(source, "w") as f:
            f.write(text)
        for picture in ("ring.png", "dot.png"):
            with open(os.path.join(top, "tests", "games", picture), "rb") as src, open(os.path.join(tmp, picture), "wb") as dst:
                dst.write(src.read())
        image_path = os.path.join(tmp, "data.win")
        subprocess.run([gamebuild, source, "-o", image_path], check=True)
        image = open(image_path, "rb").read()
    os.makedirs(out, exist_ok=True)
    pos = 8
    while pos + 8 <= len(image):
        tag = image[pos:pos + 4].decode("latin1")
        length = struct.unpack("<I", image[pos + 4:pos + 8])[0]
        if tag in READERS and length:
            with open(os.path.join(out, tag.lower()), "wb") as f:
                f.write(bytes([READERS.index(tag)]) + struct.pack("<I", pos + 8) + image)
        pos += 8 + length

main()
