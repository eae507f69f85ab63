#!/usr/bin/env python3
"""held_values: lists what the runner's sources keep of script values outside
the object graph, as the compiler reads them. The held-values sweep
(tests/sweep/held_values_sweep_test.cpp) runs it and checks that each holder
it names has its row.

A holder is
  - a field, a global, a static member or a function-local static whose type
    keeps a script value: RValue and the value holders of the object core
    (RootedValue, HeldValue, OwnedValue), a script object (KXObjectBase or a
    class deriving from it) or the root container, reached through type
    aliases, pointers, references, arrays and the template arguments of
    smart pointers and containers (std::unique_ptr<RValue[]>,
    std::vector<std::pair<int, CInstance*>>...), up to four levels deep.
    Fields of the object graph's own classes are left out (their Mark marks
    them), and so are the fields of a template's instantiation (the
    declaration that instantiates it with a value type is the holder) and
    functions and callables (a function's parameter types keep nothing);
  - a function that takes, gives back or drops a hold (calls GCRoots_Add,
    GCRoots_Remove or GCRoots_Forget).

It reads each translation unit under src/ as clang-query (clang-tools-14)
parses it from the build's compile_commands.json, through tools/tree_reading,
which parses each unit once for every tool that reads the tree and keeps
the answers: a later run parses only the units a change reaches.

  held_values.py [--build DIR] [--jobs N] [--src DIR] [FILE...]

Prints one line per holder, sorted:
  field  FILE CLASS::NAME  FILE:LINE
  global FILE NAME  FILE:LINE
  static FILE FUNCTION::NAME  FILE:LINE      (a function-local static)
  site   FILE FUNCTION  FILE:LINE             (a call of a hold routine)
FILE relative to the sources' root (src/). Exit code 0, or 2 when the
compiler could not read every unit.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "tree_reading"))
import tree_reading  # noqa: E402

# The types that keep a script value, by their class names; every class
# deriving from KXObjectBase is one too.
VALUE_CLASSES = ["RValue", "RootedValue", "HeldValue", "OwnedValue", "KXObjectBase", "RefDynamicArrayOfRValue",
                 "GCObjectContainer"]
HOLD_ROUTINES = ["GCRoots_Add", "GCRoots_Remove", "GCRoots_Forget"]
DEPTH = 4


def query_text(src):
    names = ", ".join('"%s"' % n for n in VALUE_CLASSES)
    lines = ["set bind-root false",
             'let v0 qualType(hasCanonicalType(recordType(hasDeclaration(cxxRecordDecl(anyOf(hasAnyName(%s), '
             'isDerivedFrom("KXObjectBase")))))))' % names]
    for d in range(1, DEPTH + 1):
        p = "v%d" % (d - 1)
        lines.append(("let v%d " % d) + (
            "qualType(anyOf({p}, hasCanonicalType(pointerType(pointee({p}))), "
            "hasCanonicalType(referenceType(pointee({p}))), hasCanonicalType(arrayType(hasElementType({p}))), "
            "hasCanonicalType(recordType(hasDeclaration(classTemplateSpecializationDecl("
            "hasAnyTemplateArgument(refersToType({p}))))))))").format(p=p))
    graph = 'cxxRecordDecl(anyOf(hasName("KXObjectBase"), isDerivedFrom("KXObjectBase")))'
    where = 'isExpansionInFileMatching("%s")' % re.escape(src)
    # The named function a declaration or call stands in (a lambda's body
    # counts as its enclosing function's).
    fn = ("functionDecl(unless(isImplicit()), unless(cxxMethodDecl(ofClass(cxxRecordDecl(isLambda())))), "
          "optionally(cxxMethodDecl(ofClass(cxxRecordDecl().bind(\"fnclass\")))))")
    holder = ("declaratorDecl(%s, hasType(v%d), anyOf("
              "fieldDecl(unless(isImplicit()), unless(hasParent(%s)), unless(hasAncestor(classTemplateSpecializationDecl())), "
              "hasParent(recordDecl().bind(\"class\")))"
              ".bind(\"field\"), "
              "varDecl(hasGlobalStorage(), unless(isStaticLocal()), optionally(hasParent(recordDecl().bind(\"class\"))))"
              ".bind(\"global\"), "
              "varDecl(isStaticLocal(), hasAncestor(%s.bind(\"fn\"))).bind(\"static\")))" % (where, DEPTH, graph, fn))
    site = ('callExpr(%s, callee(functionDecl(hasAnyName(%s))), hasAncestor(%s.bind("fn"))).bind("site")'
            % (where, ", ".join('"%s"' % n for n in HOLD_ROUTINES), fn))
    # The holders' names and types as the compiler prints them (the first
    # line of each declaration's dump), then where each stands.
    return "\n".join(lines + ["set output dump", "match " + re.sub(r'\.bind\("(class|fn|fnclass)"\)', '', holder),
                              "set output diag", "match " + holder, "match " + site]) + "\n"


DUMP_DECL = re.compile(r"^(?:FieldDecl|VarDecl) 0x[0-9a-f]+ (?:parent 0x[0-9a-f]+ )?(?:prev 0x[0-9a-f]+ )?<([^:>]+):(\d+):(\d+)[,>].*? (?:col|line):[\d:]+ "
                       r"(?:(?:used|referenced|implicit|invalid|constexpr|inline|static|extern|thread_local|mutable|"
                       r"__module_private__)\s+)*([A-Za-z_]\w*) '")
BINDS = re.compile(r'^(.+?):(\d+):(\d+): note: "(\w+)" binds here$')
NAME_BEFORE_PAREN = re.compile(r"((?:[A-Za-z_]\w*\s*(?:<[^<>()]*>)?\s*::\s*)*~?[A-Za-z_]\w*)\s*\(")
NOT_A_NAME = {"decltype", "alignas", "__attribute__", "sizeof", "noexcept", "requires", "static_assert", "void",
              "alignof", "operator", "if", "for", "while", "switch", "return"}
CLASS_NAME = re.compile(r"\b(?:class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*|alignas\([^)]*\)\s*)*([A-Za-z_]\w*)")


def parse(stdout):
    """(names, matches): names maps "path:line:col" to the declared name; each
    match is a dict of its bindings: name -> (path, line, column)."""
    names, matches, current = {}, [], None
    for line in stdout.split("\n"):
        m = DUMP_DECL.match(line)
        if m:
            names.setdefault("%s:%s:%s" % (os.path.normpath(m.group(1)), m.group(2), m.group(3)), []).append(m.group(4))
            continue
        if line.startswith("Match #"):
            current = {}
            matches.append(current)
            continue
        m = BINDS.match(line)
        if m and current is not None:
            current[m.group(4)] = (os.path.normpath(m.group(1)), int(m.group(2)), int(m.group(3)))
    return names, matches


def source_text(path, line, column, cache):
    if path not in cache:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                cache[path] = f.read().split("\n")
        except OSError:
            cache[path] = []
    lines = cache[path]
    if line < 1 or line > len(lines):
        return ""
    return " ".join([lines[line - 1][column - 1:]] + lines[line:line + 6])


def class_name(text):
    """The name a class's head declares (past its template parameters)."""
    for m in CLASS_NAME.finditer(text):
        rest = text[m.end():].lstrip()
        if not rest or rest[0] not in ",>=":
            return m.group(1)
    return None


