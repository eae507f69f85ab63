#!/usr/bin/env python3
"""drop_check: finds every call whose result is dropped (a call of a
function returning a value, standing as a statement of its own) in the
runner's sources, and checks that each function so called is allowed to be
dropped: named in the allow-list (tools/drop_check/allowed.txt) under the
reason its result may go unused.

A function whose result reports failure is [[nodiscard]] instead (or returns
a [[nodiscard]] type such as Status), and then its call sites check it or
state with (void) why nothing is left to do; such a call is never a dropped
one. A marked function that is dropped all the same is reported too: g++
does not warn of a [[nodiscard]] virtual function called through a pointer
or a reference, so this check is what sees it.

It parses each translation unit with clang-query (clang-tools-14) from the
build's compile_commands.json, in parallel. Modes:
  drop_check.py [--build DIR] [--jobs N]          the whole tree
  drop_check.py --changed [BASE]                  the units a change reaches
  drop_check.py --list                            every function dropped
  drop_check.py FILE...                           the named units only
The exit code is 0 when every dropped function is allowed, 1 when one is
not (or a marked one is dropped, or, over the whole tree, an entry of the
allow-list is dropped nowhere), 2 when the check itself cannot run.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# Where a call's value is dropped: a statement of a block, the branch of an
# if, a loop's body or a for loop's step, a labelled statement, the left of a
# comma (a case's own label, a constant, is no statement). Operator calls (an assignment's reference, a stream's <<) and the
# compiler's own functions are left out; a (void) cast is a use.
QUERY = """set output diag
set bind-root false
let fnm functionDecl(unless(returns(voidType())), unless(isImplicit()), isExpansionInFileMatching("{decls}"), \
optionally(functionDecl(hasAttr("attr::WarnUnusedResult")).bind("marked")), \
optionally(functionDecl(returns(qualType(hasDeclaration(cxxRecordDecl(hasAttr("attr::WarnUnusedResult")))))).bind("marked")), \
optionally(cxxMethodDecl(ofClass(cxxRecordDecl().bind("class")))){allowed}).bind("fn")
let call expr(ignoringImplicit(callExpr(unless(cxxOperatorCallExpr()), callee(fnm)).bind("call")))
let stmtcall expr(unless(constantExpr()), call)
match stmt(eachOf(compoundStmt(forEach(call)), ifStmt(hasThen(call)), ifStmt(hasElse(call)), \
forStmt(hasIncrement(call)), forStmt(hasBody(call)), cxxForRangeStmt(hasBody(call)), whileStmt(hasBody(call)), \
doStmt(hasBody(call)), caseStmt(has(stmtcall)), defaultStmt(has(call)), labelStmt(has(call)), \
binaryOperator(hasOperatorName(","), hasLHS(call))))
"""

BINDS = re.compile(r'^(.+?):(\d+):(\d+): note: "(\w+)" binds here$')
NAME_BEFORE_PAREN = re.compile(r"((?:[A-Za-z_]\w*\s*::\s*)*~?[A-Za-z_]\w*)\s*\(")
NOT_A_NAME = {"decltype", "alignas", "__attribute__", "sizeof", "noexcept", "requires", "static_assert", "void",
              "alignof", "operator"}
CLASS_NAME = re.compile(r"\b(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*|alignas\([^)]*\)\s*)*([A-Za-z_]\w*)")


class AllowList:
    """Groups of names, each under the reason its result may be dropped:
    a line "reason: TEXT" opens a group, each other line names one
    function (qualified as far as it must be: Class::Name, Name); "#" starts
    a comment."""

    def __init__(self, path):
        self.path = path
        self.names = []  # (name, reason, line)
        self.errors = []
        reason = None
        seen = {}
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                if line.startswith("reason:"):
                    reason = line[len("reason:"):].strip()
                    if not reason:
                        self.errors.append("%s:%d: a reason with no text" % (path, number))
                        reason = None
                    continue
                if not re.fullmatch(r"(?:[A-Za-z_]\w*::)*~?[A-Za-z_]\w*", line):
                    self.errors.append("%s:%d: '%s' is no function name" % (path, number, line))
                elif reason is None:
                    self.errors.append("%s:%d: %s has no reason above it" % (path, number, line))
                elif line in seen:
                    self.errors.append("%s:%d: %s is named already on line %d" % (path, number, line, seen[line]))
                else:
                    seen[line] = number
                    self.names.append((line, reason, number))

    @staticmethod
    def name_matcher(name):
        """Class::Name names the member of a class template's every
        specialization too (a qualified name does not reach those)."""
        if "::" not in name:
            return 'hasName("%s")' % name
        owner, member = name.rsplit("::", 1)
        return ('anyOf(hasName("%s"), cxxMethodDecl(hasName("%s"), ofClass(classTemplateSpecializationDecl('
                'hasName("%s")))))' % (name, member, owner))

    def matcher(self):
        """The optional bindings a0, a1, ... of the entries, one each."""
        if not self.names:
            return ""
        parts = ['functionDecl(%s).bind("a%d")' % (self.name_matcher(name), i) for i, (name, _, _) in enumerate(self.names)]
        # (anyOf takes two or more)
        return ", optionally(%s)" % (parts[0] if len(parts) == 1 else "anyOf(%s)" % ", ".join(parts))


def read_text(path, line, column, cache):
    """The text from a location on, a few lines of it."""
    if path not in cache:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                cache[path] = f.read().split("\n")
        except OSError:
            cache[path] = []
    lines = cache[path]
    if line < 1 or line > len(lines):
        return ""
    return " ".join([lines[line - 1][column - 1:]] + lines[line:line + 8])


def guess_function_name(text):
    for m in NAME_BEFORE_PAREN.finditer(text):
        name = re.sub(r"\s+", "", m.group(1))
        if name.split("::")[-1] not in NOT_A_NAME:
            return name
    return "?"


def guess_class_name(text):
    m = CLASS_NAME.search(text)
    return m.group(1) if m else None


def run_query(units, build, query_file, clang_query):
    """clang-query over some units: (stdout, stderr, exit code)."""
    command = [clang_query, "-p", build, "-f", query_file, "--extra-arg=-Wno-error",
               "--extra-arg=-Wno-unknown-warning-option"] + units
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    return done.stdout, done.stderr, done.returncode


def parse_matches(stdout):
    """Each match as a dict of its bindings: name -> (path, line, column)."""
    matches, current = [], None
    for line in stdout.split("\n"):
        if line.startswith("Match #"):
            current = {}
            matches.append(current)
            continue
        m = BINDS.match(line)
        if m and current is not None:
            current[m.group(4)] = (os.path.normpath(m.group(1)), int(m.group(2)), int(m.group(3)))
    return matches


def compile_units(build):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    return [os.path.normpath(os.path.join(e["directory"], e["file"])) for e in entries]


def changed_units(build, units, base):
    """The units a change from BASE reaches: a changed unit, and every unit
    whose recorded dependencies hold a changed file. None when that cannot
    be told (no base, no recorded dependencies): then the whole tree."""
    if base is None:
        base = default_base()
        if base is None:
            return None
    try:
        names = subprocess.run(["git", "-C", ROOT, "diff", "--name-only", base], check=True, stdout=subprocess.PIPE,
                               text=True).stdout.split()
        names += subprocess.run(["git", "-C", ROOT, "ls-files", "--others", "--exclude-standard"], check=True,
                                stdout=subprocess.PIPE, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return None
    changed = {os.path.normpath(os.path.join(ROOT, n)) for n in names}
    if any(n.startswith("tools/drop_check/") for n in names):
        return None  # the check or its list changed: the whole tree
    try:
        deps = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    wanted = set(units)
    reached, target_files, recorded = set(), [], set()

    def close(files):
        if files and files[0] in wanted:
            recorded.add(files[0])
            if any(f in changed for f in files):
                reached.add(files[0])

    for line in deps.split("\n"):
        if not line.strip():
            continue
        if not line.startswith(" "):
            close(target_files)
            target_files = []
        else:
            target_files.append(os.path.normpath(os.path.join(build, line.strip())))
    close(target_files)
    if not recorded:
        return None
    # A unit with no recorded dependencies yet (new, not built) is checked.
    reached |= {u for u in wanted if u not in recorded and u in changed}
    return sorted(reached)


def default_base():
    """The merge base with main, or on main the previous commit of its
    first-parent line."""
    def git(*args):
        done = subprocess.run(["git", "-C", ROOT] + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
        return done.stdout.strip() if done.returncode == 0 else None

    head = git("rev-parse", "HEAD")
    main = git("rev-parse", "--verify", "-q", "main")
    if head and main and head != main:
        return git("merge-base", "HEAD", "main")
    return git("rev-parse", "--verify", "-q", "HEAD^1")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    parser.add_argument("--allow", default=os.path.join(HERE, "allowed.txt"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--decls", default=os.path.join(ROOT, "src") + "/",
                        help="the functions checked: those declared under this path")
    parser.add_argument("--units", default=os.path.join(ROOT, "src") + "/",
                        help="the units checked: those under this path")
    parser.add_argument("--changed", nargs="?", const="", default=None, metavar="BASE")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args(argv)

    clang_query = shutil.which("clang-query-14") or shutil.which("clang-query")
    if not clang_query:
        print("drop_check: clang-query is missing (Debian package clang-tools-14; ./dev setup installs it)",
              file=sys.stderr)
        return 2
    if not os.path.exists(os.path.join(args.build, "compile_commands.json")):
        print("drop_check: no %s/compile_commands.json (build first)" % args.build, file=sys.stderr)
        return 2
    allow = AllowList(args.allow)
    if allow.errors:
        print("\n".join(allow.errors), file=sys.stderr)
        return 1

    units = [u for u in compile_units(args.build) if u.startswith(args.units)]
    whole = True
    if args.files:
        named = {os.path.normpath(os.path.abspath(f)) for f in args.files}
        units = [u for u in units if u in named]
        whole = False
    elif args.changed is not None:
        reached = changed_units(args.build, units, args.changed or None)
        if reached is not None:
            units, whole = reached, False
    if not units:
        print("drop_check: no unit to check")
        return 0

    with tempfile.TemporaryDirectory() as scratch:
        query_file = os.path.join(scratch, "query")
        with open(query_file, "w", encoding="utf-8") as f:
            f.write(QUERY.format(decls=re.escape(args.decls), allowed=allow.matcher()))
        # Small batches: one process per batch, the batches spread over the jobs.
        count = min(len(units), 4 * max(1, args.jobs))
        batches = [units[i::count] for i in range(count)]
        failures, sites = [], {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for out, err, code in pool.map(lambda b: run_query(b, args.build, query_file, clang_query), batches):
                errors = [l for l in err.split("\n") if re.search(r"\b(fatal )?error: ", l)]
                if code != 0 or errors:
                    failures.append("\n".join(errors) or err.strip() or "clang-query exited with %d" % code)
                for match in parse_matches(out):
                    if "call" in match and "fn" in match:
                        sites.setdefault(match["call"], match)
    if failures:
        print("drop_check: clang-query could not read every unit:\n" + "\n".join(failures), file=sys.stderr)
        return 2
    return report(sites, allow, whole, args.list)


def report(sites, allow, whole, listing):
    cache = {}
    functions = {}  # name -> {"sites": [...], "allowed": index or None, "marked": bool, "decl": loc}
    for call, match in sorted(sites.items()):
        path, line, column = match["fn"]
        name = guess_function_name(read_text(path, line, column, cache))
        if "class" in match and "::" not in name:
            owner = guess_class_name(read_text(*match["class"], cache))
            if owner:
                name = owner + "::" + name
        allowed = next((int(k[1:]) for k in match if re.fullmatch(r"a\d+", k)), None)
        entry = functions.setdefault(name, {"sites": [], "allowed": allowed, "marked": False, "decl": match["fn"]})
        entry["sites"].append(call)
        entry["marked"] |= "marked" in match
        if entry["allowed"] is None:
            entry["allowed"] = allowed

    def where(loc):
        return "%s:%d" % (os.path.relpath(loc[0], ROOT), loc[1])

    bad = 0
    for name, entry in sorted(functions.items()):
        n = len(entry["sites"])
        if entry["marked"]:
            bad += 1
            print("%s: %s is [[nodiscard]] but its result is dropped at %d site(s):" % (where(entry["decl"]), name, n))
        elif entry["allowed"] is None:
            bad += 1
            print("%s: %s: its result is dropped at %d site(s); mark it [[nodiscard]] (checking its callers) or "
                  "name it in %s with the reason:" % (where(entry["decl"]), name, n, os.path.relpath(allow.path, ROOT)))
        elif listing:
            print("%s: %s: dropped at %d site(s); allowed: %s" % (where(entry["decl"]), name, n,
                                                                  allow.names[entry["allowed"]][1]))
            continue
        else:
            continue
        for call in entry["sites"]:
            print("    %s" % where(call))
    if whole:
        used = {entry["allowed"] for entry in functions.values() if entry["allowed"] is not None}
        for i, (name, _, number) in enumerate(allow.names):
            if i not in used:
                bad += 1
                print("%s:%d: %s is allowed, but no caller drops its result: remove it"
                      % (os.path.relpath(allow.path, ROOT), number, name))
    print("drop_check: %d function(s) whose result is dropped, %d at fault" % (len(functions), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
