#!/usr/bin/env python3
"""tree_reading: reads every translation unit of src/ as the compiler does,
once for every tool that asks about the tree, and keeps each unit's answer.

The tools that read the tree (tools/held_values: what the sources keep of
script values; tools/write_paths: every call that can change a file) each
give a part of one clang-query script (their query_text(src)). One
clang-query run per unit answers all parts together, since parsing a unit
costs far more than matching in it; each answer is kept in a cache beside
the build's compile commands, keyed by the unit's text, the texts of the
project headers it includes and the whole script, so a later run parses only
the units a change reaches. Each tool then reads its own matches out of the
answers (they name their bindings apart).

  tree_reading.py [--build DIR] [--jobs N] [--src DIR]

fills the cache (./dev test runs it on all processors before the tests, so
that the tests' own readings find it full). Exit code 0, or 2 when the
compiler could not read every unit.
"""
import argparse
import concurrent.futures
import hashlib
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# The tools whose query parts make the script, in this order.
PARTS = [os.path.join(ROOT, "tools", "held_values", "held_values.py"),
         os.path.join(ROOT, "tools", "write_paths", "write_paths.py")]


def _load(path):
    name = "tree_reading_part_" + os.path.splitext(os.path.basename(path))[0]
    if name in sys.modules:
        return sys.modules[name]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


def query_text(src):
    """The whole clang-query script: every tool's part, each starting from
    the same settings."""
    parts = []
    for path in PARTS:
        parts.append("set bind-root false\nset output diag\n" + _load(path).query_text(src).rstrip("\n") + "\n")
    return "".join(parts)


def compile_units(build, src):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    return sorted({os.path.normpath(os.path.join(e["directory"], e["file"])) for e in entries
                   if os.path.normpath(os.path.join(e["directory"], e["file"])).startswith(src)})


def unit_key(unit, query, src, include_cache):
    """A digest of the unit's text, the texts of the project's files it
    includes (followed through their own includes) and the query."""
    h = hashlib.sha256(query.encode())
    seen, todo = set(), [unit]
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        if path not in include_cache:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                data = b""
            includes = []
            for inc in re.findall(rb'^\s*#\s*include\s*"([^"]+)"', data, re.M):
                inc = inc.decode(errors="replace")
                for base in (os.path.dirname(path), src):
                    candidate = os.path.normpath(os.path.join(base, inc))
                    if os.path.exists(candidate):
                        includes.append(candidate)
                        break
            include_cache[path] = (hashlib.sha256(data).hexdigest(), includes)
        digest, includes = include_cache[path]
        h.update(path.encode() + b"\0" + digest.encode())
        todo.extend(includes)
    return h.hexdigest()


def run_query(unit, build, query_file, clang_query):
    command = [clang_query, "-p", build, "-f", query_file, "--extra-arg=-Wno-everything", unit]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    return done.stdout, done.stderr, done.returncode


def read_tree(build, src, jobs, files=None, tool="tree_reading"):
    """{unit: clang-query's answer} for every unit under src (or the named
    ones), or (None, why) when the tree could not be read."""
    src = os.path.normpath(os.path.abspath(src)) + "/"
    clang_query = shutil.which("clang-query-14") or shutil.which("clang-query")
    if not clang_query:
        return None, "%s: clang-query is missing (Debian package clang-tools-14; ./dev setup installs it)" % tool
    if not os.path.exists(os.path.join(build, "compile_commands.json")):
        return None, "%s: no %s/compile_commands.json (configure the build first)" % (tool, build)
    units = compile_units(build, src)
    if files:
        named = {os.path.normpath(os.path.abspath(f)) for f in files}
        units = [u for u in units if u in named]
    query = query_text(src)
    cache_dir = os.path.join(build, "tree_reading_cache")
    os.makedirs(cache_dir, exist_ok=True)
    include_cache, answers, todo = {}, {}, []
    for u in units:
        path = os.path.join(cache_dir, unit_key(u, query, src, include_cache))
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                answers[u] = f.read()
        else:
            todo.append((u, path))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        query_file = os.path.join(scratch, "query")
        with open(query_file, "w", encoding="utf-8") as f:
            f.write(query)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
            done = pool.map(lambda t: (t, run_query(t[0], build, query_file, clang_query)), todo)
            for (unit, path), (out, err, code) in done:
                errors = [l for l in err.split("\n") if re.search(r"\b(fatal )?error: ", l)]
                if code != 0 or errors:
                    failures.append("%s: %s" % (unit, "\n".join(errors) or err.strip() or "exit %d" % code))
                    continue
                with open(path + ".tmp", "w", encoding="utf-8") as f:
                    f.write(out)
                os.replace(path + ".tmp", path)
                answers[unit] = out
    if failures:
        return None, "%s: clang-query could not read every unit:\n%s" % (tool, "\n".join(failures))
    return answers, None


def tool_main(argv, description, tool, lines_of):
    """The command of a tool that reads the tree: options --build, --src,
    --jobs and the units to read (all when none); prints, sorted, the lines
    `lines_of(answer, src)` gives for the units' answers. Exit code 0, or 2
    when the tree could not be read."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    parser.add_argument("--src", default=os.path.join(ROOT, "src"))
    parser.add_argument("--jobs", type=int, default=max(1, min(4, os.cpu_count() or 2)))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args(argv)
    src = os.path.normpath(os.path.abspath(args.src)) + "/"
    answers, failure = read_tree(args.build, src, args.jobs, args.files, tool)
    if answers is None:
        print(failure, file=sys.stderr)
        return 2
    lines = set()
    for answer in answers.values():
        lines.update(lines_of(answer, src))
    for line in sorted(lines):
        print(line)
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    parser.add_argument("--src", default=os.path.join(ROOT, "src"))
    parser.add_argument("--jobs", type=int, default=max(1, min(4, os.cpu_count() or 2)))
    args = parser.parse_args(argv)
    answers, failure = read_tree(args.build, args.src, args.jobs)
    if answers is None:
        print(failure, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
