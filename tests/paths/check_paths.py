#!/usr/bin/env python3
"""The whole-paths check.

No command body opens, lists, writes or removes a file by a whole path below
a folder it owns: it opens a root by its path and works below that
descriptor, through the file layer (src/files/). This check finds the calls
that take a whole path in src/ and records/ outside src/files/: the
path-taking readers of the file layer, raw opens of a path (::open,
::openat from AT_FDCWD, ::fopen, ::opendir, the std streams), the raw
system calls that make, change or remove an entry by its path, and the
std::filesystem calls that list, make, copy, rename or remove. Comments and
string literals are left out.

Every call found must be allowed by the table (allowed.txt beside this
file): one entry per file and call, "file: call  # why", under [roots]
(a root opened by its path, a file outside the client's folders, a check
that follows a link only to decide) or under [still to convert] (known
offenders, to be made descriptor-relative). The check fails on a call the
table does not allow, on an entry without its why, and on an entry whose
call no longer occurs in its file, so that it is taken out.

Usage: check_paths.py SOURCE_ROOT [TABLE]   (exit 1 on failure)
"""

from __future__ import annotations

import os
import re
import sys

SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".inc")
SECTIONS = ("roots", "still to convert")

# The file layer's readers that take a whole path (their *_at forms take a
# folder's descriptor and a name).
READERS = (
    "read_capped_file", "read_capped_file_in_blocks", "read_bounded_regular_file", "read_bounded_file",
    "read_whole_file", "read_file_lines", "read_regular_file", "sha256_regular_file",
)
FS_CALLS = (
    "remove", "remove_all", "rename", "copy", "copy_file", "copy_symlink", "create_directory",
    "create_directories", "create_symlink", "create_directory_symlink", "create_hard_link", "resize_file",
    "permissions", "last_write_time", "directory_iterator", "recursive_directory_iterator",
)
SYSTEM_CALLS = ("open", "fopen", "opendir", "unlink", "rmdir", "rename", "remove", "mkdir", "mkfifo", "chmod",
                "chown", "lchown", "truncate", "creat", "symlink", "link", "utimes")

# (pattern, the call's name as the table writes it)
PATTERNS: list[tuple[re.Pattern[str], str | None]] = [
    (re.compile(r"(?<![\w:>.])(?:[A-Za-z_]\w*::)?(" + "|".join(READERS) + r")\s*\("), None),
    (re.compile(r"(?<![\w>.])::(" + "|".join(SYSTEM_CALLS) + r")\s*\("), "::"),
    (re.compile(r"(?<![\w>.])::openat\s*\(\s*AT_FDCWD\b"), "::openat(AT_FDCWD)"),
    (re.compile(r"\bstd::(ifstream|ofstream|fstream)\b"), "std::"),
    (re.compile(r"(?<![\w:])(?:std::filesystem|fs)::(" + "|".join(FS_CALLS) + r")\b(?!_)"), "std::filesystem::"),
]


def strip_code(text: str) -> str:
    """The text with comments and the contents of string and character
    literals blanked, line breaks kept."""
    out: list[str] = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def calls_in(text: str) -> list[tuple[int, str]]:
    """(line, call) for every path-taking call in a source text."""
    found = []
    for number, line in enumerate(strip_code(text).splitlines(), 1):
        for pattern, prefix in PATTERNS:
            for match in pattern.finditer(line):
                if prefix is None:
                    name = match.group(1)
                elif match.groups():
                    name = prefix + match.group(1)
                else:
                    name = prefix
                found.append((number, name))
    return found


def scan(root: str) -> dict[tuple[str, str], list[int]]:
    """(file, call) -> the lines it stands on, outside the file layer."""
    calls: dict[tuple[str, str], list[int]] = {}
    for top in ("src", "records"):
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs.sort()
            rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
            if rel_folder == "src/files" or rel_folder.startswith("src/files/"):
                continue
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = f"{rel_folder}/{name}"
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    for number, call in calls_in(f.read()):
                        calls.setdefault((path, call), []).append(number)
    return calls


def parse_table(text: str) -> tuple[dict[tuple[str, str], str], list[str]]:
    """(file, call) -> its section, and the table's own problems."""
    entries: dict[tuple[str, str], str] = {}
    problems: list[str] = []
    section = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip()
            if section not in SECTIONS:
                problems.append(f"table line {number}: unknown section [{section}]")
            continue
        body, hash_, why = line.partition("#")
        path, colon, call = body.strip().partition(": ")
        if section is None:
            problems.append(f"table line {number}: an entry before any section")
            continue
        if not colon or not path.strip() or not call.strip() or " " in call.strip():
            problems.append(f"table line {number}: an entry is 'file: call  # why'")
            continue
        if not hash_ or not why.strip():
            problems.append(f"table line {number}: {path.strip()}: {call.strip()} says not why")
            continue
        key = (path.strip(), call.strip())
        if key in entries:
            problems.append(f"table line {number}: {key[0]}: {key[1]} is listed twice")
        entries[key] = section
    return entries, problems


def check(calls: dict[tuple[str, str], list[int]], entries: dict[tuple[str, str], str]) -> list[str]:
    failures = []
    for (path, call), lines in sorted(calls.items()):
        if (path, call) not in entries:
            where = ", ".join(str(n) for n in lines)
            failures.append(f"{path}:{where}: {call} takes a whole path outside src/files/ "
                            "(work below an open folder, or allow it in the table with why)")
    for (path, call), section in sorted(entries.items()):
        if (path, call) not in calls:
            failures.append(f"the entry {path}: {call} [{section}] no longer occurs: take it out of the table")
    return failures


def run(root: str, table_text: str) -> tuple[list[str], dict[tuple[str, str], list[int]]]:
    entries, problems = parse_table(table_text)
    calls = scan(root)
    return problems + check(calls, entries), calls


def main(argv: list[str]) -> int:
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    table_path = argv[2] if len(argv) == 3 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed.txt")
    with open(table_path, encoding="utf-8") as f:
        entries_text = f.read()
    failures, calls = run(root, entries_text)
    entries, _ = parse_table(entries_text)
    waiting = sum(1 for s in entries.values() if s == "still to convert")
    print(f"Path-taking calls outside src/files/: {len(calls)} (file, call) pairs; {waiting} still to convert.")
    if failures:
        print("\nWhole-paths check failed:")
        for failure in failures:
            print("  " + failure)
        return 1
    print("Whole-paths check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
