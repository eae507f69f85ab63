#!/usr/bin/env python3
"""Makes the sounds of the demo game and the audio test fixtures.

  python3 tools/audio/make_sounds.py

writes
  demo/snd_turn.wav                 a short blip (22050 Hz mono 16-bit)
  demo/mus_tune.ogg                 a looping four-bar tune (Ogg Vorbis)
  tests/audio/fixtures/tone_mono.ogg    1 s of 440 Hz, 22050 Hz mono
  tests/audio/fixtures/tone_stereo.ogg  0.5 s, 660 Hz left / 330 Hz right, 44100 Hz
  tests/audio/fixtures/chord.ogg    2 s of a soft chord, 22050 Hz mono
  tests/audio/fixtures/pulse.ogg    1.5 s of short pulses, 22050 Hz mono
  tests/audio/fixtures/short.ogg    0.1 s of 880 Hz, 22050 Hz mono (shorter than one stream buffer)
  tests/audio/fixtures/three.ogg    0.05 s in three channels (more than the player takes)

The WAV files are written here; the Ogg Vorbis files are encoded with the
system's libsndfile (with its Vorbis encoder), which is only needed to
regenerate them: the outputs are kept in the repository.
"""
import ctypes
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def write_wav(path, rate, channels, frames):
    """frames: list of tuples of floats in -1..1, one value per channel."""
    data = bytearray()
    for frame in frames:
        for v in frame:
            data += struct.pack("<h", max(-32768, min(32767, int(round(v * 32767)))))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


class SF_INFO(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


SF_FORMAT_OGG = 0x200000
SF_FORMAT_VORBIS = 0x0060
SFM_WRITE = 0x20
SFC_SET_VBR_ENCODING_QUALITY = 0x1300


def write_ogg(path, rate, channels, frames, quality=0.3):
    lib = ctypes.CDLL("libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SF_INFO)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    lib.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = SF_INFO(0, rate, channels, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, 0)
    handle = lib.sf_open(path.encode(), SFM_WRITE, ctypes.byref(info))
    if not handle:
        raise SystemExit("cannot open %s for writing with libsndfile" % path)
    q = ctypes.c_double(quality)
    lib.sf_command(handle, SFC_SET_VBR_ENCODING_QUALITY, ctypes.byref(q), ctypes.sizeof(q))
    flat = [v for frame in frames for v in frame]
    buf = (ctypes.c_float * len(flat))(*flat)
    lib.sf_writef_float(handle, buf, len(frames))
    lib.sf_close(handle)


def tone(rate, seconds, freqs, gain=0.5, fade=0.01):
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        env = min(1.0, t / fade, (seconds - t) / fade) if fade > 0 else 1.0
        out.append(tuple(gain * env * math.sin(2 * math.pi * f * t) for f in freqs))
    return out


def blip(rate):
    n = int(rate * 0.12)
    out = []
    for i in range(n):
        t = i / rate
        f = 880 + 440 * t / 0.12
        env = math.exp(-t * 30)
        out.append((0.6 * env * math.sin(2 * math.pi * f * t),))
    return out


def tune(rate):
    # Four bars of eighth notes at 120 beats a minute: 4 s, a loop.
    notes = [60, 64, 67, 72, 67, 64, 60, 64, 62, 65, 69, 74, 69, 65, 62, 65,
             64, 67, 71, 76, 71, 67, 64, 67, 60, 64, 67, 72, 67, 64, 60, 55]
    step = 0.125
    out = []
    for k, note in enumerate(notes):
        f = 440 * 2 ** ((note - 69) / 12)
        for i in range(int(rate * step)):
            t = i / rate
            env = math.exp(-t * 9)
            v = 0.35 * env * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t))
            out.append((v,))
    return out


def main():
    demo = os.path.join(ROOT, "demo")
    fixtures = os.path.join(ROOT, "tests", "audio", "fixtures")
    os.makedirs(fixtures, exist_ok=True)
    write_wav(os.path.join(demo, "snd_turn.wav"), 22050, 1, blip(22050))
    write_ogg(os.path.join(demo, "mus_tune.ogg"), 22050, 1, tune(22050), quality=0.1)
    write_ogg(os.path.join(fixtures, "tone_mono.ogg"), 22050, 1, tone(22050, 1.0, [440]), quality=0.0)
    write_ogg(os.path.join(fixtures, "tone_stereo.ogg"), 44100, 2, tone(44100, 0.5, [660, 330]), quality=0.0)
    chord = [(a + b + c,) for (a,), (b,), (c,) in zip(tone(22050, 2.0, [262], 0.2), tone(22050, 2.0, [330], 0.2),
                                                        tone(22050, 2.0, [392], 0.2))]
    write_ogg(os.path.join(fixtures, "chord.ogg"), 22050, 1, chord, quality=0.0)
    pulses = [(0.5 * math.sin(2 * math.pi * 523 * i / 22050) if (i // 2205) % 2 == 0 else 0.0,)
              for i in range(int(22050 * 1.5))]
    write_ogg(os.path.join(fixtures, "pulse.ogg"), 22050, 1, pulses, quality=0.0)
    write_ogg(os.path.join(fixtures, "short.ogg"), 22050, 1, tone(22050, 0.1, [880]), quality=0.0)
    write_ogg(os.path.join(fixtures, "three.ogg"), 22050, 3, tone(22050, 0.05, [220, 330, 440]), quality=0.0)


if __name__ == "__main__":
    main()
