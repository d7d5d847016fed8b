#!/usr/bin/env python3
"""The module layering check.

A module is the first folder under src/, or records/. A folder under src/
that holds only folders (no files of its own) is a family instead: each of
its folders is a module, named "<family>/<folder>" (src/task/standard is
the module task/standard). Every #include in a C++ source or header of src/
and records/ is read in each spelling the compiler takes: quoted or angled,
a quoted one first beside the including file (so "../main/x.hpp" is resolved
against it), then, like an angled one, against the include folders src/ and
the tree's root. One that lands in another module is an edge from the
including file's module to that one. A source file straight under src/ is in
no module and fails. The table (layers.txt beside this file) lists, for each
module, the modules it may include; it must itself be free of cycles. The
check fails on an edge the table does not allow, on an allowance no include
uses (so the table says what the code does), on a module without a row, on a
row for a module that does not exist, and on any cycle in the include graph.
Known exceptions ("! from -> to") are edges still to be broken: they pass,
they are left out of the cycle search, and one that no longer occurs fails
so that it is taken out of the table.

Usage: check_layers.py SOURCE_ROOT [TABLE]   (prints the graph, exit 1 on failure)
"""

from __future__ import annotations

import os
import re
import sys
from dataclasses import dataclass, field

# The directive once comments are blanked: "#", "include" (or include_next)
# and the spelling in quotes or angle brackets, with any spaces or escaped
# line ends between them.
_GAP = r'(?:[ \t]|\\\n)*'
INCLUDE = re.compile(r'^' + _GAP + '#' + _GAP + r'include(?:_next)?' + _GAP + r'(?:"([^"\n]+)"|<([^>\n]+)>)', re.M)
# Every ending GCC reads as a C or C++ source or header, and the ones used
# for included template bodies.
SOURCE_SUFFIXES = (".c", ".cc", ".cp", ".cpp", ".cxx", ".c++", ".C", ".h", ".hh", ".hpp", ".hxx", ".h++", ".H",
                   ".inc", ".inl", ".ipp", ".tpp", ".tcc", ".txx", ".ixx", ".cppm")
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


def include_target(root: str, including: str, spelling: str, quoted: bool,
                   modules: set[str], families: set[str]) -> str | None:
    """The module an include lands in, found the way the compiler looks: a
    quoted one beside the including file first, then src/ and the root (the
    include folders). A spelling found nowhere is taken by its name, beside
    the file when it starts with "./" or "../", else below the include
    folders, so an include of a file still to be written is an edge too."""
    places = [os.path.join(root, "src", spelling), os.path.join(root, spelling)]
    if quoted:
        places.insert(0, os.path.join(os.path.dirname(including), spelling))
    for place in places:
        if os.path.isfile(place):
            return module_of_file(root, place, modules, families)
    if quoted and spelling.startswith(("./", "../")):
        return module_of_file(root, places[0], modules, families)
    for place in places[-2:]:
        found = module_of_file(root, place, modules, families)
        if found:
            return found
    return None


def source_files(root: str):
    """Every C++ source and header of src/ and records/, sorted."""
    for top in ("src", "records"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def scan(root: str) -> tuple[dict[tuple[str, str], list[str]], list[str]]:
    """Edges between modules, each with the places that make it, and the
    source files that lie in no module."""
    modules = modules_of(root)
    families = families_of(root)
    edges: dict[tuple[str, str], list[str]] = {}
    loose: list[str] = []
    for path in source_files(root):
        rel = os.path.relpath(path, root)
        source_module = module_of_file(root, path, modules, families)
        if source_module is None:
            loose.append(rel)
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = blank_comments(f.read())
        for match in INCLUDE.finditer(text):
            quoted = match.group(1) is not None
            spelling = match.group(1) if quoted else match.group(2)
            target = include_target(root, path, spelling.strip(), quoted, modules, families)
            if target is None or target == source_module:
                continue
            number = text.count("\n", 0, match.start()) + 1
            edges.setdefault((source_module, target), []).append(f"{rel}:{number}")
    return edges, loose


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


def check(modules: set[str], edges: dict[tuple[str, str], list[str]], table: Table,
          loose: list[str] = ()) -> list[str]:
    failures: list[str] = []
    for path in loose:
        failures.append(f"{path} lies in no module: a source file belongs in a module's folder")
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


def run(root: str, table_text: str) -> tuple[list[str], str]:
    table, problems = parse_table(table_text)
    modules = modules_of(root)
    edges, loose = scan(root)
    return problems + check(modules, edges, table, loose), describe(modules, edges, table)


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    table_path = argv[2] if len(argv) == 3 else os.path.join(os.path.dirname(__file__), "layers.txt")
    with open(table_path, encoding="utf-8") as f:
        failures, graph = run(root, f.read())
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
