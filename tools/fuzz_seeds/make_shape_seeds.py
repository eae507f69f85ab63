#!/usr/bin/env python3
# Writes the seeds of fuzz_code that hold the ways past the code check that
# it once had, laid out word by word: a catch whose values were taken off
# after the try began (and pushed again as four ints), a try hook reached
# as a function value and through the indirect script call with its catch
# target in code no path reaches, four ints on the top when an error ends
# the run, and a return with a type byte above 15 from a call.
# usage: make_shape_seeds.py OUTDIR
import os, struct, sys

def word(opcode, t1=0, t2=0, imm=0, mode=0):
    return struct.pack("<I", opcode << 24 | (t2 & 15) << 20 | (t1 & 15) << 16 | (mode & 15) << 8 | (imm & 0xFFFF))

D, I, V, S, B = 0, 2, 5, 6, 4
def push_i(k): return word(0x84, I, 0, k)                      # push.i (immediate)
def push_int(k): return word(0xC0, I) + struct.pack("<I", k & 0xFFFFFFFF)
def push_d(d): return word(0xC0, D) + struct.pack("<d", d)
def push_s(index): return word(0xC0, S) + struct.pack("<I", index)
def conv(a, b): return word(0x07, a, b)
def call(position, argc): return word(0xD9, I, 0, argc) + struct.pack("<I", position)
def callv(argc): return word(0x99, V, 0, argc)
def popz(t): return word(0x9E, t)
def branch(opcode, from_, to): return struct.pack("<I", opcode << 24 | ((to - from_) // 4) & 0x7FFFFF)
EXIT = word(0x9D, I)

def seed(names, code):
    return bytes([len(names)]) + b"".join(n.encode() + b"\0" for n in names) + code

def catch_after_pop(refill):
    # text; try hook (finally -1, catch C); the text popped (and four ints
    # pushed); throw 5; exit; C: two values popped
    body = push_s(0) + conv(S, V)
    hook_at = len(body)
    tail = popz(V) + (push_i(1) * 4 if refill else b"") + push_d(5) + conv(D, V) + call(1, 1) + popz(V) + EXIT
    catch = hook_at + 4 + 4 + 4 + 4 + 8 + 4 + len(tail)
    body += push_i(-1) + conv(I, V) + push_i(catch) + conv(I, V) + call(0, 2) + popz(V) + tail
    assert len(body) == catch
    return seed(["@@try_hook@@", "@@throw@@"], body + popz(V) + popz(V) + EXIT)

def indirect_hook(by_value):
    # finally -1, catch F; the hook reached as a function value (call.v) or
    # by its id through the indirect script call; throw 77; exit; F (no
    # path reaches it): four ints discarded as a value
    names = ["=@@try_hook@@", "#499999", "@@throw@@", "@@Global@@"]
    head_len = 4 + 4 + 4 + 4 + (8 + 8 + 4 + 4 if by_value else 8 + 4 + 8) + 4 + 12 + 4 + 8 + 4 + 4
    code = push_i(-1) + conv(I, V) + push_i(head_len) + conv(I, V)
    if by_value:
        code += call(3, 0) + push_int(0x7FFF0000) + conv(I, V) + callv(2)
    else:
        code += push_int(0x7FFF0000) + conv(I, V) + call(1, 3)
    code += popz(V) + push_d(77) + conv(D, V) + call(2, 1) + popz(V) + EXIT
    assert len(code) == head_len
    return seed(names, code + push_i(1) * 4 + popz(V) + EXIT)

def error_over_ints():
    # four ints, then a division by zero; the ints popped after
    code = push_i(1) * 4 + push_i(1) + push_i(0) + word(0x09, I, I) + popz(I) * 5 + push_d(1) + conv(D, V)
    return seed([], code + word(0x9C, V))

def return_without_value():
    # a call of the code by itself with one argument returns from a ret of
    # type byte 0x25; its caller asks the result's type
    code = word(0xC0, V, 0, -13) + struct.pack("<I", 0xA0000000) + conv(V, B)
    ret_at = len(code) + 4 + 12 + 4 + 8 + 8 + 4
    code += branch(0xB7, len(code), ret_at) + push_d(1) + conv(D, V) + call(0, 1) + call(1, 1) + word(0x9C, V)
    assert len(code) == ret_at
    return seed(["fuzz_self", "@@typeof@@"], code + push_i(7) + word(0x9C, V, I))

def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "shape_catch_after_pop": catch_after_pop(False),
        "shape_catch_after_refill": catch_after_pop(True),
        "shape_hook_by_value": indirect_hook(True),
        "shape_hook_by_id": indirect_hook(False),
        "shape_error_over_ints": error_over_ints(),
        "shape_return_without_value": return_without_value(),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

main()
