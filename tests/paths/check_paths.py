#!/usr/bin/env python3
"""The whole-paths check.

No command body opens, lists, writes or removes a file by a whole path below
a folder it owns: it opens a root by its path and works below that
descriptor, through the file layer (src/files/). This check reads the calls
from what is compiled. Every unit of src/ and records/ in the build's
compile database (the layering check's units_of: unity batches stand for
their sources) is read from its object: the build's own object when it is
newer than every source it is made of, else the unit compiled alone with
its own flags (the sanitizers left out, at -O1 with line tables) to a
temporary object. Each object is disassembled with its relocations
(objdump -dr); a reference to a watched function is a call by path:

- the C library's opens and entry calls that take a path (open, fopen,
  opendir, unlink, rename, mkdir, ...), however the source spells them
  (unqualified, std::fopen, through a macro);
- the std::filesystem functions that list, make, copy, rename or remove
  (through any namespace alias or using-declaration), and a std file
  stream opened by a path;
- the file layer's own path forms (read_capped_file, write_file_atomic,
  write_fresh_file, set_aside, remove_stale_temp_file, make_folders,
  remove_tree, ...), by their mangled names: the *_at forms take a folder's
  descriptor instead;
- an ...at call (openat, unlinkat, renameat, mkdirat, ...) whose descriptor
  is AT_FDCWD or whose name is absolute, as the compiled code passes them:
  the last instruction before the call that sets the argument's register
  (back to the previous call or jump) loads the constant -100, or loads the
  address of a string in the object that begins with "/". At -O1 a constant
  reaches the call as an immediate; a descriptor chosen at run time is a
  descriptor, not AT_FDCWD.

Each call is placed where it stands in the source by the object's line
table and its inline chain (addr2line -i): the innermost place in src/ or
records/, so a call in an included .ipp or .inc file is that file's, and a
call inside an inline library template (a stream's constructor) is its
caller's. The file layer's own calls are left out. A call is one source
line: a call the compiler copies counts once.

Every call found must be allowed by the table (allowed.txt beside this
file): "file: call  # why" allows one call line in that file,
"file: call xN  # why" allows N, under [roots] (a root opened by its path,
a file outside the client's folders, a check that follows a link only to
decide) or under [still to convert] (known offenders, to be made
descriptor-relative). The check fails on a call the table does not allow,
on more call lines in a file than its entry allows, on an entry that allows
more than the file has (so that it is lowered or taken out), on an entry
without its why, on a unit that does not compile, and when the list of what
stays by path in src/files/README.md ("- `file: call` ..." lines under
"What stays by path") differs from the table.

Usage: check_paths.py SOURCE_ROOT BUILD_DIR [TABLE]   (exit 1 on failure)
       check_paths.py --list SOURCE_ROOT BUILD_DIR    (the calls found, as table lines)
"""

from __future__ import annotations

import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layering"))
import check_layers  # noqa: E402

SECTIONS = ("roots", "still to convert")

