#!/usr/bin/env python3
"""drop_check: finds every call whose result is dropped (a call of a
function returning a value, standing as a statement of its own, also inside
parentheses, a non-void cast, a branch of ?:, the right of && or || or a
comma, the left of a comma, a for loop's start or step, an if's or switch's
start) in the runner's sources, and checks that each function so called is
allowed to be dropped: named in the allow-list (tools/drop_check/allowed.txt)
under the reason its result may go unused.

A function whose result reports failure is [[nodiscard]] instead (or returns
a [[nodiscard]] type such as Status), and then its call sites check it or
state with (void) why nothing is left to do; such a call is never a dropped
one. A marked function that is dropped all the same is reported too: g++
does not warn of a [[nodiscard]] virtual function called through a pointer
or a reference, nor of a result lost in c && f() or c ? f() : x, so this
check is what sees it. A library function whose result reports failure is
taken from its declaration (LIBRARY_RULE): one its header marks (the C
library's warn_unused_result, which the check's reading turns on with
_FORTIFY_SOURCE, or [[nodiscard]]); a function of the C library that acts
on a file (a stream, a descriptor or a file name, as its declaration names
its parameters) and answers a number or a pointer, which POSIX makes -1,
EOF or null with errno on failure; and a function of the C++ file system
library that answers a value besides filling an error code. Such a call
looks at its result or states with (void) why it need not; the allow-list
cannot excuse it.

A call whose function is not known where it stands (through a function
pointer, a member pointer or a std::function) and a lambda's call, which
the allow-list cannot name, are reported when they drop a result: they use
it or state with (void) why not. Every call is judged by the function it
calls, also where one place holds several (a macro's expansion, a template's
instantiations).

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

# A library function whose result reports failure, by its declaration: see
# the module's text. The C library's: declared extern "C" in a system header,
# answering an integer or a pointer, with a parameter that is a stream (FILE
# or DIR), a descriptor (an integer named __fd or __fildes, as glibc names
# them) or a file name (a const char pointer named __file, __filename,
# __path, __name, __old, __new, __from or __to). The C++ file system
# library's: a function of std::filesystem answering a value (not a
# reference to itself, as an iterator's increment) and taking a
# std::error_code to fill.
LIBRARY_RULE = (
    'functionDecl(isExpansionInSystemHeader(), anyOf('
    'functionDecl(isExternC(), returns(anyOf(isInteger(), hasCanonicalType(pointerType()))), hasAnyParameter(anyOf('
    'hasType(hasCanonicalType(pointerType(pointee(hasCanonicalType(recordType(hasDeclaration('
    'recordDecl(hasAnyName("_IO_FILE", "__dirstream"))))))))), '
    'parmVarDecl(hasAnyName("__fd", "__fildes"), hasType(isInteger())), '
    'parmVarDecl(hasAnyName("__file", "__filename", "__path", "__name", "__old", "__new", "__from", "__to"), '
    'hasType(hasCanonicalType(pointerType(pointee(isConstQualified())))))))), '
    'functionDecl(hasAncestor(namespaceDecl(hasName("::std::filesystem"))), unless(returns(referenceType())), '
    'hasAnyParameter(hasType(references(cxxRecordDecl(hasName("::std::error_code"))))))))')

# The C library's file calls the list never named (they were its first
# entries): an entry naming one is refused outright, the call being a
# library call whatever the list says.
FILE_CALLS = ("fclose", "fflush", "fwrite", "fputs", "fprintf", "fputc", "rename", "remove", "write", "close")

# The extra arguments of the check's reading: glibc marks its functions
# warn_unused_result only with _FORTIFY_SOURCE, which asks for optimisation.
READ_ARGS = ["--extra-arg=-Wno-error", "--extra-arg=-Wno-unknown-warning-option", "--extra-arg=-O1",
             "--extra-arg=-U_FORTIFY_SOURCE", "--extra-arg=-D_FORTIFY_SOURCE=2"]

# A function local to its file: in an unnamed namespace (a class's member
# there too), or static at namespace scope. Its qualified name may name
# another file's function as well, so the allow-list names it with its file.
LOCAL = ("functionDecl(anyOf(hasAncestor(namespaceDecl(isAnonymous())), "
         "functionDecl(isStaticStorageClass(), unless(cxxMethodDecl()))))")

# The scopes around a function (namespaces, classes), innermost first, bound
# s1, s2, ... so that the report can name the function as the allow-list
# must.
SCOPE_DEPTH = 4

# How deep the wrappers around a dropped value are followed: (c ? (f()) : 0)
# is three deep.
WRAP_DEPTH = 6

# Where a call's value is dropped: a statement of a block, the branch of an
# if, a loop's body, a for loop's start or step, an if's, switch's or range
# for's start, a labelled statement, the left of a comma (a case's own label,
# a constant, is no statement). From there the value passes through
# parentheses, a cast to a type other than void, either branch of ?:, the
# right of &&, || and a comma, and the arguments of a temporary made and
# dropped there, each of which drops it as well. Operator calls (an
# assignment's reference, a stream's <<) and the compiler's own functions
# are left out, but for a call operator (a lambda's, a class's); a (void)
# cast is a use. A call whose function is not known ("unknown": through a
# function pointer, a member pointer or a std::function) drops its result
# when it has one.
QUERY = """set output diag
set bind-root false
let fnm functionDecl(unless(returns(voidType())), unless(isImplicit()), \
anyOf({library}.bind("libc"), functionDecl(hasAnyName({file_calls}), isExternC()).bind("libc"), \
functionDecl(hasAttr("attr::WarnUnusedResult")), \
functionDecl(returns(qualType(hasDeclaration(cxxRecordDecl(hasAttr("attr::WarnUnusedResult")))))), \
isExpansionInFileMatching("{decls}")), \
optionally(functionDecl(hasAttr("attr::WarnUnusedResult")).bind("marked")), \
optionally(functionDecl(returns(qualType(hasDeclaration(cxxRecordDecl(hasAttr("attr::WarnUnusedResult")))))).bind("marked")), \
optionally(cxxMethodDecl(ofClass(cxxRecordDecl(isLambda()))).bind("lambda")), \
optionally({local}.bind("local")), optionally({scopes}){allowed}).bind("fn")
let known callExpr(unless(isExpansionInSystemHeader()), \
anyOf(unless(cxxOperatorCallExpr()), cxxOperatorCallExpr(hasOverloadedOperatorName("()"))), callee(fnm)).bind("call")
let unknown callExpr(unless(isExpansionInSystemHeader()), unless(isInstantiationDependent()), \
unless(hasType(voidType())), anyOf(\
cxxOperatorCallExpr(hasOverloadedOperatorName("()"), callee(cxxMethodDecl(ofClass(\
classTemplateSpecializationDecl(hasName("::std::function")))))), \
cxxMemberCallExpr(callee(expr(ignoringParenImpCasts(binaryOperator(hasAnyOperatorName(".*", "->*")))))), \
callExpr(unless(cxxOperatorCallExpr()), unless(cxxMemberCallExpr()), callee(expr(ignoringParenImpCasts(anyOf(\
declRefExpr(to(varDecl())), memberExpr(member(fieldDecl())), unaryOperator(hasOperatorName("*")), \
arraySubscriptExpr(), callExpr()))))))).bind("unknown")
let v0 expr(ignoringImplicit(anyOf(known, unknown)))
{wraps}
let dropped v{depth}
match stmt(eachOf(compoundStmt(forEach(dropped)), ifStmt(hasThen(dropped)), ifStmt(hasElse(dropped)), \
ifStmt(hasInitStatement(dropped)), switchStmt(hasInitStatement(dropped)), cxxForRangeStmt(hasInitStatement(dropped)), \
forStmt(hasLoopInit(dropped)), forStmt(hasIncrement(dropped)), forStmt(hasBody(dropped)), \
cxxForRangeStmt(hasBody(dropped)), whileStmt(hasBody(dropped)), doStmt(hasBody(dropped)), \
caseStmt(has(expr(unless(constantExpr()), dropped))), defaultStmt(has(dropped)), labelStmt(has(dropped)), \
binaryOperator(hasOperatorName(","), hasLHS(dropped))))
"""

# The ways a dropped value passes on to an inner expression, each dropping
# that one too ({inner} is the matcher of the inner expression).
WRAPS = (
    "parenExpr(has({inner}))",
    "explicitCastExpr(unless(hasDestinationType(voidType())), has({inner}))",
    "conditionalOperator(hasTrueExpression({inner}))",
    "conditionalOperator(hasFalseExpression({inner}))",
    "binaryConditionalOperator(hasFalseExpression({inner}))",
    'binaryOperator(hasAnyOperatorName("&&", "||", ","), hasRHS({inner}))',
    "cxxConstructExpr(hasAnyArgument({inner}))",
    "initListExpr(has({inner}))",
)


def build_query(decls, allowed):
    """The query over the functions declared under `decls`, with the entries' bindings `allowed`."""
    scope = "decl(anyOf(namespaceDecl(), recordDecl()))"
    scopes = ""
    for depth in range(SCOPE_DEPTH, 0, -1):
        inner = ", optionally(%s)" % scopes if scopes else ""
        scopes = 'hasDeclContext(decl(%s%s).bind("s%d"))' % (scope, inner, depth)
    lines = []
    for depth in range(1, WRAP_DEPTH + 1):
        inner = "v%d" % (depth - 1)
        lines.append("let v%d expr(ignoringImplicit(eachOf(v0, %s)))"
                     % (depth, ", ".join(w.format(inner=inner) for w in WRAPS)))
    return QUERY.format(library=LIBRARY_RULE, file_calls=", ".join('"::%s"' % n for n in FILE_CALLS),
                        decls=re.escape(decls), local=LOCAL, scopes=scopes, allowed=allowed,
                        wraps="\n".join(lines), depth=WRAP_DEPTH)


