#!/usr/bin/env python3
"""write_paths: lists every call in the runner's sources of a library
function that can create, change, truncate, move or remove a file, as the
compiler reads the calls: by the function each call resolves to, whatever
its spelling (a namespace alias, a type alias, a macro), its line breaks or
the form of the call (a plain call, a constructor, a member function). The
finder of lost writes (tests/host/write_paths_finder_test.cpp) runs it and
checks that each such call outside the whole-file layer is one it lists with
its reason.

What counts, by the finder's own tables below (from the C, POSIX, C++,
zlib, libzip, SDL2, json-c and giflib manuals):
  - a function that always creates, changes, truncates, moves or removes a
    file, or a folder, by name or through a descriptor (ALWAYS);
  - an opener whose mode or flags say whether it may write (OPENERS): a
    call counts when they do, or when they are not known where the call
    stands (a mode chosen as the program runs). fopen's mode writes with
    "w", "a" or "+"; open's flags with a write access, O_CREAT, O_TRUNC,
    O_APPEND or O_TMPFILE; a stream's openmode with out, app or trunc (an
    ofstream always writes; an fstream does unless its mode is given
    without them); zip_open unless its flags hold ZIP_RDONLY;
  - the runner's own LoadSave_OpenFile, which hands its caller's mode to
    fopen: each of its calls is judged by that mode.
Writes through a handle already open (write, fwrite, <<) begin no write
path of their own: the open that made the handle is the path.

It reads the units through tools/tree_reading (clang-query over the build's
compile_commands.json, each unit parsed once for every tool that reads the
tree, the answers kept).

  write_paths.py [--build DIR] [--jobs N] [--src DIR] [FILE...]

Prints one line per call that counts, sorted:
  FILE:LINE FUNCTION
FILE relative to the sources' root's parent (src/...), LINE where the call
is written (inside a macro, where the macro is used). Exit code 0, or 2
when the compiler could not read every unit.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "tree_reading"))
import tree_reading  # noqa: E402

# Functions that always create, change, truncate, move or remove a file or
# a folder: C and POSIX by their names in the global namespace, the C++
# file system library's by theirs.
ALWAYS = [
    "creat", "creat64", "truncate", "truncate64", "ftruncate", "ftruncate64", "rename", "renameat", "renameat2",
    "remove", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat", "link", "linkat", "symlink", "symlinkat",
    "mknod", "mknodat", "mkfifo", "mkfifoat", "chmod", "fchmod", "fchmodat", "lchmod", "chown", "fchown", "lchown",
    "fchownat", "utime", "utimes", "lutimes", "futimes", "futimens", "utimensat", "futimesat", "tmpfile",
    "tmpfile64", "mkstemp", "mkstemp64", "mkostemp", "mkostemp64", "mkstemps", "mkstemps64", "mkostemps",
    "mkostemps64", "mkdtemp", "fallocate", "fallocate64", "posix_fallocate", "posix_fallocate64",
    "copy_file_range", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
    # zlib, json-c, giflib, SDL2: files made by name
    "json_object_to_file", "json_object_to_file_ext", "EGifOpenFileName", "SDL_SaveBMP_RW",
]
FILESYSTEM = [
    "copy", "copy_file", "copy_symlink", "create_directory", "create_directories", "create_directory_symlink",
    "create_hard_link", "create_symlink", "permissions", "remove", "remove_all", "rename", "resize_file",
]
# last_write_time changes a file only in its forms that take a time.
FILESYSTEM_SETTERS = ["last_write_time"]

# Openers and where their mode stands: (kind, argument index, names).
MODE_STRING = ["fopen", "fopen64", "freopen", "freopen64", "gzopen", "gzopen64", "SDL_RWFromFile",
               "LoadSave_OpenFile"]
FLAGS_1 = ["open", "open64", "__open_2", "__open64_2"]
FLAGS_2 = ["openat", "openat64", "__openat_2", "__openat64_2"]

# Bits of the flags of open (Linux): O_ACCMODE's write access (O_WRONLY,
# O_RDWR), O_CREAT, O_TRUNC, O_APPEND, O_TMPFILE.
OPEN_WRITES = 0o3 | 0o100 | 0o1000 | 0o2000 | 0o20000000
ZIP_RDONLY = 16
IOS_WRITES = {"out", "app", "trunc", "_S_out", "_S_app", "_S_trunc"}
IOS_READS = {"in", "binary", "ate", "_S_in", "_S_bin", "_S_ate"}


def _names(names, scope="::"):
    return ", ".join('"%s%s"' % (scope, n) for n in names)


def query_text(src):
    """This tool's part of the tree's clang-query script: every call that
    may write, bound by how its mode is read ("wpath_KIND")."""
    where = 'isExpansionInFileMatching("%s")' % re.escape(src)

    def stream(cls):
        return 'classTemplateSpecializationDecl(hasName("::std::%s"))' % cls

    matchers = [
        'callExpr(%s, callee(functionDecl(anyOf(hasAnyName(%s), hasAnyName(%s))))).bind("wpath_always")'
        % (where, _names(ALWAYS), _names(FILESYSTEM, "::std::filesystem::")),
        'callExpr(%s, argumentCountIs(3), callee(functionDecl(hasAnyName(%s)))).bind("wpath_always")'
        % (where, _names(FILESYSTEM_SETTERS, "::std::filesystem::")),
        'callExpr(%s, callee(functionDecl(hasAnyName(%s)))).bind("wpath_mode1")' % (where, _names(MODE_STRING)),
        'callExpr(%s, callee(functionDecl(hasAnyName(%s)))).bind("wpath_flags1")' % (where, _names(FLAGS_1)),
        'callExpr(%s, callee(functionDecl(hasAnyName(%s)))).bind("wpath_flags2")' % (where, _names(FLAGS_2)),
        'callExpr(%s, callee(functionDecl(hasName("::zip_open")))).bind("wpath_zip1")' % where,
    ]
    for cls, kind in (("basic_ofstream", "out"), ("basic_fstream", "inout"), ("basic_ifstream", "in"),
                      ("basic_filebuf", "buf")):
        # A stream opened by its constructor (not the default, nor a move)
        # or by open().
        matchers.append('cxxConstructExpr(%s, unless(argumentCountIs(0)), hasDeclaration(cxxConstructorDecl('
                        'unless(isMoveConstructor()), unless(isCopyConstructor()), ofClass(%s)))).bind("wpath_%s")'
                        % (where, stream(cls), kind))
        matchers.append('cxxMemberCallExpr(%s, callee(cxxMethodDecl(hasName("open"), ofClass(%s)))).bind("wpath_%s")'
                        % (where, stream(cls), kind))
    # Each call's place where it is written (a macro's use, not its text) and
    # its tree, for the mode.
    return ("set output diag\nenable output dump\n" + "".join("match %s\n" % m for m in matchers) +
            "disable output dump\n")


# ---- reading the answers ----------------------------------------------------------

BINDING = re.compile(r'^Binding for "(wpath_\w+)":$')
NODE = re.compile(r"^([| `-]*)(\w+)(.*)$")
PLACE = re.compile(r'^(/.+?):(\d+):\d+: note: "(\w+)" binds here$')
FUNCTION = re.compile(r"\bFunction 0x[0-9a-f]+ '([^']+)'")
MEMBER = re.compile(r"'<bound member function type>' [.>-]+(\w+) ")
VAR = re.compile(r"\b(?:Var|EnumConstant) 0x[0-9a-f]+ '(\w+)'")
INTEGER = re.compile(r"'[^']*' (-?\d+)$")
STRING = re.compile(r'lvalue "((?:[^"\\]|\\.)*)"$')


class Node:
    def __init__(self, kind, text):
        self.kind, self.text, self.children = kind, text, []


def parse_dump(lines):
    """The tree of a dump (clang's text dumper: two characters a level,
    "|-" or "`-" before a node, "| " or "  " for each level above)."""
    root, stack = None, []
    for line in lines:
        m = NODE.match(line)
        if not m:
            continue
        depth = len(m.group(1)) // 2
        node = Node(m.group(2), m.group(3))
        if depth == 0:
            root, stack = node, [node]
            continue
        del stack[depth:]
        if len(stack) != depth:
            continue  # (a line the dumper wrapped: no node of its own)
        stack[-1].children.append(node)
        stack.append(node)
    return root


def dumps(answer):
    """(kind, place, lines of the dump) of each write path's binding in an
    answer: the place is where clang-query's note puts the call (file,
    line), the dump follows it."""
    out, kind, place, lines = [], None, None, []
    for line in answer.split("\n"):
        m = PLACE.match(line)
        if m and m.group(3).startswith("wpath_"):
            place = (m.group(1), int(m.group(2)))
            continue
        m = BINDING.match(line)
        if m:
            if kind:
                out.append((kind, place, lines))
            kind, lines = m.group(1)[len("wpath_"):], []
            continue
        if kind is None:
            continue
        if not line.strip() or line.startswith("Match #") or re.match(r"^\d+ match", line):
            out.append((kind, place, lines))
            kind, place, lines = None, None, []
            continue
        lines.append(line)
    if kind:
        out.append((kind, place, lines))
    return out


def strip(node):
    """Past the nodes that only carry a value on."""
    while node and node.kind in ("ImplicitCastExpr", "ParenExpr", "CStyleCastExpr", "CXXFunctionalCastExpr",
                                 "ConstantExpr", "MaterializeTemporaryExpr", "CXXBindTemporaryExpr",
                                 "CXXStaticCastExpr") and node.children:
        node = node.children[-1]
    return node


def integer(node):
    """The value of an integer constant written out (literals and the bit
    operators on them, as the headers' macros expand), or None."""
    node = strip(node)
    if node is None:
        return None
    if node.kind == "IntegerLiteral":
        m = INTEGER.search(node.text)
        return int(m.group(1)) if m else None
    if node.kind == "BinaryOperator" and len(node.children) == 2:
        a, b = integer(node.children[0]), integer(node.children[1])
        if a is None or b is None:
            return None
        op = re.search(r"'([|&^+])'", node.text)
        if not op:
            return None
        return {"|": a | b, "&": a & b, "^": a ^ b, "+": a + b}[op.group(1)]
    return None


def openmode(node):
    """The names of a stream's openmode written out (out | binary...), or
    None when it is not known where the call stands."""
    node = strip(node)
    if node is None:
        return None
    if node.kind == "DeclRefExpr":
        m = VAR.search(node.text)
        return {m.group(1)} if m and m.group(1) in IOS_WRITES | IOS_READS else None
    if node.kind in ("CXXOperatorCallExpr", "CallExpr") and re.search(r"'operator\|'|'\|'", node.text + "".join(
            c.text for c in node.children[:1])):
        names = set()
        for arg in node.children[1:]:
            part = openmode(arg)
            if part is None:
                return None
            names |= part
        return names
    if node.kind == "BinaryOperator" and re.search(r"'\|'", node.text):
        a, b = openmode(node.children[0]), openmode(node.children[1])
        return None if a is None or b is None else a | b
    return None


def mode_text(node):
    node = strip(node)
    if node is not None and node.kind == "StringLiteral":
        m = STRING.search(node.text)
        return m.group(1) if m else None
    return None


def arguments(root):
    """The arguments of a call, constructor or member call."""
    if root.kind == "CXXConstructExpr":
        return root.children
    return root.children[1:]


def callee(kind, root):
    if kind in ("out", "inout", "in", "buf"):
        cls = {"out": "basic_ofstream", "inout": "basic_fstream", "in": "basic_ifstream", "buf": "basic_filebuf"}[kind]
        return "std::%s%s" % (cls, "::open" if root.kind == "CXXMemberCallExpr" else "")
    for node in [root] + root.children[:1] + (root.children[0].children if root.children else []):
        m = FUNCTION.search(node.text)
        if m:
            name = m.group(1)
            return "std::filesystem::" + name if name in FILESYSTEM + FILESYSTEM_SETTERS and "filesystem" in \
                root.children[0].text + node.text else name
    return "?"


def writes(kind, root):
    """Whether the call may write, by its mode where it stands."""
    args = arguments(root)

    def arg(i):
        return args[i] if i < len(args) and args[i].kind != "CXXDefaultArgExpr" else None

    if kind == "always":
        return True
    if kind == "mode1":
        mode = mode_text(arg(1))
        return mode is None or any(c in mode for c in "wa+")
    if kind in ("flags1", "flags2"):
        flags = integer(arg(1 if kind == "flags1" else 2))
        return flags is None or bool(flags & OPEN_WRITES)
    if kind == "zip1":
        flags = integer(arg(1))
        return flags is None or not flags & ZIP_RDONLY
    if kind == "out":
        return True
    mode = arg(1)
    if mode is None:
        return kind in ("inout", "buf")  # fstream's default is in | out (filebuf's open takes one)
    names = openmode(mode)
    return names is None or bool(names & IOS_WRITES)


def write_paths(answer, top):
    """The write paths of one unit's answer: {(file, line, function)}."""
    out = set()
    for kind, place, lines in dumps(answer):
        root = parse_dump(lines)
        if root is None or not writes(kind, root):
            continue
        # (a call whose place the note does not give is listed all the same,
        # with no place: no list entry can excuse it)
        where = (os.path.relpath(os.path.normpath(place[0]), top), place[1]) if place else ("?", 0)
        out.add(where + (callee(kind, root),))
    return out


def main(argv):
    def lines_of(answer, src):
        top = os.path.dirname(os.path.normpath(src))
        return {"%s:%d %s" % found for found in write_paths(answer, top)}

    return tree_reading.tool_main(argv, __doc__.split("\n\n")[0], "write_paths", lines_of)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