def function_name(text):
    for m in NAME_BEFORE_PAREN.finditer(text):
        name = re.sub(r"<[^<>()]*>", "", re.sub(r"\s+", "", m.group(1)))
        if name.split("::")[-1] not in NOT_A_NAME:
            return name
    return "?"


def qualified_function(match, cache):
    """The name of the function a match stands in, with its class where the
    source does not name it (a member defined in its class)."""
    name = function_name(source_text(*match["fn"], cache))
    if "fnclass" in match and "::" not in name:
        c = class_name(source_text(*match["fnclass"], cache))
        if c:
            name = c + "::" + name
    return name


def holders_of(stdout, src, cache):
    """The holder lines of one unit's answer."""
    names, matches = parse(stdout)
    out = set()

    def rel(loc):
        return os.path.relpath(loc[0], src)

    def where(loc):
        return "%s:%d" % (rel(loc), loc[1])

    for m in matches:
        if "site" in m and "fn" in m:
            out.add("site %s %s %s" % (rel(m["fn"]), qualified_function(m, cache), where(m["site"])))
            continue
        kind = next((k for k in ("field", "global", "static") if k in m), None)
        if not kind:
            continue
        loc = m[kind]
        declared = names.get("%s:%d:%d" % loc)
        if not declared:
            out.add("unnamed %s %s" % (rel(loc), where(loc)))
            continue
        owner = ""
        if "class" in m:
            c = class_name(source_text(*m["class"], cache))
            owner = (c + "::") if c else ""
        elif "fn" in m:
            owner = qualified_function(m, cache) + "::"
        for name in declared:
            out.add("%s %s %s%s %s" % (kind, rel(loc), owner, name, where(loc)))
    return out


def main(argv):
    text_cache = {}
    return tree_reading.tool_main(argv, __doc__.split("\n\n")[0], "held_values",
                                  lambda answer, src: holders_of(answer, src, text_cache))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
