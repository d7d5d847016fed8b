#!/usr/bin/env python3
"""The module layering check.

A module is the first folder under src/, or records/. A folder under src/
that holds only folders (no files of its own) is a family instead: each of
its folders is a module, named "<family>/<folder>" (src/task/standard is
the module task/standard). Every quoted #include "<module>/..." in src/ and
records/ is an edge from the including file's module to the included one. The table (layers.txt beside this file)
lists, for each module, the modules it may include; it must itself be free
of cycles. The check fails on an edge the table does not allow, on a module
without a row, on a row for a module that does not exist, and on any cycle
in the include graph. Known exceptions ("! from -> to") are edges still to
be broken: they pass, they are left out of the cycle search, and one that no
longer occurs fails so that it is taken out of the table.

Usage: check_layers.py SOURCE_ROOT [TABLE]   (prints the graph, exit 1 on failure)
"""

from __future__ import annotations

import os
import re
import sys
from dataclasses import dataclass, field

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".inc")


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


def scan(root: str) -> dict[tuple[str, str], list[str]]:
    """Edges between modules, each with the places that make it."""
    modules = modules_of(root)
    families = families_of(root)
    edges: dict[tuple[str, str], list[str]] = {}
    for top in ("src", "records"):
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            rel = os.path.relpath(folder, root).split(os.sep)
            source_module = module_of_path(rel[1:], families) if top == "src" and len(rel) > 1 else top
            if top == "src" and len(rel) == 1:
                continue  # files straight under src/ belong to no module
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = module_of_path(match.group(1).split("/"), families)
                        if target not in modules or target == source_module:
                            continue
                        where = f"{os.path.relpath(path, root)}:{number}"
                        edges.setdefault((source_module, target), []).append(where)
    return edges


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
    edges = scan(root)
    return problems + check(modules, edges, table), describe(modules, edges, table)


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
