#!/usr/bin/python3
"""Loads real media that nobody here made into a running game and compares
what the runner makes of each file with an independent decoder.

The files come from Debian packages installed on the machine (icon themes,
the freedesktop sound theme, TrueType font packages, and whatever GIF and
JPEG files /usr/share holds); `./dev corpus` installs them. They are copied
into a game folder beside the game built from tests/corpus/corpus.game, and
one runner process loads them all:
  images  sprite_add (the frame saved back as a PNG) against Pillow's pixels:
          exact for PNG and GIF, within a small tolerance for JPEG; a few are
          also loaded through background_add (size only)
  sounds  audio_create_stream and audio_sound_length against the sample
          frames oggdec decodes
  fonts   font_add at size 12 (96 dpi), string_width and string_height
          against FreeType's own metrics (freetype-py)
  music   MP3 files made here with lame from the Ogg sounds (resampled to
          48000 Hz, the audio device's rate, so the device gets the decoded
          samples unchanged), played by a second runner process through the
          media player's command strings to SDL's disk audio driver; what
          the device was given against what the mpg123 program decodes from
          the same file, within MUSIC_TOLERANCE, and the player's length
By default a deterministic sample runs: up to --per-kind PNGs of every
colour type, bit depth and interlace found, every GIF and JPEG, every Ogg
file and every font, MUSIC_SAMPLE of the Ogg sounds made into MP3 files.
--full runs every file found.

Prints the figures per kind and every mismatch with its reason; exits 1 on
a mismatch, a refusal of a file the reference reads, or a runner that does
not finish cleanly (a sanitizer finding included)."""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
from array import array