# The C library's calls that take a path, by the name the table writes
# ("::" and the base name: open64 and the fortified __open_2 are ::open).
LIBC_CALLS = {
    "open": "open", "open64": "open", "__open_2": "open", "__open64_2": "open",
    "fopen": "fopen", "fopen64": "fopen", "freopen": "freopen", "freopen64": "freopen",
    "opendir": "opendir", "unlink": "unlink", "rmdir": "rmdir", "rename": "rename", "remove": "remove",
    "mkdir": "mkdir", "mkfifo": "mkfifo", "mknod": "mknod", "chmod": "chmod", "chown": "chown",
    "lchown": "lchown", "truncate": "truncate", "truncate64": "truncate", "creat": "creat", "creat64": "creat",
    "symlink": "symlink", "link": "link", "utimes": "utimes", "utime": "utime", "lutimes": "lutimes",
}
# The ...at calls: name -> (descriptor, name) argument positions.
AT_CALLS = {
    "openat": [(0, 1)], "openat64": [(0, 1)], "__openat_2": [(0, 1)], "__openat64_2": [(0, 1)],
    "unlinkat": [(0, 1)], "mkdirat": [(0, 1)], "mkfifoat": [(0, 1)], "mknodat": [(0, 1)],
    "fchmodat": [(0, 1)], "fchownat": [(0, 1)], "utimensat": [(0, 1)], "futimesat": [(0, 1)],
    "renameat": [(0, 1), (2, 3)], "renameat2": [(0, 1), (2, 3)], "linkat": [(0, 1), (2, 3)],
    "symlinkat": [(1, 2)],
}
AT_BASE = {"openat64": "openat", "__openat_2": "openat", "__openat64_2": "openat"}
FS_CALLS = (
    "remove", "remove_all", "rename", "copy", "copy_file", "copy_symlink", "create_directory",
    "create_directories", "create_symlink", "create_directory_symlink", "create_hard_link", "resize_file",
    "permissions", "last_write_time",
)
# The file layer's forms that take a whole path.
PATH_FORMS = (
    "read_capped_file", "read_capped_file_in_blocks", "read_bounded_regular_file", "read_bounded_file",
    "read_whole_file", "read_file_lines", "read_regular_file", "sha256_regular_file",
    "write_file_atomic", "write_file_atomic_with", "write_fresh_file", "set_aside", "remove_stale_temp_file",
    "make_folders", "remove_tree", "walk_tree", "make_and_open_folder", "open_root_folder_below",
)
_PATH = r"std::filesystem::(?:__cxx11::)?path const&"
_FS_CALL = re.compile(r"^std::filesystem::(?:__cxx11::)?(" + "|".join(FS_CALLS) + r")\(" + _PATH)
_FS_LISTING = re.compile(r"^std::filesystem::(?:__cxx11::)?((?:recursive_)?directory_iterator)::"
                         r"(?:recursive_)?directory_iterator\(" + _PATH)
_STREAM = re.compile(r"^std::basic_(?:(?:i|o|)fstream<char, std::char_traits<char> >::(?:basic_(?:i|o|)fstream"
                     r"\((?!\)|std::basic_(?:i|o|)fstream)|open\()|filebuf<char, std::char_traits<char> >::open\()")
_PATH_FORM = re.compile(r"^varnex::(" + "|".join(PATH_FORMS) + r")\(" + _PATH)

# System V argument registers, each with the names of its parts.
ARG_REGISTERS = [("rdi", "edi", "di", "dil"), ("rsi", "esi", "si", "sil"), ("rdx", "edx", "dx", "dl"),
                 ("rcx", "ecx", "cx", "cl"), ("r8", "r8d", "r8w", "r8b"), ("r9", "r9d", "r9w", "r9b")]
AT_FDCWD_IMMEDIATES = ("$0xffffff9c", "$0xffffffffffffff9c")