BINDS = re.compile(r'^(.+?):(\d+):(\d+): note: "(\w+)" binds here$')
NAME_BEFORE_PAREN = re.compile(r"((?:[A-Za-z_]\w*\s*::\s*)*~?[A-Za-z_]\w*)\s*\(")
NOT_A_NAME = {"decltype", "alignas", "__attribute__", "sizeof", "noexcept", "requires", "static_assert", "void",
              "alignof", "operator"}
ENTRY = re.compile(r"(?:(?P<file>[\w./+-]+\.(?:c|cc|cpp|cxx|h|hh|hpp|inl)):)?"
                   r"(?P<name>(?:[A-Za-z_]\w*::)*~?[A-Za-z_]\w*)")


class AllowList:
    """Groups of names, each under the reason its result may be dropped:
    a line "reason: TEXT" opens a group, each other line names one
    function by its whole qualified name (Name for one in the global
    namespace, Space::Class::Name for a member; Class::Name names the member
    of every specialization of a class template too), and a function local to
    its file (see LOCAL) by its file under the checked folder as well
    (gfx/image_gif.cpp:Fail); "#" starts a comment."""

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
                if not ENTRY.fullmatch(line):
                    self.errors.append("%s:%d: '%s' is no function name" % (path, number, line))
                elif line in FILE_CALLS:
                    self.errors.append("%s:%d: %s is a C library file call, never allowed: each call looks at its "
                                       "result or drops it with (void) and the reason" % (path, number, line))
                elif reason is None:
                    self.errors.append("%s:%d: %s has no reason above it" % (path, number, line))
                elif line in seen:
                    self.errors.append("%s:%d: %s is named already on line %d" % (path, number, line, seen[line]))
                else:
                    seen[line] = number
                    self.names.append((line, reason, number))

    @staticmethod
    def name_matcher(entry, decls):
        """The functions an entry names: its qualified name from the global
        namespace on (a bare Name is no member and lies in no namespace), a
        class template's member through every specialization (a qualified
        name does not reach those), a function local to its file only with
        that file named, and then only there."""
        m = ENTRY.fullmatch(entry)
        name = m.group("name")
        named = 'hasName("::%s")' % name
        if "::" in name:
            owner, member = name.rsplit("::", 1)
            named = ('anyOf(%s, cxxMethodDecl(hasName("%s"), ofClass(classTemplateSpecializationDecl('
                     'hasName("::%s")))))' % (named, member, owner))
        if m.group("file"):
            return 'functionDecl(%s, %s, isExpansionInFileMatching("^%s$"))' % (
                named, LOCAL, re.escape(os.path.join(decls, m.group("file"))))
        return "functionDecl(%s, unless(%s))" % (named, LOCAL)

    def matcher(self, decls):
        """The optional bindings a0, a1, ... of the entries, one each."""
        if not self.names:
            return ""
        parts = ['%s.bind("a%d")' % (self.name_matcher(name, decls), i) for i, (name, _, _) in enumerate(self.names)]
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
    """The function's own name (unqualified) from its declaration's text."""
    for m in NAME_BEFORE_PAREN.finditer(text):
        name = re.sub(r"\s+", "", m.group(1))
        if name.split("::")[-1] not in NOT_A_NAME:
            return name.split("::")[-1]
    return "?"


