#!/usr/bin/env python3
"""The drop check over its fixture: a dropped result is reported unless its
function is in the allow-list, in every form that drops it; a used result, a
(void) cast and a function with no result are not; an entry names one
function only (not one of another namespace or another file); the library
calls whose result reports failure (the C library's file calls, the file
system library's answer beside its error code) are reported whatever the
list says; the forms of C++ that hide a dropped result (a macro's expansion
with an allowed call first, a lambda's call, a template instantiated twice,
a member pointer's call, a std::function's call, a temporary whose
constructor takes the result, a range for's start) are each reported; an
entry no caller drops is reported over a whole run."""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixture")

# dropped.cpp's functions, each dropped in one form only.
FORMS = ["InParens", "InTrueBranch", "InFalseBranch", "InShortBranch", "AfterAnd", "AfterOr", "AfterComma",
         "BeforeComma", "InCast", "InLoopStart", "InLoopStep", "InIfStart", "InSwitchStart", "Nested"]
LIBRARY_CALLS = ["fclose", "fflush", "fwrite", "fputs", "fprintf", "fputc", "rename", "remove", "write", "close",
                 "fsync", "fchmod", "unlink", "putc", "filesystem::remove"]
NEVER = ["Checked", "Marked", "Nothing", "Tag", "Used"]


def run(scratch, units, allow_lines):
    with open(os.path.join(scratch, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump([{"directory": scratch, "file": os.path.join(FIXTURE, u),
                    "command": "c++ -std=c++20 -c " + os.path.join(FIXTURE, u)} for u in units], f)
    allow = os.path.join(scratch, "allowed.txt")
    with open(allow, "w", encoding="utf-8") as f:
        f.write("\n".join(allow_lines) + "\n")
    done = subprocess.run([sys.executable, os.path.join(HERE, "drop_check.py"), "--build", scratch, "--allow", allow, "--decls", FIXTURE + "/",
                           "--units", FIXTURE + "/", "--jobs", "2"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def dropped(name, sites=None):
    return "%s: its result is dropped%s" % (name, "" if sites is None else " at %d site" % sites)


def main():
    failures = []
    with open(os.path.join(FIXTURE, "allowed.txt"), encoding="utf-8") as f:
        listed = f.read().strip().split("\n")
    forms_allowed = ["reason: the fixture's forms"] + FORMS + ["other::Fail", "other.cpp:Word"]
    both = ["dropped.cpp", "other.cpp"]
    cases = [
        ("the fixture's list", both, listed, 1,
         [dropped("Lost", 1), dropped("other::Fail", 1), dropped("other.cpp:Word", 1)] + [dropped(n, 1) for n in FORMS],
         NEVER + ["Counted", "Box::Take", "Fail", "dropped.cpp:Word", "other.cpp:Quiet"]),
        ("an empty list", both, [], 1,
         [dropped(n) for n in ["Lost", "Counted", "Box::Take", "Fail", "dropped.cpp:Word", "other.cpp:Word",
                               "other.cpp:Quiet"]], NEVER),
        ("every drop allowed", both, listed + forms_allowed + ["Lost"], 0, [], NEVER),
        ("an entry no caller drops", both, listed + forms_allowed + ["Lost", "Checked"], 1,
         ["Checked is allowed, but no caller drops its result"], NEVER),
        ("a bare name for a file's own function", both, ["reason: too wide", "Word"], 1,
         [dropped("dropped.cpp:Word"), dropped("other.cpp:Word"), "Word is allowed, but no caller drops its result"],
         NEVER),
        ("an entry without a reason", both, ["Counted"], 1, ["Counted has no reason above it"], []),
        ("the library's calls", ["files.cpp"], ["reason: never", "MarkedAnd"], 1,
         ["%s: a library function whose result reports failure, dropped at 1 site" % n for n in LIBRARY_CALLS]
         + ["MarkedAnd is [[nodiscard]] but its result is dropped at 1 site",
            "pipe is [[nodiscard]] but its result is dropped at 1 site"], []),
        ("a C library file call in the list", ["files.cpp"], ["reason: never", "fclose"], 1,
         ["fclose is a C library file call, never allowed"], []),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for name, units, lines, code, present, absent in cases:
            got, out = run(scratch, units, lines)
            if got != code:
                failures.append("%s: exit %d, expected %d:\n%s" % (name, got, code, out))
            for text in present:
                if text not in out:
                    failures.append("%s: '%s' missing:\n%s" % (name, text, out))
            for text in absent:
                if ": %s: its result is dropped" % text in out or "%s is [[nodiscard]]" % text in out:
                    failures.append("%s: %s reported:\n%s" % (name, text, out))
        # The forms of forms.cpp: each marked line is a reported site.
        got, out = run(scratch, ["forms.cpp"], ["reason: the case's", "Counted", "Quiet::Close"])
        if got != 1:
            failures.append("the forms: exit %d, expected 1:\n%s" % (got, out))
        with open(os.path.join(FIXTURE, "forms.cpp"), encoding="utf-8") as f:
            marked = [(n, m.group(1)) for n, line in enumerate(f, 1) for m in [re.search(r"// form: (.+)$", line)] if m]
        sites = set(int(m.group(1)) for m in re.finditer(r"^    tools/drop_check/fixture/forms\.cpp:(\d+)$", out, re.M))
        for number, form in marked:
            if number not in sites:
                failures.append("the forms: %s (forms.cpp:%d) not reported:\n%s" % (form, number, out))
        if len(sites) != len(marked):
            failures.append("the forms: %d sites reported, %d marked:\n%s" % (len(sites), len(marked), out))
        for text in ("Loud::Close is [[nodiscard]]", "a lambda (tools/drop_check/fixture/forms.cpp:",
                     "a call through a function pointer, a member pointer or a std::function drops its result at 2"):
            if text not in out:
                failures.append("the forms: '%s' missing:\n%s" % (text, out))
        for text in ("Counted", "Quiet::Close"):
            if ": %s: its result is dropped" % text in out:
                failures.append("the forms: %s reported:\n%s" % (text, out))
    print("\n".join(failures) if failures else "drop_check fixture: all cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
