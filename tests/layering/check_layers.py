#!/usr/bin/env python3
"""The module layering check.

A module is the first folder under src/, or records/. A folder under src/
that holds only folders (no files of its own) is a family instead: each of
its folders is a module, named "<family>/<folder>" (src/task/standard is
the module task/standard). The includes are the compiler's own, in every
configuration given (the debug and the release build): every translation
unit of src/ and records/ in each build's compile database
(compile_commands.json) is preprocessed as the compiler enters it, a unity
batch whole, with -E -dI, which writes every #include and #import the
compiler meets and line markers naming each file it opened. So an include
spelled through a macro, one made by a generated header of the build folder,
one through a symbolic link to a folder, one in an included table (.def,
.ipp, ...), one under #pragma once that is not opened again, one that only a
configuration's macros (NDEBUG) reach, and a project header among the
precompiled headers all count; one in a branch the compiler skips does not.
A file that lies in no module (a generated header, a system header) passes
its includes on to the module file that included it; what no module file
includes (a batch's own lines, the precompiled headers) is included by the
unit's own sources. Each file the compiler reaches in another module is an
edge from the including file's module to that one; a file of tests/ or
bench/ reached from product code fails, and so does a unity batch whose
sources lie in more than one module (a file could then compile only on an
include another module's file made before it). A source file straight under
src/ is in no module and fails, and so does a unit the compiler cannot
preprocess and a build without a compile database. A header no unit reaches
is read alone. The table (layers.txt beside this file) lists, for each
module, the modules it may include; it must itself be free of cycles. The
check fails on an edge the table does not allow, on an allowance no include
uses (so the table says what the code does), on a module without a row, on
a row for a module that does not exist, and on any cycle in the include
graph. Known exceptions ("! from -> to") are edges still to be broken: they
pass, they are left out of the cycle search, and one that no longer occurs
fails so that it is taken out of the table.

Usage: check_layers.py SOURCE_ROOT BUILD_DIR... [--table TABLE]   (prints the graph, exit 1 on failure)
"""

from __future__ import annotations

import concurrent.futures
import functools
import json
import os
import re
import shlex
import subprocess
import sys
from dataclasses import dataclass, field

# Every ending GCC reads as a C or C++ source or header, and the ones used
# for included template bodies.
SOURCE_SUFFIXES = (".c", ".cc", ".cp", ".cpp", ".cxx", ".c++", ".C", ".h", ".hh", ".hpp", ".hxx", ".h++", ".H",
                   ".inc", ".inl", ".ipp", ".tpp", ".tcc", ".txx", ".ixx", ".cppm")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".H")