SCOPE_NAME = re.compile(r"(?:inline\s+)?namespace\s+([A-Za-z_]\w*)|"
                        r"(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*|alignas\([^)]*\)\s*)*([A-Za-z_]\w*)")


def guess_scope_name(text):
    """A namespace's or class's name from its declaration's text; None for
    an unnamed namespace (or class)."""
    text = text.lstrip()
    if text.startswith("template"):
        depth, at = 0, len("template")
        while at < len(text):
            depth += {"<": 1, ">": -1}.get(text[at], 0)
            at += 1
            if depth == 0 and text[at - 1] == ">":
                break
        text = text[at:].lstrip()
    m = SCOPE_NAME.match(text)
    return (m.group(1) or m.group(2)) if m else None


def entry_name(match, decls, cache):
    """The function of a match as the allow-list names it: its qualified name,
    after its file for a function local to its file."""
    name = guess_function_name(read_text(*match["fn"], cache))
    for depth in range(1, SCOPE_DEPTH + 1):
        scope = match.get("s%d" % depth)
        if scope is None:
            break
        owner = guess_scope_name(read_text(*scope, cache))
        if owner:
            name = owner + "::" + name
    if "local" in match and "libc" not in match:
        name = "%s:%s" % (os.path.relpath(match["fn"][0], decls), name)
    return name


