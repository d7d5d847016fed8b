#!/usr/bin/env python3
"""The docs check: ARCHITECTURE.md, README.md and the module READMEs against the tree.

- Commands: every row of a README's command table (a Markdown table whose
  header is "Command | Mode | Body") names a command of the command list
  with its mode, registered by the README's own module, and a body file that
  exists; every command of the list stands in exactly one README. The
  registering module is the module of the file whose sync_command/
  async_command call names the command (modules as the layering check has
  them: the first folder under src/, the task family's task/<sub>, records).
- Paths: every backticked repository path in the docs exists. A backticked
  token is a path when it holds no space and none of the marks of a pattern
  or placeholder ({ } < > * $ % … ? = ( ) , : " ' |), does not start with
  "/", "~", "-" or "http", and either ends in "/" or its last segment is a
  name ending in one of PATH_SUFFIXES (".desktop" alone is a suffix, no path). It is resolved from the doc's folder, the repository
  root, src/ (as includes name files) and the doc's src/ folder (the page's
  webui/src); one of them must hold it. Paths into what builds and runs make
  (GENERATED) are not checked.
- Modules: every module of the layering check has a README.md in its folder.
- Layers: the picture in ARCHITECTURE.md (the ```layers block, one floor a
  line, the modules before any "(") names every module once, and every
  module's row in tests/layering/layers.txt names only modules on lower floors.

Usage: check_docs.py SOURCE_ROOT (--invoke PROGRAM | --commands FILE.json)
(exit 1 on failure)
"""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layering"))
import check_layers  # noqa: E402

PATH_SUFFIXES = (".cpp", ".hpp", ".h", ".c", ".inc", ".py", ".sh", ".mjs", ".js", ".ts", ".tsx",
                 ".css", ".cmake", ".txt", ".md", ".html", ".desktop", ".conf", ".supp")
NOT_A_PATH = re.compile(r"[\s{}<>*$%…?=(),:\"'|]")
GENERATED = ("build/", "test-artifacts/", "webui/dist/", "webui/node_modules/", "node_modules/")
BACKTICKED = re.compile(r"`([^`\n]+)`")
ROW_CALL = re.compile(r"\b(a?sync)_command\(\s*\"([A-Za-z0-9_]+)\"")
SOURCE_SUFFIXES = (".cpp", ".hpp")


def docs_of(root: str) -> list[str]:
    """The docs the check reads, relative to the root: the two top files and every README.md below
    src/, records/, webui/ and packaging/ (outside what builds make)."""
    found = [name for name in ("ARCHITECTURE.md", "README.md") if os.path.isfile(os.path.join(root, name))]
    for top in ("src", "records", "webui", "packaging"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "dist"))
            if "README.md" in files:
                found.append(os.path.relpath(os.path.join(folder, "README.md"), root))
    return found


def module_of(path: str, modules: set[str]) -> str | None:
    """The module a repository path belongs to (the deepest module folder holding it)."""
    parts = path.replace(os.sep, "/").split("/")
    if parts[0] == "records":
        return "records" if "records" in modules else None
    if parts[0] != "src":
        return None
    for depth in range(len(parts) - 1, 1, -1):
        name = "/".join(parts[1:depth])
        if name in modules:
            return name
    return None


def strip_line_comments(text: str) -> str:
    return "\n".join("" if line.lstrip().startswith("//") else line for line in text.splitlines())


def registrations(root: str) -> dict[str, list[tuple[str, str]]]:
    """Command name -> [(mode, file)] for every row call in src/."""
    found: dict[str, list[tuple[str, str]]] = {}
    for folder, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_line_comments(f.read())
            for match in ROW_CALL.finditer(text):
                found.setdefault(match.group(2), []).append((match.group(1), os.path.relpath(path, root)))
    return found


def cells(line: str) -> list[str]:
    return [c.strip() for c in line.strip().strip("|").split("|")]


def unquote(cell: str) -> str:
    return cell[1:-1] if len(cell) > 1 and cell.startswith("`") and cell.endswith("`") else cell


def command_rows(text: str) -> list[tuple[int, str, str, str]]:
    """(line, name, mode, body) of every row of the doc's command tables."""
    rows = []
    in_table = False
    for number, line in enumerate(text.splitlines(), 1):
        if not line.lstrip().startswith("|"):
            in_table = False
            continue
        parts = cells(line)
        if [p.lower() for p in parts[:3]] == ["command", "mode", "body"]:
            in_table = True
            continue
        if in_table and not all(set(p) <= set("-: ") for p in parts):
            rows.append((number, unquote(parts[0]), parts[1] if len(parts) > 1 else "",
                         unquote(parts[2]) if len(parts) > 2 else ""))
    return rows


def outside_fences(text: str) -> list[tuple[int, str]]:
    lines, fenced = [], False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            lines.append((number, line))
    return lines


def is_path(token: str) -> bool:
    if not token or NOT_A_PATH.search(token) or token.startswith(("/", "~", "http", "-")):
        return False
    if token.endswith("/"):
        return token.strip("./") != ""
    name = token.rsplit("/", 1)[-1]
    return any(name.endswith(suffix) and len(name) > len(suffix) for suffix in PATH_SUFFIXES)