# One line of objdump -drw: an instruction, maybe with its relocation after a tab.
_INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*([^\t#]*)(?:#[^\t]*)?(?:\t([0-9a-f]+): (R_X86_64_\w+)\t(.+))?$")
_ADDEND = re.compile(r"^(.*?)(?:([+-])0x([0-9a-f]+))?$")


def classify(symbol: str) -> str | None:
    """The table's name of a watched C++ function, by its demangled name, else None."""
    for pattern, prefix in ((_FS_CALL, "std::filesystem::"), (_FS_LISTING, "std::filesystem::"),
                            (_PATH_FORM, "")):
        match = pattern.match(symbol)
        if match:
            return prefix + match.group(1)
    if _STREAM.match(symbol):
        return "std::fstream"
    return None


def _operands(text: str) -> list[str]:
    """An instruction's operands, split on the commas outside parentheses."""
    parts, depth, current = [], 0, ""
    for c in text.strip():
        if c == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        depth += c == "("
        depth -= c == ")"
        current += c
    if current:
        parts.append(current)
    return [p.strip() for p in parts]


class Elf:
    """Just enough of a relocatable ELF64 object to read the bytes a symbol
    or a section offset names."""

    def __init__(self, path: str):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        shoff, = struct.unpack_from("<Q", d, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 0x3A)
        headers = [struct.unpack_from("<IIQQQQIIQQ", d, shoff + i * shentsize) for i in range(shnum)]
        names = headers[shstrndx]
        self.sections: dict[str, tuple[int, int]] = {}
        self.by_index = []
        for h in headers:
            name = d[names[4] + h[0]:d.index(b"\0", names[4] + h[0])].decode()
            self.by_index.append((h[4], h[5]))
            self.sections.setdefault(name, (h[4], h[5]))
        self.symbols: dict[str, tuple[int, int]] = {}
        for h in headers:
            if h[1] != 2:  # SHT_SYMTAB
                continue
            strtab = headers[h[6]][4]
            for i in range(h[5] // 24):
                st_name, _, _, st_shndx, st_value, _ = struct.unpack_from("<IBBHQQ", d, h[4] + i * 24)
                if st_name and 0 < st_shndx < len(self.by_index):
                    name = d[strtab + st_name:d.index(b"\0", strtab + st_name)].decode(errors="replace")
                    self.symbols.setdefault(name, (st_shndx, st_value))

    def starts_with_slash(self, symbol: str, offset: int) -> bool:
        if symbol in self.sections:
            start, size = self.sections[symbol]
        elif symbol in self.symbols:
            index, value = self.symbols[symbol]
            start, size = self.by_index[index]
            offset += value
        else:
            return False
        return 0 <= offset < size and self.data[start + offset:start + offset + 1] == b"/"


def _register_value(window: list[tuple[str, str, tuple[str, int] | None]], register: int) -> tuple[str, object]:
    """What the last instruction of the block that sets an argument register
    puts there: ("imm", text), ("address", (symbol, offset)) or ("other", None)."""
    names = ARG_REGISTERS[register]
    for mnemonic, operands, reloc in reversed(window):
        ops = _operands(operands)
        if not ops or ops[-1].lstrip("%") not in names:
            continue
        if mnemonic.startswith("mov") and not mnemonic.startswith("movs") and ops[0].startswith("$"):
            return "imm", ops[0]
        if mnemonic.startswith("lea") and reloc is not None and "(%rip)" in ops[0]:
            return "address", reloc
        return "other", None
    return "other", None


def _reloc_target(text: str, kind: str) -> tuple[str, int]:
    match = _ADDEND.match(text.strip())
    symbol, sign, number = match.group(1), match.group(2), match.group(3)
    addend = int(number, 16) * (-1 if sign == "-" else 1) if number else 0
    # A rip-relative operand is read from the end of its 4 bytes.
    return symbol, addend + (4 if kind in ("R_X86_64_PC32", "R_X86_64_PLT32") else 0)


_WORTH_DEMANGLING = re.compile(r"St10filesystem|fstream|filebuf|^_ZN6varnex\d+(?:" + "|".join(PATH_FORMS) + r")E")


def demangled(symbols: set[str]) -> dict[str, str]:
    """The demangled names of the mangled symbols that may be watched calls."""
    wanted = sorted(s for s in symbols if s.startswith("_Z") and _WORTH_DEMANGLING.search(s))
    if not wanted:
        return {}
    done = subprocess.run(["c++filt"], input="\n".join(wanted) + "\n", capture_output=True, text=True, check=True)
    return dict(zip(wanted, done.stdout.splitlines()))


def _parsed(line: str) -> tuple[str, str, tuple[str, int] | None]:
    """An instruction line's mnemonic, operands and relocation target."""
    match = _INSTRUCTION.match(line)
    if not match:
        return "", "", None
    mnemonic, operands, kind, target = match.group(2, 3, 5, 6)
    return mnemonic, operands, _reloc_target(target, kind) if target else None


def _at_call(window: list[str], pairs: list[tuple[int, int]], obj: str, elf: list) -> str | None:
    """How an ...at call takes a path, from the instructions of its block:
    "AT_FDCWD", "absolute", or None."""
    block = [_parsed(line) for line in window]
    for fd_arg, name_arg in pairs:
        kind, value = _register_value(block, fd_arg)
        if kind == "imm" and value in AT_FDCWD_IMMEDIATES:
            return "AT_FDCWD"
        kind, value = _register_value(block, name_arg)
        if kind == "address":
            if not elf:
                elf.append(Elf(obj))
            if elf[0].starts_with_slash(*value):
                return "absolute"
    return None


def watched_calls(obj: str) -> list[tuple[str, int, str]]:
    """(section, offset, call) for every watched reference in an object."""
    done = subprocess.run(["objdump", "-drw", "--no-show-raw-insn", obj], capture_output=True, text=True,
                          errors="replace", check=True)
    elf: list[Elf] = []
    found = []
    mangled: list[tuple[str, int, str]] = []
    section = ""
    window: list[str] = []  # the block's instruction lines so far, read only at an ...at call
    for line in done.stdout.splitlines():
        if not line.startswith((" ", "\t")):
            if line.startswith("Disassembly of section "):
                section = line[len("Disassembly of section "):-1]
            window = []
            continue
        parts = line.split("\t", 3)
        if len(parts) < 2:
            continue
        instruction = parts[1]
        if len(parts) == 4 and ": R_X86_64_" in parts[2]:
            # "  offset:\tinstruction\treloc_offset: R_X86_64_KIND\ttarget"
            where = int(parts[2].split(":", 1)[0], 16)
            symbol = _ADDEND.match(parts[3].strip()).group(1)
            if symbol.startswith("_Z"):
                mangled.append((section, where, symbol))
            elif symbol in LIBC_CALLS:
                found.append((section, where, "::" + LIBC_CALLS[symbol]))
            elif symbol in AT_CALLS:
                how = _at_call(window, AT_CALLS[symbol], obj, elf)
                if how is not None:
                    found.append((section, where, f"::{AT_BASE.get(symbol, symbol)}({how})"))
        if instruction.startswith(("call", "j", "ret")):
            window = []
        else:
            window.append(line)
    names = demangled({m for _, _, m in mangled})
    for section, offset, symbol in mangled:
        what = classify(names[symbol]) if symbol in names else None
        if what is not None:
            found.append((section, offset, what))
    return found


def places_of(obj: str, calls: list[tuple[str, int, str]]) -> list[list[tuple[str, int]]]:
    """Each call's place and the places it is inlined into, innermost first."""
    by_section: dict[str, list[int]] = {}
    for i, (section, _, _) in enumerate(calls):
        by_section.setdefault(section, []).append(i)
    chains: list[list[tuple[str, int]]] = [[] for _ in calls]
    for section, indexes in by_section.items():
        done = subprocess.run(["addr2line", "-a", "-i", "-e", obj, "-j", section],
                              input="".join(f"{calls[i][1]:#x}\n" for i in indexes),
                              capture_output=True, text=True, errors="replace")
        # -a starts each answer with the address asked.
        answers = re.split(r"^0x[0-9a-f]+\n", done.stdout, flags=re.M)[1:]
        for i, answer in zip(indexes, answers):
            for place in answer.splitlines():
                file, _, number = place.partition(" (")[0].rpartition(":")
                if file and file != "??":
                    chains[i].append((file, int(number) if number.isdigit() else 0))
    return chains


def _within(path: str, folder: str) -> bool:
    return path.startswith(folder + os.sep)


def _in_tree(path: str, real_root: str) -> str | None:
    """A place's file as a path of this tree, or None. An object that ccache
    made in another checkout of the tree names that checkout's files: a path
    whose src/ or records/ part names a file here is read as that file."""
    real = os.path.realpath(path)
    if _within(real, real_root):
        return real
    parts = real.split(os.sep)
    for i in range(1, len(parts)):
        if parts[i] in ("src", "records"):
            here = os.path.join(real_root, *parts[i:])
            if os.path.isfile(here):
                return here
    return None


def _compile_alone(unit: check_layers.Unit, obj: str) -> str | None:
    """Compiles one unit to obj; None, or the compiler's complaint."""
    args = [a for a in unit.arguments if not a.startswith(("-fsanitize", "-fno-sanitize"))]
    command = args + ["-O1", "-g1", "-c", "-o", obj, unit.source]
    try:
        done = subprocess.run(command, cwd=unit.directory, capture_output=True, text=True, errors="replace")
    except OSError as e:
        return f"{command[0]}: {e.strerror}"
    if done.returncode != 0:
        errors = [l for l in done.stderr.splitlines() if "error" in l] or done.stderr.splitlines()
        return errors[0] if errors else f"exit {done.returncode}"
    return None


def read_object(job: tuple[str | None, list[check_layers.Unit], str, int]) -> tuple[list[tuple[list[tuple[str, int]], str]], list[str]]:
    """The calls of one object (the build's, or its units compiled alone
    into scratch), each with its place chain; and the units that failed."""
    obj, units, scratch, index = job
    objects, failures = [], []
    if obj is not None:
        objects.append(obj)
    else:
        for k, unit in enumerate(units):
            target = os.path.join(scratch, f"{index}-{k}.o")
            complaint = _compile_alone(unit, target)
            if complaint is None:
                objects.append(target)
            else:
                failures.append(f"{unit.source} could not be compiled: {complaint}")
    found = []
    for o in objects:
        calls = watched_calls(o)
        found += [(chain, call) for chain, (_, _, call) in zip(places_of(o, calls), calls)]
    return found, failures


def _fresh(obj: str, units: list[check_layers.Unit]) -> bool:
    """Whether the build's object is there and newer than its sources."""
    try:
        built = os.stat(obj).st_mtime
        return all(os.stat(u.source).st_mtime <= built for u in units)
    except OSError:
        return False


def scan(root: str, build: str) -> tuple[dict[tuple[str, str], set[int]], list[str]]:
    """(file, call) -> the lines it stands on, outside the file layer; and
    the units that could not be compiled."""
    real_root = os.path.realpath(root)
    tops = [os.path.join(real_root, t) for t in ("src", "records")]
    files_layer = os.path.join(real_root, "src", "files")
    by_object: dict[str, list[check_layers.Unit]] = {}
    for unit in check_layers.units_of(root, build):
        by_object.setdefault(unit.output or unit.source, []).append(unit)
    calls: dict[tuple[str, str], set[int]] = {}
    failures: list[str] = []
    with tempfile.TemporaryDirectory() as scratch:
        jobs = [(obj if _fresh(obj, units) else None, units, scratch, i)
                for i, (obj, units) in enumerate(sorted(by_object.items()))]
        workers = max(1, min(len(jobs), len(os.sched_getaffinity(0))))
        with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
            for found, failed in pool.map(read_object, jobs):
                failures += [f.replace(real_root + os.sep, "") for f in failed]
                for chain, call in found:
                    place = next(((f, n) for f, n in ((_in_tree(f, real_root), n) for f, n in chain)
                                  if f is not None and any(_within(f, t) for t in tops)), None)
                    if place is None or _within(place[0], files_layer):
                        continue
                    calls.setdefault((os.path.relpath(place[0], real_root), call), set()).add(place[1])
    return calls, failures


_ENTRY = re.compile(r"^(\S+): (\S+?)(?: x([1-9][0-9]*))?$")


def parse_table(text: str) -> tuple[dict[tuple[str, str], tuple[int, str]], list[str]]:
    """(file, call) -> (call lines allowed, section), and the table's own problems."""
    entries: dict[tuple[str, str], tuple[int, str]] = {}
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
        match = _ENTRY.match(body.strip())
        if section is None:
            problems.append(f"table line {number}: an entry before any section")
            continue
        if not match:
            problems.append(f"table line {number}: an entry is 'file: call  # why' or 'file: call xN  # why'")
            continue
        if not hash_ or not why.strip():
            problems.append(f"table line {number}: {match.group(1)}: {match.group(2)} says not why")
            continue
        key = (match.group(1), match.group(2))
        if key in entries:
            problems.append(f"table line {number}: {key[0]}: {key[1]} is listed twice")
        entries[key] = (int(match.group(3) or 1), section)
    return entries, problems


_README_ENTRY = re.compile(r"^- `(\S+): (\S+?)(?: x([1-9][0-9]*))?`")


def parse_readme_list(text: str) -> dict[tuple[str, str], int] | None:
    """The file layer README's list of what stays by path: the "- `file:
    call`" (or "- `file: call xN`") lines after the line that begins "What
    stays by path", up to the next heading; None when there is no such line."""
    lines = text.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("What stays by path")), None)
    if start is None:
        return None
    found: dict[tuple[str, str], int] = {}
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        match = _README_ENTRY.match(line)
        if match:
            found[(match.group(1), match.group(2))] = int(match.group(3) or 1)
    return found


def check(calls: dict[tuple[str, str], set[int]], entries: dict[tuple[str, str], tuple[int, str]]) -> list[str]:
    failures = []
    for (path, call), lines in sorted(calls.items()):
        where = ", ".join(str(n) for n in sorted(lines))
        if (path, call) not in entries:
            failures.append(f"{path}:{where}: {call} takes a whole path outside src/files/ "
                            "(work below an open folder, or allow it in the table with why)")
        elif len(lines) > entries[(path, call)][0]:
            failures.append(f"{path}:{where}: {call} takes a whole path at {len(lines)} lines; the table allows "
                            f"{entries[(path, call)][0]} (work below an open folder, or allow it with why)")
    for (path, call), (count, section) in sorted(entries.items()):
        have = len(calls.get((path, call), ()))
        if have == 0:
            failures.append(f"the entry {path}: {call} [{section}] no longer occurs: take it out of the table")
        elif have < count:
            failures.append(f"the entry {path}: {call} x{count} [{section}] allows more calls than the "
                            f"{have} there are: lower it")
    return failures


def check_readme(root: str, entries: dict[tuple[str, str], tuple[int, str]]) -> list[str]:
    path = os.path.join(root, "src", "files", "README.md")
    try:
        with open(path, encoding="utf-8") as f:
            listed = parse_readme_list(f.read())
    except OSError:
        listed = None
    if listed is None:
        return ["src/files/README.md has no list of what stays by path (a line beginning \"What stays by path\")"]
    table = {key: count for key, (count, _) in entries.items()}
    failures = []
    for key in sorted(table.keys() - listed.keys()):
        failures.append(f"src/files/README.md does not list {key[0]}: {key[1]}, which the table allows")
    for key in sorted(listed.keys() - table.keys()):
        failures.append(f"src/files/README.md lists {key[0]}: {key[1]}, which the table does not allow")
    for key in sorted(listed.keys() & table.keys()):
        if listed[key] != table[key]:
            failures.append(f"src/files/README.md lists {key[0]}: {key[1]} x{listed[key]}, the table x{table[key]}")
    return failures


def run(root: str, build: str, table_text: str) -> tuple[list[str], dict[tuple[str, str], set[int]]]:
    entries, problems = parse_table(table_text)
    calls, failures = scan(root, build)
    return problems + failures + check(calls, entries) + check_readme(root, entries), calls


def main(argv: list[str]) -> int:
    if len(argv) == 4 and argv[1] == "--list":
        calls, failures = scan(argv[2], argv[3])
        for (path, call), lines in sorted(calls.items()):
            count = f" x{len(lines)}" if len(lines) > 1 else ""
            print(f"{path}: {call}{count}  # lines {', '.join(str(n) for n in sorted(lines))}")
        for failure in failures:
            print("# " + failure)
        return 1 if failures else 0
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-2].split("Usage: ")[-1], file=sys.stderr)
        return 2
    root, build = argv[1], argv[2]
    table_path = argv[3] if len(argv) == 4 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed.txt")
    with open(table_path, encoding="utf-8") as f:
        table_text = f.read()
    failures, calls = run(root, build, table_text)
    entries, _ = parse_table(table_text)
    waiting = sum(1 for _, s in entries.values() if s == "still to convert")
    print(f"Path-taking calls outside src/files/: {len(calls)} (file, call) pairs, "
          f"{sum(len(v) for v in calls.values())} call lines; {waiting} entries still to convert.")
    if failures:
        print("\nWhole-paths check failed:")
        for failure in failures:
            print("  " + failure)
        return 1
    print("Whole-paths check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
