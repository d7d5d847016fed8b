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
- Names: every backticked token that reads as a name of code (a snake_case
  function such as `walk_tree_at`, a CamelCase type, a kConstant, a
  qualified a::b, each maybe with its call's parentheses) is named in the
  code, comments left out (CODE: the core's and the page's sources, tests,
  benchmarks and build files; command and event names are named in their
  strings). A name written beside a path (`Name` of `path`, `Name`
  (`path`), `path`'s `Name`, `path`: `Name`; here a plain capitalised word
  such as `Clock` counts too) must be declared in that file or folder: a
  class, struct, enum, namespace, alias, macro, function, member or
  parameter of C++, or a declaration, field or method of TypeScript.
- Bodies: a command row's body file is the file that registers the command
  (its sync_command/async_command call), or one that defines a function the
  row call names.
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

# What reads as a name of code, maybe followed by its call's parentheses.
NAME_FORMS = re.compile(
    r"(?P<name>(?:[A-Za-z_]\w*::)+~?[A-Za-z_]\w*"  # a::b
    r"|[a-z][a-z0-9]*(?:_[a-z0-9]+)+"  # snake_case
    r"|[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]*)+|[A-Z]{2,}[a-z][A-Za-z0-9]*"  # CamelCase, UniqueFd, IPCError
    r"|k[A-Z][A-Za-z0-9]*)"  # kConstant
    r"(?:\([^()]*\))?")
# A plain capitalised word (Core, Clock) is a name only beside a path.
WORD_NAME = re.compile(r"(?P<name>[A-Z][a-z0-9]+)(?:\([^()]*\))?")
# The text between a name and a path that puts them together: "`N` of `p`",
# "`N` in `p`", "`N` (`p`"; and between a path and a name: "`p`'s `N`",
# "`p`: `N`", "`p` (`N`".
NAME_THEN_PATH = re.compile(r"^(?:\s*\(|\s+(?:of|in|from)\s+)$")
PATH_THEN_NAME = re.compile(r"^(?:'s\s+|:\s+|\s*\()$")
# Where the code is read: the core's and the page's sources, their tests and
# benchmarks, and the build's files (CTest and target names).
CODE = ("src", "records", "tests", "bench", "fuzz", "webui/src", "webui/tests", "webui/scripts", "scripts", "cmake",
        "packaging")
CODE_FILES = ("CMakeLists.txt", "Makefile", "webui/vite.config.ts", "webui/package.json")
CODE_SUFFIXES = (".cpp", ".hpp", ".h", ".c", ".inc", ".ipp", ".ts", ".tsx", ".mts", ".mjs", ".js", ".py", ".json",
                 ".sh", ".cmake", ".txt", ".in")
HASH_COMMENTS = (".py", ".sh", ".cmake", ".txt", "Makefile")
WORD = re.compile(r"[A-Za-z_]\w*")
# What stands before a declared function or member: a type on the same line
# (not an operator such as &&), maybe a qualifier.
TYPE_BEFORE = r"(?<![&|])[\w>&*\]][ \t]+(?:\w+::)*"
# A C++ or TypeScript declaration of a name, found with the name put in.
DECLARATIONS = (
    r"\b(?:class|struct|union|enum(?:\s+class)?|namespace|concept|interface|type|function)\s+{n}\b",
    r"\b(?:const|let|var)\s+{n}\s*[=:]",
    r"\busing\s+{n}\s*=",
    r"#\s*define\s+{n}\b",
    # functions, members, parameters: a type, then the name
    r"(?:" + TYPE_BEFORE + r"|\bexport\s+(?:async\s+)?)[&*]*{n}\s*(?:\(|[;={{\[,)]|:[^:])",
    # enumerators and the fields of a TypeScript shape, each on a line of its own
    r"^\s*{n}\s*(?:,|\n\s*}}|\??:[^:])",
    # a TypeScript method with its body
    r"^\s*(?:(?:public|private|protected|static|async|readonly|get|set)\s+)*{n}\s*\([^;]*?\)\s*(?::[^;{{]*)?\{{",
)
NOT_DECLARING = re.compile(r"\b(?:return|co_return|throw|else|case|new|delete|and|or|not|goto)\s+$")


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


def call_text(text: str, open_paren: int) -> str:
    """The text of a call from its opening parenthesis to the one that closes it."""
    depth = 0
    for index in range(open_paren, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return text[open_paren:index + 1]
    return text[open_paren:]


def registrations(root: str, calls: dict[str, list[str]] | None = None) -> dict[str, list[tuple[str, str]]]:
    """Command name -> [(mode, file)] for every row call in src/; `calls`
    gets each command's row call texts."""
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
                if calls is not None:
                    calls.setdefault(match.group(2), []).append(call_text(text, text.index("(", match.start())))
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


def resolved(root: str, doc: str, token: str) -> str | None:
    """The path a doc's backticked path names, relative to the root ("" for
    what builds make), or None when no base holds it."""
    doc_dir = os.path.dirname(doc)
    for base in (doc_dir, "", "src", os.path.join(doc_dir, "src")):
        relative = os.path.normpath(os.path.join(base, token))
        if relative.startswith(".."):
            continue
        if (relative + "/").startswith(GENERATED) or relative.startswith(GENERATED):
            return ""
        if os.path.exists(os.path.join(root, relative)):
            return relative
    return None


def resolves(root: str, doc: str, token: str) -> bool:
    return resolved(root, doc, token) is not None


class Code:
    """The code of the tree, comments left out, read once and kept by path."""

    def __init__(self, root: str):
        self.root = root
        self.texts: dict[str, str] = {}
        self.words: dict[str, set[str]] = {}
        for top in CODE:
            for folder, dirs, files in os.walk(os.path.join(root, top)):
                dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "dist"))
                for name in sorted(files):
                    if name.endswith(CODE_SUFFIXES):
                        self._read(os.path.relpath(os.path.join(folder, name), root))
        for name in CODE_FILES:
            if os.path.isfile(os.path.join(root, name)):
                self._read(name)

    def _read(self, path: str) -> None:
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if path.endswith(HASH_COMMENTS):
            text = re.sub(r"(?m)(?:^|\s)#(?!include|\s*define|!).*$", "", text)
        elif not path.endswith(".json"):
            text = check_layers.blank_comments(text)
        self.texts[path] = text
        self.words[path] = set(WORD.findall(text))

    def files_under(self, path: str) -> list[str]:
        """The code files at or below a path."""
        if path in self.texts:
            return [path]
        return [p for p in self.texts if p.startswith(path.rstrip("/") + "/")]

    def names(self, name: str, files: list[str]) -> bool:
        """Whether one of the files names every part of a (qualified) name."""
        parts = [p.lstrip("~") for p in name.split("::")]
        return any(all(p in self.words[f] for p in parts) for f in files)

    def declares(self, name: str, files: list[str]) -> bool:
        """Whether one of the files declares the name (its last part, in a
        file that names the rest)."""
        *outer, last = [p.lstrip("~") for p in name.split("::")]
        patterns = [re.compile(d.format(n="(?P<n>" + re.escape(last) + ")"), re.M) for d in DECLARATIONS]
        for f in files:
            if not all(p in self.words[f] for p in outer + [last]):
                continue
            text = self.texts[f]
            for pattern in patterns:
                for match in pattern.finditer(text):
                    line_start = text.rfind("\n", 0, match.start("n")) + 1
                    if not NOT_DECLARING.search(text[line_start:match.start("n")]):
                        return True
        return False