def run_query(units, build, query_file, clang_query):
    """clang-query over some units: (stdout, stderr, exit code)."""
    command = [clang_query, "-p", build, "-f", query_file] + READ_ARGS + units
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
            # (a system header's path may climb out of a linked folder:
            # read as the file system resolves it)
            path = m.group(1)
            path = os.path.normpath(path) if path.startswith(ROOT + os.sep) else os.path.realpath(path)
            current[m.group(4)] = (path, int(m.group(2)), int(m.group(3)))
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
            f.write(build_query(args.decls, allow.matcher(args.decls)))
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
                    # (one place may call several functions: a macro's
                    # expansion, a template's instantiations)
                    if "call" in match and "fn" in match:
                        sites.setdefault((match["call"], match["fn"]), match)
                    elif "unknown" in match:
                        sites.setdefault((match["unknown"], None), match)
    if failures:
        print("drop_check: clang-query could not read every unit:\n" + "\n".join(failures), file=sys.stderr)
        return 2
    return report(sites, allow, args.decls, whole, args.list)


def report(sites, allow, decls, whole, listing):
    """Each function whose result some call drops, with the calls that may
    not: every call is judged by its own function, so two functions that
    read alike are never allowed by one's entry."""
    cache = {}
    functions = {}  # name -> {"sites": [(call, allowed index or None)], "marked", "libc", "lambda", "decl"}
    unknown = []  # calls of a function not known where they stand
    for (call, _), match in sorted(sites.items(), key=lambda item: (item[0][0], item[0][1] or ("", 0, 0))):
        if "fn" not in match:
            unknown.append(call)
            continue
        name = "a lambda (%s)" % where_of(match["fn"]) if "lambda" in match else entry_name(match, decls, cache)
        allowed = next((int(k[1:]) for k in match if re.fullmatch(r"a\d+", k)), None)
        entry = functions.setdefault(name, {"sites": [], "marked": False, "libc": False, "lambda": False,
                                            "decl": match["fn"]})
        entry["sites"].append((call, allowed))
        entry["marked"] |= "marked" in match
        entry["libc"] |= "libc" in match
        entry["lambda"] |= "lambda" in match

    bad = 0
    for name, entry in sorted(functions.items()):
        n = len(entry["sites"])
        faulty = [call for call, allowed in entry["sites"] if allowed is None]
        if entry["libc"]:
            faulty = [call for call, _ in entry["sites"]]
            listed = sorted({allow.names[a][2] for _, a in entry["sites"] if a is not None})
            print("%s: %s: a library function whose result reports failure, dropped at %d site(s); look at it (a "
                  "failure said or returned), or drop it with (void) and the reason%s:"
                  % (where_of(entry["decl"]), name, n, "" if not listed else " (the allow-list cannot excuse it: "
                     "%s)" % ", ".join("%s:%d" % (os.path.relpath(allow.path, ROOT), l) for l in listed)))
        elif entry["marked"]:
            faulty = [call for call, _ in entry["sites"]]
            print("%s: %s is [[nodiscard]] but its result is dropped at %d site(s):" % (where_of(entry["decl"]), name, n))
        elif entry["lambda"]:
            faulty = [call for call, _ in entry["sites"]]
            print("%s: %s: its result is dropped at %d site(s); the allow-list cannot name it: use the result or "
                  "drop it with (void) and the reason:" % (where_of(entry["decl"]), name, n))
        elif faulty:
            print("%s: %s: its result is dropped at %d site(s); mark it [[nodiscard]] (checking its callers) or "
                  "name it in %s with the reason:" % (where_of(entry["decl"]), name, len(faulty),
                                                      os.path.relpath(allow.path, ROOT)))
        elif listing:
            reasons = sorted({allow.names[allowed][1] for _, allowed in entry["sites"]})
            print("%s: %s: dropped at %d site(s); allowed: %s" % (where_of(entry["decl"]), name, n, "; ".join(reasons)))
            continue
        else:
            continue
        bad += 1
        for call in faulty:
            print("    %s" % where_of(call))
    if unknown:
        bad += 1
        print("a call through a function pointer, a member pointer or a std::function drops its result at %d "
              "site(s); the function it calls is not known there: use the result or drop it with (void) and the "
              "reason:" % len(unknown))
        for call in unknown:
            print("    %s" % where_of(call))
    if whole:
        used = {allowed for entry in functions.values() for _, allowed in entry["sites"] if allowed is not None}
        for i, (name, _, number) in enumerate(allow.names):
            if i not in used:
                bad += 1
                print("%s:%d: %s is allowed, but no caller drops its result: remove it"
                      % (os.path.relpath(allow.path, ROOT), number, name))
    print("drop_check: %d function(s) whose result is dropped, %d at fault" % (len(functions) + (1 if unknown else 0),
                                                                               bad))
    return 1 if bad else 0


def where_of(loc):
    inside = loc[0].startswith(ROOT + os.sep)
    return "%s:%d" % (os.path.relpath(loc[0], ROOT) if inside else loc[0], loc[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
