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
  strings). A name written as a call (`walk_tree_at(fd, visit)`) must be a
  function the code declares (a command's name in its row call's text is no
  function). A name written beside a path (`Name` of `path`, `Name`
  (`path`), `path`'s `Name`, `path`: `Name`; here a plain capitalised word
  such as `Clock` counts too) must be defined in that file or folder: a
  class, struct, union or enum with its body, a namespace, an alias, a
  macro, a function declared or defined, a constant, variable or member of
  C++ (a parameter, a use or a forward declaration is none), an enumerator;
  a class, interface, type, function, const, field or method of
  TypeScript; a function, class or binding of Python.
- Figures: a number written beside the backticked constant it comes from
  (`kMaxFolderDepth` (255), `kAtomicLockWait`, 5 s; units of time ms, s,
  min, h and of bytes KiB, MiB, GiB) must be the constant's value at each of
  its definitions in the code (`path`'s `kName` (5): in that path), read
  from `constexpr`/`const` definitions of numbers, other constants,
  durations and + - * / << >>; so must a figure written before its constant
  ("10,000 rounds (`kClearRounds`)", "512 files, `kMaxFiles`"). "N
  synchronous rows" and "N asynchronous rows" must be the command list's
  counts.
- Threads: a command named in a list item that begins "Main thread" (or in
  its sub-items) is a synchronous row of the command list, one under
  "Worker pool" or "Blocking pool" an asynchronous one.
- Bodies: a command row's body file is the file that registers the command
  (its sync_command/async_command call), or one that defines a function the
  row call names.
- Paragraphs: no paragraph or list item of prose (tables, headings and
  fenced code left out) is longer than MAX_PARAGRAPH characters: one rule a
  paragraph, or a short list.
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
from fractions import Fraction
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
# What stands before a defined function (the row's body file): a type on the
# same line (not an operator such as &&), maybe a qualifier.
TYPE_BEFORE = r"(?<![&|])[\w>&*\]][ \t]+(?:\w+::)*"
# A name's own definition, found with the name put in. C++: a class,
# struct, union or enum with its body, a namespace, an alias, a macro, a
# concept (functions, constants and members: STATEMENT; enumerators: in an
# enum's body). TypeScript: a class, interface, enum, type, function or
# const/let/var (fields and methods: TS_MEMBER).
CPP_DEFINITIONS = (
    r"\b(?:class|struct|union|enum(?:\s+(?:class|struct))?)\s+(?:\[\[[^\]]*\]\]\s*)?(?:\w+::)*{n}\b"
    r"(?:\s+final)?\s*(?::[^;{{]*)?\{{",
    r"\bnamespace\s+(?:\w+::)*{n}(?:::\w+)*\s*[{{=]",
    r"\b(?:using|concept)\s+{n}\s*=",
    r"\btypedef\b[^;]*\b{n}\s*;",
    r"#\s*define\s+{n}\b",
)
TS_DEFINITIONS = (
    r"\b(?:class|interface|enum)\s+{n}\b[^;{{]*\{{",
    r"\btype\s+{n}\s*[=<]",
    r"\b(?:function\*?|const|let|var)\s+\*?{n}\b",
)
# A statement that declares the name itself: at the start of its line, the
# declaration's type (no call, no assignment, no operator before it), then
# the name, maybe qualified, then its parameters, initialiser or end.
# A type's template arguments may hold parentheses (std::function<void(int)>),
# nested one level deep.
TEMPLATE_ARGUMENTS = r"<(?:[^<>;{{}}\n]|<(?:[^<>;{{}}\n]|<[^<>;{{}}\n]*>)*>)*>"
STATEMENT = (r"^[ \t]*(?P<pre>(?:[A-Za-z_~](?:" + TEMPLATE_ARGUMENTS + r"|[^\n(){{}};=\"'.!?|^%+/-])*?"
             r"(?<=[\w>\]])(?:[&*]*[ \t]+[&*]*|[&*]+)))"
             r"(?:\w+::)*~?{n}\s*(?P<after>\(|=|\{{|\[|;)")
# The words that start a statement that uses a name without declaring it.
NOT_DECLARING = re.compile(r"^\s*(?:return|co_return|co_await|co_yield|throw|else|case|new|delete|and|or|not|goto|"
                           r"sizeof|typeid|decltype|if|while|for|switch|do|await|yield|typeof|void\s*$)\b")
# A forward declaration (`class Clock;`), which defines nothing.
FORWARD = re.compile(r"^\s*(?:friend\s+)?(?:class|struct|union|enum(?:\s+(?:class|struct))?)\s+$")
# What may follow a function's parameters before its body or its end.
FUNCTION_TAIL = re.compile(r"\s*(?:(?:const|noexcept(?:\([^()]*\))?|override|final|volatile|&&?|"
                           r"->[^;{]*?|requires[^;{]*?|\[\[[^\]]*\]\])\s*)*(?:\{|;|=\s*(?:default|delete|0)\s*;|:)")
# The fields of a TypeScript shape or class and the keys of an object, each
# on a line of its own, and a method with its body.
TS_MEMBER = (
    r"^[ \t]*(?:(?:public|private|protected|static|readonly|declare|override)\s+)*{n}\??\s*:(?!:)",
    r"^[ \t]*(?:(?:public|private|protected|static|async|readonly|get|set|override)\s+)*\*?{n}\s*(?:<[^>]*>)?"
    r"\([^;]*?\)\s*(?::[^;{{]*)?\{{",
)
# Python: a function or class, or a name bound at a line's start.
PY_DEFINITIONS = (r"^\s*(?:async\s+)?(?:def|class)\s+{n}\b", r"^{n}\s*(?::[^=\n]*)?=")
SCRIPT_SUFFIXES = (".cpp", ".hpp", ".h", ".c", ".inc", ".ipp", ".ts", ".tsx", ".mts", ".mjs", ".js")
STRINGS = re.compile(r"""R"([^()\\ \n]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`""", re.S)
# Elsewhere (a shell script, CMake, JSON): a shell function, a CMake
# function, macro, target or test, a JSON key.
OTHER_DEFINITION = (r"^[ \t]*(?:function\s+)?{n}\s*\(\)\s*\{{|\b(?:function|macro|add_executable|add_library|"
                    r"add_custom_target)\(\s*{n}\b|\badd_test\(\s*NAME\s+{n}\b|\"{n}\"\s*:")
# A figure the docs state beside the backticked constant it comes from
# ("`kMaxFolderDepth` (255", "`kAtomicLockWait`, 5 s"), maybe with a unit of
# time or of bytes; and the command rows the map counts.
FIGURE = re.compile(r"`(?P<name>(?:\w+::)*k[A-Z]\w*)`\s*(?:\(|,)\s*(?P<number>\d{1,3}(?:,\d{3})+|\d+(?:\.\d+)?)"
                    r"(?:[ \t]?(?P<unit>ms|s|min|h|KiB|MiB|GiB)\b)?")
# A figure written before the constant it comes from: "10,000 rounds
# (`kClearRounds`)", "512 files, `kMaxFiles`", maybe with a unit of time or
# of bytes, or a word saying what is counted.
FIGURE_BEFORE = re.compile(r"(?<![\w.,])(?P<number>\d{1,3}(?:,\d{3})+|\d+(?:\.\d+)?)"
                           r"(?:[ \t]?(?P<unit>ms|s|min|h|KiB|MiB|GiB)\b|[ \t]+[a-z]+)?"
                           r"[ \t]*(?:\(|,[ \t]*)`(?P<name>(?:\w+::)*k[A-Z]\w*)`")
# The list items of the map's threads that name where a command's row runs:
# the main thread's are synchronous, the pools' asynchronous.
THREAD_ITEM = re.compile(r"^(?P<indent>\s*)[-*+]\s+(?P<where>Main thread|Worker pool|Blocking pool)\b")
THREAD_MODES = {"Main thread": "sync", "Worker pool": "async", "Blocking pool": "async"}
# A name written as a call: `walk_tree_at(fd, visit)`.
CALLED = re.compile(r"[\w:~]+\([^()]*\)")
ROW_COUNT = re.compile(r"\b(?P<number>\d[\d,]*) (?P<mode>synchronous|asynchronous) rows\b")
TIME_UNITS = {"ns": Fraction(1, 1000000), "us": Fraction(1, 1000), "ms": Fraction(1), "s": Fraction(1000),
              "min": Fraction(60000), "h": Fraction(3600000)}
BYTE_UNITS = {"KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30}
CHRONO = {"nanoseconds": "ns", "microseconds": "us", "milliseconds": "ms", "seconds": "s", "minutes": "min",
          "hours": "h"}
# A constant's definition: constexpr or const, its type, the name, its value.
CONSTANT = (r"\b(?:constexpr|const)\b(?P<type>[^;={{}}()]*?)(?<![\w:])(?:\w+::)*{n}\s*"
            r"(?:=\s*(?P<eq>[^;]+?)|\{{(?P<brace>[^;{{}}]*)\}})\s*;")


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
    close = matching_paren(text, open_paren)
    return text[open_paren:] if close is None else text[open_paren:close + 1]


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
        self._bare: dict[str, str] = {}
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

    def bare(self, path: str) -> str:
        """The file's code with comments and the contents of its string
        literals blanked (a name in a text defines nothing)."""
        if path not in self._bare:
            text = self.texts[path]
            if path.endswith(SCRIPT_SUFFIXES):
                text = STRINGS.sub(lambda m: m.group(0)[0] + " " * (len(m.group(0)) - 2) + m.group(0)[-1], text)
            self._bare[path] = text
        return self._bare[path]

    def defines(self, name: str, files: list[str], function: bool = False) -> bool:
        """Whether one of the files defines the name (its last part, in a file
        that names the rest) as itself, not as a parameter or a use; with
        `function`, only a function (a C++ function declared or defined, a
        TypeScript or Python function or method) counts."""
        *outer, last = [p.lstrip("~") for p in name.split("::")]
        for f in files:
            if all(p in self.words[f] for p in outer + [last]) and self._defines_in(f, last, function):
                return True
        return False

    def _defines_in(self, path: str, name: str, function: bool) -> bool:
        text = self.bare(path)
        n = "(?P<n>" + re.escape(name) + ")"
        if path.endswith((".cpp", ".hpp", ".h", ".c", ".inc", ".ipp")):
            if not function and any(re.search(d.format(n=n), text, re.M) for d in CPP_DEFINITIONS):
                return True
            if not function and in_enum_body(text, name):
                return True
            return any(self._statement(text, m, function) for m in re.finditer(STATEMENT.format(n=n), text, re.M))
        if path.endswith((".ts", ".tsx", ".mts", ".mjs", ".js")):
            forms = TS_DEFINITIONS + TS_MEMBER
            if function:
                forms = (r"\bfunction\*?\s+\*?{n}\b", r"\b(?:const|let)\s+{n}\s*=\s*(?:async\s*)?(?:\(|\w+\s*=>)",
                         r"^[ \t]*{n}\??\s*:\s*(?:async\s*)?\([^)]*\)\s*=>", TS_MEMBER[1])
            return any(re.search(d.format(n=n), text, re.M) for d in forms)
        if path.endswith(".py"):
            forms = PY_DEFINITIONS[:1] if function else PY_DEFINITIONS
            return any(re.search(d.format(n=n), text, re.M) for d in forms)
        # The other forms name the name more than once: a plain group each time.
        return not function and bool(re.search(OTHER_DEFINITION.format(n="(?:" + re.escape(name) + ")"), text, re.M))

    @staticmethod
    def _statement(text: str, match: re.Match, function: bool) -> bool:
        """Whether a STATEMENT match declares the name: a function (its
        parameters, then its body, its end or its initialisers), or a
        constant, a variable or a member whose statement ends before any
        parenthesis it did not open (a parameter's default does not)."""
        if NOT_DECLARING.search(match.group("pre")) or FORWARD.match(match.group("pre")):
            return False
        after = match.start("after")
        if match.group("after") == "(":
            close = matching_paren(text, after)
            return close is not None and bool(FUNCTION_TAIL.match(text, close + 1))
        if function:
            return False
        depth = 0
        for char in text[after:]:
            if char in "({[":
                depth += 1
            elif char in ")}]":
                depth -= 1
                if depth < 0:
                    return False
            elif char == ";" and depth == 0:
                return True
        return False

    def constant_values(self, name: str, files: list[str]) -> list[tuple[str, "Figure | None"]]:
        """Every C++ definition of the constant in the files, with its value
        (None when it is no number the check reads)."""
        last = name.split("::")[-1]
        pattern = re.compile(CONSTANT.format(n=re.escape(last)))
        found = []
        for f in files:
            if not f.endswith(SOURCE_SUFFIXES) or last not in self.words[f]:
                continue
            for match in pattern.finditer(self.texts[f]):
                found.append((f, self._value(f, match, set())))
        return found

    def _value(self, path: str, match: re.Match, seen: set[str]) -> "Figure | None":
        expression = match.group("eq") if match.group("eq") is not None else match.group("brace")
        unit = next((u for word, u in CHRONO.items() if re.search(r"\bchrono::" + word + r"\b", match.group("type"))),
                    None)
        value = evaluate(expression, lambda other: self._named_value(path, other, seen))
        if value is None:
            return None
        if unit and not value.duration:
            return Figure(value.amount * TIME_UNITS[unit], True)
        return value

    def _named_value(self, path: str, name: str, seen: set[str]) -> "Figure | None":
        """The value of another constant an expression names: its definition
        in the same file, else the one definition the code holds."""
        if name in seen:
            return None
        pattern = re.compile(CONSTANT.format(n=re.escape(name)))
        for f in [path] + [p for p in self.texts if p != path and p.endswith(SOURCE_SUFFIXES) and name in self.words[p]]:
            for match in pattern.finditer(self.texts[f]):
                return self._value(f, match, seen | {name})
        return None


class Figure:
    """A number, or a duration in milliseconds."""

    def __init__(self, amount: Fraction, duration: bool = False):
        self.amount, self.duration = Fraction(amount), duration

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Figure) and (self.amount, self.duration) == (other.amount, other.duration)

    def __str__(self) -> str:
        text = f"{int(self.amount):,}" if self.amount.denominator == 1 else str(float(self.amount))
        return text + (" ms" if self.duration else "")


# The tokens of a constant's expression: a number (maybe with digit marks,
# an integer suffix or a duration's), a duration's type around a value, a
# cast's type, a name, an operator.
TOKENS = re.compile(r"\s*(?:(?P<number>\d[\d']*(?:\.\d+)?)(?P<suffix>ns|us|ms|s|min|h|[uUlLzZ]*)\b"
                    r"|(?:std::)?chrono::(?P<chrono>\w+)\s*(?P<open>[{(])"
                    r"|(?:static_cast<[^<>]*>|(?:std::)?(?:size_t|u?int\d+_t|uint\d+_t)\s*(?=[{(]))"
                    r"|(?P<name>[A-Za-z_]\w*)|(?P<op><<|>>|[-+*/(){}]))")


def evaluate(expression: str, named) -> Figure | None:
    """The value of a constant expression of numbers, durations, other
    constants (`named` gives theirs) and + - * / << >>; None when it is
    anything else."""
    tokens: list[tuple[str, object]] = []
    position = 0
    expression = expression.strip()
    while position < len(expression):
        match = TOKENS.match(expression, position)
        if not match or match.end() == position:
            return None
        position = match.end()
        if match.group("number") is not None:
            amount = Fraction(match.group("number").replace("'", ""))
            suffix = match.group("suffix")
            tokens.append(("value", Figure(amount * TIME_UNITS[suffix], True) if suffix in TIME_UNITS
                           else Figure(amount)))
        elif match.group("chrono") is not None:
            if match.group("chrono") not in CHRONO:
                return None
            tokens.append(("chrono", CHRONO[match.group("chrono")]))
            tokens.append(("op", "("))
        elif match.group("name") is not None:
            value = named(match.group("name"))
            if value is None:
                return None
            tokens.append(("value", value))
        elif match.group("op") is not None:
            tokens.append(("op", {"{": "(", "}": ")"}.get(match.group("op"), match.group("op"))))
    try:
        value, rest = _sum(tokens)
    except (IndexError, ValueError, ZeroDivisionError):
        return None
    return value if not rest else None


def _sum(tokens):
    value, tokens = _product(tokens)
    while tokens and tokens[0] in (("op", "+"), ("op", "-"), ("op", "<<"), ("op", ">>")):
        op = tokens[0][1]
        right, tokens = _product(tokens[1:])
        if op in "+-":
            if value.duration != right.duration:
                raise ValueError(op)
            value = Figure(value.amount + right.amount if op == "+" else value.amount - right.amount, value.duration)
        else:
            shift = int(right.amount)
            value = Figure(int(value.amount) << shift if op == "<<" else int(value.amount) >> shift, value.duration)
    return value, tokens


def _product(tokens):
    value, tokens = _atom(tokens)
    while tokens and tokens[0] in (("op", "*"), ("op", "/")):
        op = tokens[0][1]
        right, tokens = _atom(tokens[1:])
        if value.duration and right.duration:
            raise ValueError(op)
        amount = value.amount * right.amount if op == "*" else value.amount / right.amount
        value = Figure(amount, value.duration or right.duration)
    return value, tokens


def _atom(tokens):
    kind, item = tokens[0]
    if kind == "value":
        return item, tokens[1:]
    if kind == "chrono":
        inner, tokens = _atom(tokens[1:])
        return (inner if inner.duration else Figure(inner.amount * TIME_UNITS[item], True)), tokens
    if (kind, item) == ("op", "("):
        inner, tokens = _sum(tokens[1:])
        if tokens[0] != ("op", ")"):
            raise ValueError(")")
        return inner, tokens[1:]
    if (kind, item) == ("op", "-"):
        inner, tokens = _atom(tokens[1:])
        return Figure(-inner.amount, inner.duration), tokens
    raise ValueError(item)


def matching_paren(text: str, open_paren: int) -> int | None:
    """Where the parenthesis at `open_paren` closes, or None when it does not."""
    depth = 0
    for index in range(open_paren, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return index
    return None


def in_enum_body(text: str, name: str) -> bool:
    """Whether the name is an enumerator of an enum the text defines."""
    for body in re.finditer(r"\benum\b[^;{}]*\{([^{}]*)\}", text):
        if any(WORD.match(item.strip()) and WORD.match(item.strip()).group(0) == name
               for item in body.group(1).split(",")):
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
            elif name and token != name and CALLED.fullmatch(token) and not code.defines(name, everywhere, True):
                failures.append(f"{doc}:{number}: `{token}` is written as a call, but no function `{name}` is "
                                "declared in the code")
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
            if files and not code.defines(name, files):
                failures.append(f"{doc}:{number}: `{name}` is not defined in `{path}`")
    return failures


def stated_figure(number: str, unit: str | None) -> Figure:
    amount = Fraction(number.replace(",", ""))
    if unit in TIME_UNITS:
        return Figure(amount * TIME_UNITS[unit], True)
    return Figure(amount * BYTE_UNITS.get(unit, 1))


def check_figures(root: str, doc: str, text: str, code: Code, commands: list[dict]) -> list[str]:
    """Every figure written beside its constant against the constant's value
    in the code (beside a path too: the definitions in that path), and the
    counted command rows against the command list."""
    failures = []
    modes = {"synchronous": "sync", "asynchronous": "async"}
    for number, line in outside_fences(text):
        for match in ROW_COUNT.finditer(line):
            mode = modes[match.group("mode")]
            count = sum(1 for c in commands if c["mode"] == mode)
            if int(match.group("number").replace(",", "")) != count:
                failures.append(f"{doc}:{number}: the command list has {count} {match.group('mode')} rows, "
                                f"not {match.group('number')}")
        for match in list(FIGURE.finditer(line)) + list(FIGURE_BEFORE.finditer(line)):
            name = match.group("name")
            stated = stated_figure(match.group("number"), match.group("unit"))
            # "`path`'s `kName` (5)": the definitions in that path only.
            before = [t for t in BACKTICKED.finditer(line, 0, match.start()) if t.end() <= match.start()]
            path = before[-1].group(1).strip() if before and PATH_THEN_NAME.match(
                line[before[-1].end():match.start()]) and is_path(before[-1].group(1).strip()) else None
            place = resolved(root, doc, path) if path else None
            files = code.files_under(place) if place else list(code.texts)
            definitions = code.constant_values(name, files)
            if not definitions:
                failures.append(f"{doc}:{number}: `{name}` ({match.group('number')}) is defined as no constant in "
                                "the code")
            for where, value in definitions:
                if value is None:
                    failures.append(f"{doc}:{number}: the value of `{name}` ({where}) is no number the check reads")
                elif value != stated:
                    failures.append(f"{doc}:{number}: `{name}` is {value} ({where}), not {stated}")
    return failures


def check_thread_rows(doc: str, text: str, commands: list[dict]) -> list[str]:
    """Every command named in a list item of the main thread (and its
    sub-items) is a synchronous row, and every one named under a pool an
    asynchronous one."""
    listed = {c["name"]: c["mode"] for c in commands}
    failures = []
    block: tuple[int, str] | None = None  # the item's indent and where it runs
    for number, line in outside_fences(text):
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip())
        item = THREAD_ITEM.match(line)
        if item:
            block = (indent, item.group("where"))
        elif block is not None and indent <= block[0]:
            block = None
        if block is None:
            continue
        mode = THREAD_MODES[block[1]]
        for match in BACKTICKED.finditer(line):
            name = match.group(1).strip()
            if name in listed and listed[name] != mode:
                failures.append(f"{doc}:{number}: {name} is {listed[name]}, yet it stands under the "
                                f"{block[1].lower()} (rows of mode {mode})")
    return failures


# A paragraph or list item longer than this holds more than one rule: a
# reader looking for one fact has to read them all.
MAX_PARAGRAPH = 700
_LIST_ITEM = re.compile(r"^\s*(?:[-*+]|\d+[.)])\s")


def paragraphs(text: str) -> list[tuple[int, str]]:
    """The prose of a doc, each paragraph and each list item by itself with
    its first line's number; tables, headings and fenced code left out."""
    found: list[tuple[int, list[str]]] = []
    current: list[str] | None = None
    for number, line in outside_fences(text):
        stripped = line.strip()
        if not stripped or stripped.startswith(("|", "#")):
            current = None
            continue
        if current is None or _LIST_ITEM.match(line):
            current = [stripped]
            found.append((number, current))
        else:
            current.append(stripped)
    return [(number, " ".join(lines)) for number, lines in found]


def check_paragraphs(doc: str, text: str) -> list[str]:
    failures = []
    for number, paragraph in paragraphs(text):
        if len(paragraph) > MAX_PARAGRAPH:
            failures.append(f"{doc}:{number}: a paragraph of {len(paragraph)} characters (at most {MAX_PARAGRAPH}): "
                            f"one rule a paragraph, or a short list (\"{paragraph[:40]}…\")")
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
        failures += check_figures(root, doc, text, code, commands)
        failures += check_thread_rows(doc, text, commands)
        failures += check_paragraphs(doc, text)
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