def resolves(root: str, doc: str, token: str) -> bool:
    doc_dir = os.path.dirname(doc)
    for base in (doc_dir, "", "src", os.path.join(doc_dir, "src")):
        relative = os.path.normpath(os.path.join(base, token))
        if relative.startswith(".."):
            continue
        if (relative + "/").startswith(GENERATED) or relative.startswith(GENERATED):
            return True
        if os.path.exists(os.path.join(root, relative)):
            return True
    return False


def check_paths(root: str, doc: str, text: str) -> list[str]:
    failures = []
    for number, line in outside_fences(text):
        for match in BACKTICKED.finditer(line):
            token = match.group(1).strip()
            if is_path(token) and not resolves(root, doc, token):
                failures.append(f"{doc}:{number}: `{token}` is not in the tree")
    return failures


def check_commands(root: str, texts: dict[str, str], commands: list[dict], modules: set[str]) -> list[str]:
    failures = []
    listed = {c["name"]: c["mode"] for c in commands}
    registered = registrations(root)
    for name, places in sorted(registered.items()):
        if len(places) > 1:
            failures.append(f"{name} is registered more than once: " + ", ".join(p for _, p in places))
    homes: dict[str, list[str]] = {}
    for doc, text in texts.items():
        doc_module = module_of(doc, modules) if os.path.basename(doc) == "README.md" else None
        for number, name, mode, body in command_rows(text):
            where = f"{doc}:{number}"
            homes.setdefault(name, []).append(where)
            if name not in listed:
                failures.append(f"{where}: {name} is not in the command list")
                continue
            if mode != listed[name]:
                failures.append(f"{where}: {name} is {listed[name]}, not {mode}")
            places = registered.get(name, [])
            owner = module_of(places[0][1], modules) if places else None
            if owner is None:
                failures.append(f"{where}: no row call in src/ registers {name}")
            elif owner != doc_module:
                failures.append(f"{where}: {name} is registered by {owner} ({places[0][1]}), not {doc_module}")
            if not body or not is_path(body) or not resolves(root, doc, body):
                failures.append(f"{where}: the body file `{body}` of {name} is not in the tree")
    for name in sorted(listed):
        if name not in homes:
            failures.append(f"{name} stands in no README's command table")
        elif len(homes[name]) > 1:
            failures.append(f"{name} stands in more than one command table: " + ", ".join(homes[name]))
    return failures


def check_readmes(root: str, modules: set[str]) -> list[str]:
    return [f"module {m} has no README.md ({'records' if m == 'records' else 'src/' + m}/README.md)"
            for m in sorted(modules)
            if not os.path.isfile(os.path.join(root, "records" if m == "records" else os.path.join("src", m),
                                               "README.md"))]


def check_layer_picture(text: str, table_text: str, modules: set[str]) -> list[str]:
    blocks = re.findall(r"^```layers\n(.*?)^```", text, re.S | re.M)
    if len(blocks) != 1:
        return ["ARCHITECTURE.md: the layer picture (one ```layers block) is missing"]
    table, _ = check_layers.parse_table(table_text)
    floor: dict[str, int] = {}
    failures = []
    lines = [line.split("(", 1)[0].split() for line in blocks[0].splitlines()]
    lines = [names for names in lines if names]
    for height, names in enumerate(reversed(lines)):
        for name in names:
            if name in floor:
                failures.append(f"layer picture: {name} is drawn twice")
            floor[name] = height
    for name in sorted(modules - floor.keys()):
        failures.append(f"layer picture: {name} is not drawn")
    for name in sorted(floor.keys() - modules):
        failures.append(f"layer picture: {name} is no module")
    for name, height in sorted(floor.items()):
        for target in sorted(table.allowed.get(name, set()) - {name}):
            if target in floor and floor[target] >= height:
                failures.append(f"layer picture: {name} may include {target}, drawn on the same floor or above")
    return failures


def run(root: str, commands: list[dict]) -> list[str]:
    modules = check_layers.modules_of(root)
    texts = {}
    for doc in docs_of(root):
        with open(os.path.join(root, doc), encoding="utf-8") as f:
            texts[doc] = f.read()
    failures = []
    for doc, text in texts.items():
        failures += check_paths(root, doc, text)
    failures += check_commands(root, texts, commands, modules)
    failures += check_readmes(root, modules)
    table_path = os.path.join(root, "tests", "layering", "layers.txt")
    if "ARCHITECTURE.md" in texts and os.path.isfile(table_path):
        with open(table_path, encoding="utf-8") as f:
            failures += check_layer_picture(texts["ARCHITECTURE.md"], f.read(), modules)
    return failures


def main(argv: list[str]) -> int:
    if len(argv) != 4 or argv[2] not in ("--invoke", "--commands"):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    if argv[2] == "--invoke":
        listing = subprocess.run([argv[3], "--list-commands"], check=True, capture_output=True, text=True).stdout
    else:
        with open(argv[3], encoding="utf-8") as f:
            listing = f.read()
    failures = run(argv[1], json.loads(listing))
    if failures:
        print("Docs check failed:")
        for failure in failures:
            print("  " + failure)
        return 1
    print("Docs check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