# Comments and literals, so that a directive inside a comment is not read and
# a "//" or "/*" inside a literal is no comment.
_LEXEMES = re.compile(r'R"([^()\\ \n]{0,16})\(.*?\)\1"|//(?:[^\n]|\\\n)*|/\*.*?\*/'
                      r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank_comments(text: str) -> str:
    """The text with every comment turned to spaces, its line ends kept."""
    def blank(match: re.Match) -> str:
        lexeme = match.group(0)
        if lexeme.startswith(("//", "/*")):
            return re.sub(r"[^\n]", " ", lexeme)
        return lexeme
    return _LEXEMES.sub(blank, text)

@dataclass
class Table:
    allowed: dict[str, set[str]] = field(default_factory=dict)
    exceptions: set[tuple[str, str]] = field(default_factory=set)


def parse_table(text: str) -> tuple[Table, list[str]]:
    table = Table()
    problems: list[str] = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("!"):
            parts = line[1:].split("->")
            if len(parts) != 2 or not parts[0].strip() or not parts[1].strip():
                problems.append(f"table line {number}: an exception is '! from -> to'")
                continue
            table.exceptions.add((parts[0].strip(), parts[1].strip()))
            continue
        name, sep, rest = line.partition(":")
        name = name.strip()
        if not sep or not name:
            problems.append(f"table line {number}: a row is 'module: allowed modules'")
            continue
        if name in table.allowed:
            problems.append(f"table line {number}: second row for {name}")
            continue
        table.allowed[name] = set(rest.split())
    return table, problems


def families_of(root: str) -> set[str]:
    """The folders under src/ that hold folders and no files of their own."""
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        return set()
    found = set()
    for name in os.listdir(src):
        folder = os.path.join(src, name)
        if not os.path.isdir(folder):
            continue
        entries = os.listdir(folder)
        if entries and all(os.path.isdir(os.path.join(folder, e)) for e in entries):
            found.add(name)
    return found


def modules_of(root: str) -> set[str]:
    found = set()
    src = os.path.join(root, "src")
    families = families_of(root)
    if os.path.isdir(src):
        for name in os.listdir(src):
            if not os.path.isdir(os.path.join(src, name)):
                continue
            if name in families:
                found.update(f"{name}/{m}" for m in os.listdir(os.path.join(src, name)))
            else:
                found.add(name)
    if os.path.isdir(os.path.join(root, "records")):
        found.add("records")
    return found


def module_of_path(parts: list[str], families: set[str]) -> str:
    """The module a path below src/ (or an include) falls in: its first part,
    or its first two where the first is a family."""
    if parts[0] in families and len(parts) > 1:
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def module_of_file(root: str, path: str, modules: set[str], families: set[str]) -> str | None:
    """The module a file of the tree (existing or not) lies in, or None."""
    rel = os.path.relpath(os.path.normpath(path), root).split(os.sep)
    if rel[0] == "records" and len(rel) > 1:
        return "records"
    if rel[0] != "src" or len(rel) < 3:
        return None  # outside src/, or straight under it
    module = module_of_path(rel[1:], families)
    inside = len(rel) > (3 if module.count("/") else 2)
    return module if module in modules and inside else None


def source_files(root: str):
    """Every C++ source and header of src/ and records/, sorted."""
    for top in ("src", "records"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


@dataclass
class Unit:
    """One translation unit as the build compiles it."""
    source: str          # real path of the source file (or of a unity batch)
    directory: str       # the compiler's working folder
    arguments: list[str]  # the compile command, without its output and input
    output: str = ""     # the object the build writes (a unity batch's sources share their batch's)
    members: list[str] = field(default_factory=list)  # a batch's sources of src/ and records/; else the source


# Flags that name the command's output: the check preprocesses the unit to
# its standard output. A precompiled header stays: preprocessing reads its
# text (GCC uses a .gch only with -fpch-preprocess), so a project header put
# there is an include of every unit that has it.
_DROP_WITH_VALUE = {"-o", "-c", "-MF", "-MT", "-MQ"}
_DROP = {"-Winvalid-pch", "-MD", "-MMD", "-M", "-MM", "-MP"}


def _unity_sources(path: str) -> list[str] | None:
    """The sources a CMake unity batch names, or None for an ordinary unit."""
    if os.sep + "Unity" + os.sep not in path or not os.path.basename(path).startswith("unity_"):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return re.findall(r'^#include "([^"]+)"', f.read(), re.M)


def compile_database(build: str) -> list[dict]:
    """The build's compile_commands.json; a build folder without one is the
    check's failure (configure that build first)."""
    path = os.path.join(build, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except OSError as e:
        raise MissingBuild(f"{path} cannot be read ({e.strerror}): configure that build first") from None


class MissingBuild(Exception):
    pass


def _commands(root: str, build: str):
    """(directory, kept arguments, listed file, output) of every entry of the
    build's compile database."""
    for entry in compile_database(build):
        directory = entry["directory"]
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        listed = os.path.realpath(os.path.join(directory, entry["file"]))
        kept: list[str] = []
        output = ""
        skip = False
        for i, arg in enumerate(arguments):
            if skip:
                skip = False
                continue
            if arg == "-o" and i + 1 < len(arguments):
                output = os.path.join(directory, arguments[i + 1])
            if arg in _DROP_WITH_VALUE:
                skip = True
                continue
            if arg in _DROP or os.path.realpath(os.path.join(directory, arg)) == listed:
                continue
            kept.append(arg)
        yield directory, kept, listed, output


def units_of(root: str, build: str) -> list[Unit]:
    """The units of src/ and records/ in the build's compile database, each
    source once (the first command that compiles it); a unity batch's
    sources each stand alone with the batch's flags."""
    tops = [os.path.realpath(os.path.join(root, t)) + os.sep for t in ("src", "records")]
    units: dict[str, Unit] = {}
    for directory, kept, listed, output in _commands(root, build):
        sources = _unity_sources(listed)
        for source in sources if sources is not None else [listed]:
            real = os.path.realpath(os.path.join(directory, source))
            if any(real.startswith(top) for top in tops) and real not in units:
                units[real] = Unit(real, directory, kept, output, [real])
    return [units[k] for k in sorted(units)]


def translation_units(root: str, build: str) -> list[Unit]:
    """The translation units the build compiles that hold a source of src/
    or records/: a unity batch whole, as the compiler enters it, with its
    sources of the tree as members."""
    tops = [os.path.realpath(os.path.join(root, t)) + os.sep for t in ("src", "records")]
    units: dict[str, Unit] = {}
    for directory, kept, listed, output in _commands(root, build):
        sources = _unity_sources(listed)
        members = [os.path.realpath(os.path.join(directory, s)) for s in (sources if sources is not None else [listed])]
        members = [m for m in members if any(m.startswith(top) for top in tops)]
        if members and listed not in units:
            units[listed] = Unit(listed, directory, kept, output, members)
    return [units[k] for k in sorted(units)]


def header_units(root: str, units: list[Unit], reached: set[str]) -> list[Unit]:
    """The headers of src/ and records/ that no unit reaches, each read alone
    with the flags of a source beside it (else of its module, else of any), so
    that a header only the tests include has its includes checked too."""
    real_root = os.path.realpath(root)
    by_source = {u.source: u for u in units}
    compiled = sorted(by_source)
    found = []
    for path in source_files(root):
        real = os.path.realpath(path)
        if real in reached or real in by_source or not real.endswith(HEADER_SUFFIXES) or not compiled:
            continue
        folder = os.path.dirname(real) + os.sep
        module = os.path.relpath(real, real_root).split(os.sep)[:2]
        like = (next((k for k in compiled if k.startswith(folder)), None)
                or next((k for k in compiled if os.path.relpath(k, real_root).split(os.sep)[:2] == module), None)
                or compiled[0])
        found.append(Unit(real, by_source[like].directory, by_source[like].arguments))
    return found


# What -E -dI writes that the check reads: line markers ('# 12 "file" 1':
# the next line is line 12 of file, entered (1) or returned to (2)) and each
# #include directive the compiler met, its name after macros, whether or not
# it then opened the file (one already read under #pragma once or a guard is
# not opened again, and its directive still counts).
_DIRECTIVE = re.compile(r'^(?:# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)|#\s*(?:include(?:_next)?|import)\s+(?:"([^"]*)"|<([^>]*)>))[ \t]*$', re.M)


@dataclass
class Include:
    includer: str   # real path of the file that holds the directive
    line: int
    target: str     # real path of the file it names
    chain: tuple[str, ...]  # the files open around it, outermost first


@functools.lru_cache(maxsize=None)
def _real(folder: str, name: str) -> str:
    return os.path.realpath(os.path.join(folder, name))


def _search_folders(unit: Unit) -> tuple[list[str], list[str]]:
    """The quoted-only and the general include folders of the command, in the
    compiler's order, then the compiler's own."""
    quote: list[str] = []
    general: list[str] = []
    args = unit.arguments
    for i, arg in enumerate(args):
        for flag, into in (("-iquote", quote), ("-I", general), ("-isystem", general), ("-idirafter", general)):
            if arg == flag and i + 1 < len(args):
                into.append(os.path.join(unit.directory, args[i + 1]))
            elif arg.startswith(flag) and len(arg) > len(flag) and flag in ("-I", "-iquote"):
                into.append(os.path.join(unit.directory, arg[len(flag):]))
    return quote, general


def includes_of(unit: Unit) -> tuple[list[Include], str | None]:
    """Every #include the compiler meets in a unit, each with the file it
    names; or the compiler's complaint."""
    command = unit.arguments + ["-E", "-dI", "-o", "-", unit.source]
    if unit.source.endswith(HEADER_SUFFIXES):
        command = unit.arguments + ["-E", "-dI", "-o", "-", "-x", "c++-header", unit.source]
    try:
        done = subprocess.run(command, cwd=unit.directory, capture_output=True, text=True, errors="replace")
    except OSError as e:
        return [], f"{command[0]}: {e.strerror}"
    if done.returncode != 0:
        errors = [l for l in done.stderr.splitlines() if "error" in l] or done.stderr.splitlines()
        return [], (errors[0] if errors else f"exit {done.returncode}")
    quote, general = _search_folders(unit)
    text = done.stdout
    found: list[Include] = []
    stack: list[str] = []   # the files open, innermost last (real paths; "" for <built-in>)
    line = 1
    at = 0
    pending: tuple[str, int, str, bool, tuple[str, ...]] | None = None

    def settle_pending() -> None:
        # A directive the compiler did not follow into a file: the file it
        # names is the first the compiler's search finds.
        nonlocal pending
        if pending is None:
            return
        includer, number, name, quoted, chain = pending
        pending = None
        folders = ([os.path.dirname(includer)] + quote if quoted else []) + general
        for folder in folders:
            candidate = os.path.join(folder, name)
            if os.path.isfile(candidate):
                found.append(Include(includer, number, _real(folder, name), chain))
                return

    for match in _DIRECTIVE.finditer(text):
        line += text.count("\n", at, match.start())
        at = match.start()
        if match.group(1) is not None:
            number, name, flags = int(match.group(1)), match.group(2), match.group(3).split()
            path = "" if name.startswith("<") else _real(unit.directory, name)
            if "1" in flags:
                if pending is not None and path:
                    includer, number_at, _, _, chain = pending
                    found.append(Include(includer, number_at, path, chain))
                    pending = None
                settle_pending()
                stack.append(path)
            elif "2" in flags:
                settle_pending()
                while stack and stack[-1] != path:
                    stack.pop()
            else:
                if stack and stack[-1] != path:
                    settle_pending()
                if not stack:
                    stack.append(path)
                else:
                    stack[-1] = path
            # The marker's own line is not part of the file; the next one is number.
            line = number - 1
        else:
            settle_pending()
            quoted = match.group(4) is not None
            includer = stack[-1] if stack else ""
            if includer:
                pending = (includer, line, match.group(4) if quoted else match.group(5), quoted, tuple(stack))
        # This match's own line ends at the next newline.
        at = match.start()
    settle_pending()
    return found, None


def scan(root: str, builds: list[str]) -> tuple[dict[tuple[str, str], list[str]], list[str]]:
    """Edges between modules, each with the places that make it ("file
    includes file"), and the failures found on the way: a source file in no
    module, test or benchmark code reached from product code, a unity batch
    that spans modules, a unit that cannot be preprocessed."""
    modules = modules_of(root)
    families = families_of(root)
    real_root = os.path.realpath(root)
    not_product = {os.path.join(real_root, top) + os.sep: kind for top, kind in (("tests", "test code"),
                                                                                  ("bench", "benchmark code"))}
    edges: dict[tuple[str, str], list[str]] = {}
    failures: list[str] = []
    for path in source_files(root):
        if module_of_file(root, path, modules, families) is None:
            failures.append(f"{os.path.relpath(path, root)} lies in no module: a source file belongs in a module's folder")

    def shown(path: str) -> str:
        return os.path.relpath(path, real_root) if path.startswith(real_root + os.sep) else path

    # Every configuration's units: a file entered only under NDEBUG, say,
    # is the release build's include.
    units = [unit for build in builds for unit in translation_units(root, build)]
    sources = units_of(root, builds[0])  # the flags a header read alone takes
    for unit in units:
        owners = sorted({m for m in (module_of_file(real_root, s, modules, families) for s in unit.members) if m})
        if len(owners) > 1:
            failures.append(f"the unity batch {shown(unit.source)} compiles files of modules {', '.join(owners)} "
                            "together (a file may then compile only on another module's include): keep a batch "
                            "within one module")
    # Preprocessing and reading its output both take a core: one process each.
    with concurrent.futures.ProcessPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        results = list(pool.map(includes_of, units))
        reached = {i.target for includes, _ in results for i in includes}
        headers = header_units(root, sources, reached)
        units += headers
        results += list(pool.map(includes_of, headers, chunksize=4))
    for unit, (includes, complaint) in zip(units, results):
        if complaint is not None:
            failures.append(f"{shown(unit.source)} could not be preprocessed: {complaint}")
            continue
        # What no file of a module includes (a unity batch's own lines, a
        # header the command line forces in, the precompiled headers) is
        # included by the unit's own sources.
        first = unit.members[0] if unit.members else unit.source
        for include in includes:
            # A file in no module (a generated or a system header) hands its
            # includes to the nearest file around it that lies in a module.
            owner = next((p for p in reversed(include.chain) if p and
                          module_of_file(real_root, p, modules, families) is not None), first)
            owner_module = module_of_file(real_root, owner, modules, families)
            if owner_module is None:
                continue
            place = f"{shown(include.includer)}:{include.line}"
            kind = next((k for top, k in not_product.items() if include.target.startswith(top)), None)
            if kind is not None:
                failures.append(f"{shown(owner)} ({owner_module}) includes {kind} {shown(include.target)} (at {place})")
                continue
            module = module_of_file(real_root, include.target, modules, families)
            if module is not None and module != owner_module:
                edges.setdefault((owner_module, module), []).append(place)
    for key, places in edges.items():
        edges[key] = sorted(set(places))
    return edges, failures


def find_cycle(graph: dict[str, set[str]]) -> list[str] | None:
    """One cycle of the graph as a list of nodes (first == last), or None."""
    state: dict[str, int] = {}
    stack: list[str] = []

    def visit(node: str) -> list[str] | None:
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(modules: set[str], edges: dict[tuple[str, str], list[str]], table: Table) -> list[str]:
    failures: list[str] = []
    for module in sorted(modules - table.allowed.keys()):
        failures.append(f"module {module} has no row in the table")
    for module in sorted(table.allowed.keys() - modules):
        failures.append(f"the table has a row for {module}, which does not exist")
    for module, targets in sorted(table.allowed.items()):
        for target in sorted(targets - modules - {module}):
            failures.append(f"the row of {module} names {target}, which does not exist")
    table_cycle = find_cycle({m: t - {m} for m, t in table.allowed.items()})
    if table_cycle:
        failures.append("the table allows a cycle: " + " -> ".join(table_cycle))
    for (source, target), places in sorted(edges.items()):
        if target in table.allowed.get(source, set()) or (source, target) in table.exceptions:
            continue
        failures.append(f"{source} -> {target} is not allowed (first at {places[0]})")
    for module, targets in sorted(table.allowed.items()):
        for target in sorted((targets & modules) - {module}):
            if (module, target) not in edges:
                failures.append(f"the row of {module} allows {target}, which no include uses: take it out of the row")
    for source, target in sorted(table.exceptions - edges.keys()):
        failures.append(f"the exception {source} -> {target} no longer occurs: take it out of the table")
    graph: dict[str, set[str]] = {}
    for source, target in edges:
        if (source, target) not in table.exceptions:
            graph.setdefault(source, set()).add(target)
    cycle = find_cycle(graph)
    if cycle:
        failures.append("include cycle: " + " -> ".join(cycle))
    return failures


def describe(modules: set[str], edges: dict[tuple[str, str], list[str]], table: Table) -> str:
    lines = []
    for module in sorted(modules):
        targets = sorted(t for s, t in edges if s == module)
        marked = [t + (" (exception)" if (module, t) in table.exceptions else "") for t in targets]
        lines.append(f"{module} -> {', '.join(marked) if marked else '(nothing)'}")
    return "\n".join(lines)


def run(root: str, builds: str | list[str], table_text: str) -> tuple[list[str], str]:
    table, problems = parse_table(table_text)
    modules = modules_of(root)
    try:
        edges, found = scan(root, [builds] if isinstance(builds, str) else list(builds))
    except MissingBuild as e:
        return problems + [str(e)], ""
    return problems + found + check(modules, edges, table), describe(modules, edges, table)


def main(argv: list[str]) -> int:
    args = argv[1:]
    table_path = os.path.join(os.path.dirname(__file__), "layers.txt")
    if "--table" in args:
        at = args.index("--table")
        if at + 1 >= len(args):
            print(__doc__.strip().splitlines()[-1], file=sys.stderr)
            return 2
        table_path = args[at + 1]
        del args[at:at + 2]
    if len(args) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root, builds = args[0], args[1:]
    with open(table_path, encoding="utf-8") as f:
        failures, graph = run(root, builds, f.read())
    print("Module include graph:")
    print(graph)
    if failures:
        print("\nLayering check failed:")
        for failure in failures:
            print("  " + failure)
        return 1
    print("\nLayering check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
