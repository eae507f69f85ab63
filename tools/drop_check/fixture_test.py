#!/usr/bin/env python3
"""The drop check over its fixture: a dropped result is reported unless its
function is in the allow-list; a used result, a (void) cast and a function
with no result are not; an entry no caller drops is reported over a whole
run."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture")


def run(scratch, allow_lines):
    allow = os.path.join(scratch, "allowed.txt")
    with open(allow, "w", encoding="utf-8") as f:
        f.write("\n".join(allow_lines) + "\n")
    done = subprocess.run([sys.executable, os.path.join(HERE, "drop_check.py"), "--build", scratch, "--allow", allow,
                           "--decls", FIXTURE + "/", "--units", FIXTURE + "/", "--jobs", "1"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        unit = os.path.join(FIXTURE, "dropped.cpp")
        with open(os.path.join(scratch, "compile_commands.json"), "w", encoding="utf-8") as f:
            json.dump([{"directory": scratch, "file": unit, "command": "c++ -std=c++20 -c " + unit}], f)
        with open(os.path.join(FIXTURE, "allowed.txt"), encoding="utf-8") as f:
            listed = f.read().strip().split("\n")
        cases = [
            ("the fixture's list", listed, 1, ["Lost: its result is dropped at 1 site"],
             ["Counted", "Checked", "Marked", "Nothing", "Box::Take", "Tag"]),
            ("an empty list", [], 1, ["Lost: its result is dropped", "Counted: its result is dropped",
                                      "Box::Take: its result is dropped"],
             ["Checked", "Marked", "Nothing", "Tag"]),
            ("every drop allowed", listed + ["reason: the fixture's lost value", "Lost"], 0, [],
             ["Checked", "Marked", "Nothing"]),
            ("an entry no caller drops", listed + ["reason: never dropped", "Lost", "Checked"], 1,
             ["Checked is allowed, but no caller drops its result"], ["Marked"]),
            ("an entry without a reason", ["Counted"], 1, ["Counted has no reason above it"], []),
        ]
        for name, lines, code, present, absent in cases:
            got, out = run(scratch, lines)
            if got != code:
                failures.append("%s: exit %d, expected %d:\n%s" % (name, got, code, out))
            for text in present:
                if text not in out:
                    failures.append("%s: '%s' missing:\n%s" % (name, text, out))
            for text in absent:
                if ": %s: its result is dropped" % text in out or "%s is [[nodiscard]]" % text in out:
                    failures.append("%s: %s reported:\n%s" % (name, text, out))
    print("\n".join(failures) if failures else "drop_check fixture: all cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