def name_of(token: str, plain_words: bool) -> str | None:
    match = NAME_FORMS.fullmatch(token) or (WORD_NAME.fullmatch(token) if plain_words else None)
    return match.group("name") if match else None


def check_names(root: str, doc: str, text: str, code: Code) -> list[str]:
    failures = []
    everywhere = list(code.texts)
    for number, line in outside_fences(text):
        tokens = list(BACKTICKED.finditer(line))
        for index, match in enumerate(tokens):
            token = match.group(1).strip()
            name = name_of(token, plain_words=False)
            if name and not code.names(name, everywhere):
                failures.append(f"{doc}:{number}: `{token}` is named nowhere in the code")
        for first, second in zip(tokens, tokens[1:]):
            gap = line[first.end():second.start()]
            a, b = first.group(1).strip(), second.group(1).strip()
            if is_path(b) and NAME_THEN_PATH.match(gap):
                name, path = name_of(a, plain_words=True), b
            elif is_path(a) and PATH_THEN_NAME.match(gap):
                name, path = name_of(b, plain_words=True), a
            else:
                continue
            place = resolved(root, doc, path)
            if not name or not place:
                continue  # no name, a path into what builds make, or a false path (failed above)
            files = code.files_under(place)
            if files and not code.declares(name, files):
                failures.append(f"{doc}:{number}: `{name}` is not declared in `{path}`")
    return failures


def check_paths(root: str, doc: str, text: str) -> list[str]:
    failures = []
    for number, line in outside_fences(text):
        for match in BACKTICKED.finditer(line):
            token = match.group(1).strip()
            if is_path(token) and not resolves(root, doc, token):
                failures.append(f"{doc}:{number}: `{token}` is not in the tree")
    return failures


def holds_body(root: str, body_path: str, registering: str, row_call: str) -> bool:
    """Whether the body file registers the command or defines a function its
    row call names."""
    if os.path.normpath(body_path) == os.path.normpath(registering):
        return True
    full = os.path.join(root, body_path)
    if not os.path.isfile(full):
        return False
    with open(full, encoding="utf-8", errors="replace") as f:
        text = check_layers.blank_comments(f.read())
    for name in sorted(set(WORD.findall(row_call))):
        definition = TYPE_BEFORE + r"[&*]*" + re.escape(name) + r"\s*\([^;{}]*\)[^;{}]*\{"
        if re.search(definition, text):
            return True
    return False


def check_commands(root: str, texts: dict[str, str], commands: list[dict], modules: set[str]) -> list[str]:
    failures = []
    listed = {c["name"]: c["mode"] for c in commands}
    row_calls: dict[str, list[str]] = {}
    registered = registrations(root, row_calls)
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
            body_path = resolved(root, doc, body) if body and is_path(body) else None
            if body_path is None:
                failures.append(f"{where}: the body file `{body}` of {name} is not in the tree")
            elif places and not holds_body(root, body_path, places[0][1], row_calls.get(name, [""])[0]):
                failures.append(f"{where}: `{body}` neither registers {name} nor defines a function its row calls")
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
    code = Code(root)
    for doc, text in texts.items():
        failures += check_paths(root, doc, text)
        failures += check_names(root, doc, text, code)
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