from PIL import Image, ImageChops
import freetype

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Pictures are looked for by name under /usr/share (only names that say
# PNG, GIF or JPEG are opened), then told apart by their first bytes.
IMAGE_ROOTS = ["/usr/share"]
IMAGE_NAMES = re.compile(r"\.(png|gif|jpe?g)$", re.IGNORECASE)
SOUND_ROOTS = ["/usr/share/sounds"]
FONT_ROOTS = ["/usr/share/fonts/truetype"]
FONT_SIZE = 12
FONT_TEXT = "Hamburgefonstiv 0123456789 AVAWAY"
JPEG_TOLERANCE = 12  # largest channel difference allowed between two IDCTs
BACKGROUND_SAMPLE = 24
MUSIC_SAMPLE = 6
MUSIC_TOLERANCE = 1  # largest 16-bit sample difference allowed
# The leak check runs in both runners (a block the runner forgets fails the
# run), with the suppressions the tests' programs use.
LEAK_OPTIONS = "suppressions=%s" % os.path.join(ROOT, "tests", "support", "lsan.supp")


def kind_of(head):
    if head.startswith(b"\x89PNG\r\n\x1a\n"):
        return "png"
    if head.startswith(b"GIF8"):
        return "gif"
    if head.startswith(b"\xff\xd8\xff"):
        return "jpeg"
    if head.startswith(b"OggS"):
        return "ogg"
    if head[:4] in (b"\x00\x01\x00\x00", b"true"):
        return "ttf"
    return None


def walk(roots, names=None):
    seen = set()
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                if names and not names.search(name):
                    continue
                path = os.path.join(folder, name)
                real = os.path.realpath(path)
                if real in seen or not os.path.isfile(real):
                    continue
                seen.add(real)
                yield real


def png_key(head):
    # IHDR: bit depth, colour type and interlace method.
    depth, colour, interlace = head[24], head[25], head[28]
    return (colour, depth, interlace)


def spread(items, n):
    """n items evenly spread over a sorted list (all when it is shorter)."""
    if n <= 0 or len(items) <= n:
        return items
    return [items[(i * len(items)) // n] for i in range(n)]


def hand_laid_gifs(folder):
    """The 11 x 11 GIF89a with a 4-colour table and LZW code size 8, whole and
    without its trailer or block terminator, laid out here byte by byte."""
    def lay(terminator=True, trailer=True):
        b = b"GIF89a" + struct.pack("<HHBBB", 11, 11, 0x81, 0, 0)
        b += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
        b += b"\x2c" + struct.pack("<HHHHB", 0, 0, 11, 11, 0) + b"\x08"
        codes = [256] + [(i % 11 + i // 11) % 4 for i in range(121)] + [257]
        data, bits, held = bytearray(), 0, 0
        for c in codes:
            bits |= c << held
            held += 9
            while held >= 8:
                data.append(bits & 255)
                bits >>= 8
                held -= 8
        if held:
            data.append(bits)
        b += bytes([len(data)]) + bytes(data)
        return b + (b"\x00" if terminator else b"") + (b"\x3b" if trailer else b"")
    paths = []
    for name, data in (("eleven.gif", lay()), ("eleven_no_trailer.gif", lay(trailer=False)),
                       ("eleven_no_terminator.gif", lay(terminator=False, trailer=False))):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def collect(args, work):
    images = {"png": {}, "gif": [], "jpeg": []}
    hashes = set()

    def fresh(path):
        with open(path, "rb") as f:
            digest = hashlib.sha1(f.read()).digest()
        if digest in hashes:
            return False
        hashes.add(digest)
        return True

    for path in walk(IMAGE_ROOTS, IMAGE_NAMES):
        try:
            with open(path, "rb") as f:
                head = f.read(32)
        except OSError:
            continue
        kind = kind_of(head)
        if kind == "png" and len(head) >= 29:
            images["png"].setdefault(png_key(head), []).append(path)
        elif kind in ("gif", "jpeg"):
            images[kind].append(path)
    pngs = []
    for key in sorted(images["png"]):
        group = images["png"][key] if args.full else spread(images["png"][key], args.per_kind * 4)
        chosen = [p for p in group if fresh(p)]
        pngs += chosen if args.full else chosen[: args.per_kind]
    gifs = [p for p in images["gif"] if fresh(p)] + hand_laid_gifs(work)
    jpegs = [p for p in images["jpeg"] if fresh(p)]
    sounds = [p for p in walk(SOUND_ROOTS) if kind_of(open(p, "rb").read(4)) == "ogg"]
    fonts = [p for p in walk(FONT_ROOTS) if p.lower().endswith(".ttf")]
    return {"png": pngs, "gif": gifs, "jpeg": jpegs, "ogg": sounds, "ttf": fonts}


# ---- references ---------------------------------------------------------------


def reference_rgba(path):
    """Pillow's picture as RGBA rows, or None when Pillow cannot read it."""
    try:
        im = Image.open(path)
        im.seek(0)
        im.load()
    except Exception as e:  # noqa: BLE001 - any refusal of the reference
        return None, "Pillow: %s" % e
    if im.mode in ("I", "I;16", "I;16B"):
        # 16-bit grey: Pillow keeps the full values; the 8-bit picture is
        # their high bytes (what any 16-to-8 cut gives).
        grey = im.point(lambda v: v / 256).convert("L")
        trns = im.info.get("transparency")
        rgba = grey.convert("RGBA")
        if trns is not None:
            alpha = im.point(lambda v: 0 if v == trns else 255).convert("L")
            rgba.putalpha(alpha)
        return rgba, None
    return im.convert("RGBA"), None


def without_clear_colours(im):
    """The picture with every fully clear pixel made (0, 0, 0, 0): the colour
    of a pixel nobody sees is nobody's business."""
    out = Image.new("RGBA", im.size)
    out.paste(im, mask=im.getchannel("A").point(lambda v: 255 if v else 0))
    return out


def compare_pixels(ours, ref, tolerance):
    if ours.size != ref.size:
        return "size %dx%d, reference %dx%d" % (ours.size + ref.size)
    a, b = without_clear_colours(ours), without_clear_colours(ref)
    diff = ImageChops.difference(a, b)
    worst = max(high for _, high in diff.getextrema())
    if worst <= tolerance:
        return None
    data = diff.tobytes()
    where = next(i // 4 for i in range(len(data)) if data[i] == worst)
    x, y = where % ours.size[0], where // ours.size[0]
    return "pixel (%d, %d) is %s, reference %s" % (x, y, a.getpixel((x, y)), b.getpixel((x, y)))


def vorbis_frames(path):
    with tempfile.NamedTemporaryFile(suffix=".raw") as raw:
        r = subprocess.run(["oggdec", "-Q", "-R", "-o", raw.name, path], capture_output=True)
        if r.returncode != 0:
            return None, None, "oggdec: %s" % r.stderr.decode(errors="replace").strip()
        size = os.path.getsize(raw.name)
    with open(path, "rb") as f:
        head = f.read(4096)
    at = head.find(b"\x01vorbis")
    if at < 0:
        return None, None, "no Vorbis identification header"
    channels, rate = head[at + 11], struct.unpack("<I", head[at + 12: at + 16])[0]
    return size // (2 * channels), rate, None


def make_mp3(path, out):
    """An MP3 file made by lame from a real Ogg sound; None or the reason."""
    wav = out + ".wav"
    for command in (["oggdec", "-Q", "-o", wav, path], ["lame", "--silent", "--resample", "48", wav, out]):
        r = subprocess.run(command, capture_output=True)
        if r.returncode != 0:
            return "%s: %s" % (command[0], r.stderr.decode(errors="replace").strip())
    os.remove(wav)
    return None


def mpg123_frames(path):
    """What the mpg123 program decodes: frames as (left, right) 16-bit
    pairs (a mono file on both sides, as the device gets it), the rate,
    and None or the reason."""
    with tempfile.NamedTemporaryFile(suffix=".wav") as w:
        r = subprocess.run(["mpg123", "-q", "-w", w.name, path], capture_output=True)
        if r.returncode != 0:
            return None, None, "mpg123: %s" % r.stderr.decode(errors="replace").strip()
        with wave.open(w.name) as f:
            channels, rate, data = f.getnchannels(), f.getframerate(), f.readframes(f.getnframes())
    samples = array("h", data)
    if channels == 1:
        return [(v, v) for v in samples], rate, None
    return list(zip(samples[0::2], samples[1::2])), rate, None


def first_sound(frames, start=0):
    return next((i for i in range(start, len(frames)) if frames[i] != (0, 0)), None)


def freetype_metrics(path):
    face = freetype.Face(path)
    face.set_char_size(0, FONT_SIZE * 64, 96, 96)
    face.select_charmap(freetype.FT_ENCODING_UNICODE)
    ceil = lambda v: (v + 63) >> 6  # noqa: E731
    width = 0
    for ch in FONT_TEXT:
        if ch == " ":
            face.load_char(" ", freetype.FT_LOAD_DEFAULT)
        else:
            index = face.get_char_index(ch)
            # A character the character map lacks has no glyph in the font's
            # table and takes no room (FreeType would measure its missing-glyph
            # box): a fallback font such as DroidSansFallbackFull maps no Latin
            # letters at all.
            if index == 0:
                continue
            face.load_glyph(index, freetype.FT_LOAD_DEFAULT)
        width += ceil(face.glyph.metrics.horiAdvance)
    return width, ceil(face.size.height)


# ---- the run ------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"), help="build folder with bin/runner")
    parser.add_argument("--full", action="store_true", help="every file found, not a sample")
    parser.add_argument("--per-kind", type=int, default=12, help="PNGs per colour type, depth and interlace")
    parser.add_argument("--work", help="working folder (default: a temporary one, removed after)")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="corvantis-corpus-")
    try:
        return run(args, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


def run(args, work):
    game = os.path.join(work, "game")
    save = os.path.join(work, "save")
    shutil.rmtree(game, ignore_errors=True)
    shutil.rmtree(save, ignore_errors=True)
    os.makedirs(game)
    files = collect(args, work)

    names = {}
    lines = []
    for kind, letter in (("png", "i"), ("gif", "i"), ("jpeg", "i"), ("ogg", "s"), ("ttf", "f")):
        for path in files[kind]:
            name = "%05d" % len(names)
            names[name] = (kind, path)
            shutil.copyfile(path, os.path.join(game, name))
            lines.append("%s %s" % (letter, name))
    # The first few images of each kind through background_add as well.
    taken = {}
    for name, (kind, _) in names.items():
        if kind in ("png", "gif", "jpeg") and taken.get(kind, 0) < BACKGROUND_SAMPLE // 3:
            taken[kind] = taken.get(kind, 0) + 1
            lines.append("b %s" % name)
    with open(os.path.join(game, "corpus.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")

    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    data = os.path.join(game, "data.win")
    subprocess.run([os.path.join(bin_dir, "gamebuild"), os.path.join(ROOT, "tests", "corpus", "corpus.game"), "-o", data],
                   check=True)
    env = dict(os.environ)
    env.update(XDG_DATA_HOME=save, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    env.setdefault("ASAN_OPTIONS", "strict_string_checks=1:check_initialization_order=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    env["LSAN_OPTIONS"] = ":".join(o for o in (env.get("LSAN_OPTIONS"), LEAK_OPTIONS) if o)
    log_path = os.path.join(work, "runner.log")
    with open(log_path, "wb") as log:
        r = subprocess.run([os.path.join(bin_dir, "runner"), "-game", data, "-headless"], cwd=game, env=env,
                           stdout=log, stderr=subprocess.STDOUT, timeout=3600)
    with open(log_path, "rb") as f:
        output = f.read().decode(errors="replace")

    problems = []
    if r.returncode != 0 or "[corpus] done" not in output:
        problems.append("the runner ended with code %d before finishing (log: %s)" % (r.returncode, log_path))
    for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
        if marker in output:
            problems.append("sanitizer finding: %s (log: %s)" % (marker, log_path))

    results = {}
    refusals = {}
    console = output.splitlines()
    for i, line in enumerate(console):
        m = re.match(r"\[corpus\] (image|background|sound|font) (\d{5}) (.*)$", line)
        if m:
            results.setdefault(m.group(2), {})[m.group(1)] = m.group(3).split()
            continue
        m = re.match(r"\[corpus\] refused (\d{5})$", line)
        if m:
            # The runner's own line naming the file comes just before.
            why = next((l for l in reversed(console[max(0, i - 4):i]) if m.group(1) in l), "no console line named it")
            refusals[m.group(1)] = why

    figures = {k: [0, 0, 0] for k in ("png", "gif", "jpeg", "ogg", "ttf")}  # files, match, reference refuses
    out_dir = os.path.join(save, "Corpus")
    for name, (kind, path) in names.items():
        figures[kind][0] += 1
        got = results.get(name, {})
        fault = None
        if kind in ("png", "gif", "jpeg"):
            ref, ref_error = reference_rgba(path)
            if ref is None:
                figures[kind][2] += 1
                continue
            if name in refusals:
                fault = "refused: %s" % refusals[name]
            elif "image" not in got:
                fault = "no result"
            else:
                with Image.open(os.path.join(out_dir, "out_%s.png" % name)) as im:
                    fault = compare_pixels(im.convert("RGBA"), ref, JPEG_TOLERANCE if kind == "jpeg" else 0)
                if not fault and "background" in got and got["background"] != [str(ref.size[0]), str(ref.size[1])]:
                    fault = "background_add size %s, reference %dx%d" % ("x".join(got["background"]), *ref.size)
        elif kind == "ogg":
            frames, rate, ref_error = vorbis_frames(path)
            if frames is None:
                figures[kind][2] += 1
                continue
            if name in refusals or "sound" not in got:
                fault = "refused: %s" % refusals.get(name, "no result")
            else:
                ours = float(got["sound"][0]) * rate
                if abs(ours - frames) > 1.0:
                    fault = "length %s s (%.1f frames), oggdec decodes %d frames at %d Hz" % (got["sound"][0], ours,
                                                                                            frames, rate)
        else:
            width, height = freetype_metrics(path)
            if name in refusals or "font" not in got:
                fault = "refused: %s" % refusals.get(name, "no result")
            elif got["font"] != [str(width), str(height)]:
                fault = "width and height %s, FreeType %d %d" % (" ".join(got["font"]), width, height)
        if fault:
            problems.append("%s %s (%s): %s" % (kind, name, path, fault))
        else:
            figures[kind][1] += 1

    music_figures, music_problems = run_music(args, work, files["ogg"])
    figures["mp3"] = music_figures
    problems += music_problems

    print("corpus: %s" % ("every file found" if args.full else "sample of up to %d PNGs per colour type, depth and "
                          "interlace" % args.per_kind))
    for kind, (count, match, ref_refuses) in figures.items():
        print("  %-4s %5d files, %5d match the reference, %d the reference cannot read" % (kind, count, match,
                                                                                        ref_refuses))
    for p in problems:
        print("  MISMATCH " + p)
    print("corpus: %s" % ("pass" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


def run_music(args, work, sounds):
    """MP3 files made from the Ogg sounds, played by a second runner to the
    disk audio driver one after another; each one's samples are found in
    what the device was given (from its first sound on) and compared with
    mpg123's decode. Returns the figures and the problems."""
    game = os.path.join(work, "music")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    figures = [0, 0, 0]
    problems = []
    made = []
    for path in (sounds if args.full else spread(sounds, MUSIC_SAMPLE)):
        name = "m%04d" % len(made)
        figures[0] += 1
        why = make_mp3(path, os.path.join(game, name))
        if why:
            figures[2] += 1
            continue
        made.append((name, path))
    if not made:
        return figures, problems
    with open(os.path.join(game, "corpus.txt"), "w") as f:
        f.write("".join("m %s\n" % name for name, _ in made))
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    data = os.path.join(game, "data.win")
    subprocess.run([os.path.join(bin_dir, "gamebuild"), os.path.join(ROOT, "tests", "corpus", "corpus.game"), "-o", data],
                   check=True)
    device = os.path.join(work, "music.raw")
    env = dict(os.environ)
    env.update(XDG_DATA_HOME=os.path.join(work, "music_save"), SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=device)
    env.setdefault("ASAN_OPTIONS", "strict_string_checks=1:check_initialization_order=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    env["LSAN_OPTIONS"] = ":".join(o for o in (env.get("LSAN_OPTIONS"), LEAK_OPTIONS) if o)
    log_path = os.path.join(work, "music.log")
    with open(log_path, "wb") as log:
        # With frames: a headless runner opens no sound device.
        r = subprocess.run([os.path.join(bin_dir, "runner"), "-game", data], cwd=game, env=env,
                           stdout=log, stderr=subprocess.STDOUT, timeout=3600)
    with open(log_path, "rb") as f:
        output = f.read().decode(errors="replace")
    if r.returncode != 0 or "[corpus] done" not in output:
        problems.append("the music runner ended with code %d before finishing (log: %s)" % (r.returncode, log_path))
    for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
        if marker in output:
            problems.append("sanitizer finding in the music run: %s (log: %s)" % (marker, log_path))
    lengths = dict(re.findall(r"^\[corpus\] music (m\d{4}) (\d+)$", output, re.MULTILINE))
    # The device: interleaved stereo 32-bit floats, a 16-bit sample v as v / 32768.
    played = array("f")
    with open(device, "rb") as f:
        played.frombytes(f.read())
    played = [(round(played[i] * 32768), round(played[i + 1] * 32768)) for i in range(0, len(played) - 1, 2)]
    cursor = 0
    for name, path in made:
        ref, rate, why = mpg123_frames(os.path.join(game, name))
        fault = None
        if ref is None:
            figures[2] += 1
            continue
        start = first_sound(ref)
        if name not in lengths:
            fault = "refused, or no result"
        elif abs(int(lengths[name]) - len(ref) * 1000 // rate) > 1:
            fault = "length %s ms, mpg123 decodes %d frames at %d Hz" % (lengths[name], len(ref), rate)
        elif start is not None:
            at = first_sound(played, cursor)
            # The mixing library ends a source on its last frame rather than
            # after it (its own device test shows the same): that frame is
            # not compared.
            want = len(ref) - start - 1
            if at is None:
                fault = "nothing was heard"
            else:
                heard = played[at:at + want]
                worst, where = 0, None
                for i, (ours, theirs) in enumerate(zip(heard, ref[start:])):
                    d = max(abs(ours[0] - theirs[0]), abs(ours[1] - theirs[1]))
                    if d > worst:
                        worst, where = d, i
                if len(heard) < want:
                    fault = "%d of %d frames heard" % (len(heard), want)
                elif worst > MUSIC_TOLERANCE:
                    fault = "frame %d differs by %d from mpg123's decode" % (where + start, worst)
                cursor = at + len(heard)
        if fault:
            problems.append("mp3 %s (made from %s): %s" % (name, path, fault))
        else:
            figures[1] += 1
    return figures, problems


if __name__ == "__main__":
    sys.exit(main())
