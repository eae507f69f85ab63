#!/usr/bin/env python3
"""The write-path finder over its fixture: every call marked "writes:
FUNCTION" is listed as that function on that line, whatever form it takes
(flags chosen before the call, a mode on the next line, fopen64, a stream
template and its aliases, filebuf::open with ios::out, gzopen, zip_open
with ZIP_CREATE, std::filesystem::resize_file, and the forms next to those:
a macro, a namespace alias, a using-declaration, openat, the C library's
names through std::), and no call marked "reads" is."""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture")
UNIT = os.path.join(FIXTURE, "writes.cpp")


def main():
    expected, reads = set(), set()
    with open(UNIT, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = re.search(r"// writes: (\S+)", line)
            if m:
                expected.add((number, m.group(1)))
            elif re.search(r"// reads\b", line):
                reads.add(number)
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump([{"directory": scratch, "file": UNIT, "command": "c++ -std=c++20 -c " + UNIT}], f)
        done = subprocess.run([sys.executable, os.path.join(HERE, "write_paths.py"), "--build", scratch, "--src",
                               FIXTURE, "--jobs", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            print("write_paths exited with %d:\n%s" % (done.returncode, done.stderr))
            return 1
    found = set()
    for line in done.stdout.split("\n"):
        m = re.match(r"^fixture/writes\.cpp:(\d+) (\S+)$", line)
        if m:
            found.add((int(m.group(1)), m.group(2)))
        elif line.strip():
            failures.append("a line of another file or form: " + line)
    for number, name in sorted(expected - found):
        failures.append("line %d: %s not listed" % (number, name))
    for number, name in sorted(found - expected):
        failures.append("line %d: %s listed%s" % (number, name, " (it only reads)" if number in reads else ""))
    print("\n".join(failures) if failures else "write_paths fixture: all %d forms found, no reader listed" % len(expected))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
