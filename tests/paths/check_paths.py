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
(objdump -dr), and every reference to a file-system symbol is read:

- outside the file layer only descriptor calls pass (read, write, fstat,
  fsync, the ...at calls below an open descriptor, ...). Every other call of
  the C library that names a file fails, however the source spells it (open,
  fopen, stat, access, realpath, mkstemp, scandir, nftw, system, popen, ...),
  and so do syscall() with the number of such a call (or a number the code
  does not write out), GLib's calls by path (g_file_set_contents,
  g_mkdir_with_parents, g_unlink, GIO's file operations, ...), every
  std::filesystem function that looks at or changes the disk (through any
  namespace alias or using-declaration) and a file stream of any character
  type opened by a path;
- the file layer's path forms are taken from what it defines: each function
  of src/files/ that takes a std::filesystem::path and reaches a call by path
  (its own, or through another function of the layer) is one, so a new one
  counts at once. Its descriptor forms (a function whose first parameter is
  a descriptor, the *_at and *_in forms) are calls by path when given
  AT_FDCWD;
- an ...at call (openat, unlinkat, renameat, fstatat, statx, ...) is by path
  when its descriptor is AT_FDCWD, when its name is absolute, or when its
  descriptor is read from a global or static variable (which may hold
  AT_FDCWD: the check cannot follow it), as the compiled code passes them:
  the last instruction before the call that sets the argument's register
  (back to the previous call or jump) loads the constant -100, loads the
  address of a string in the object that begins with "/", or loads from a
  variable of the object. At -O1 a constant reaches the call as an
  immediate; a descriptor a function is given or keeps on its stack cannot
  be told from a real one in the object, and passes.

Each call is placed where it stands in the source by the object's line
table and its inline chain (addr2line -i): the innermost place in src/ or
records/, so a call in an included .ipp or .inc file is that file's, and a
call inside an inline library template (a stream's constructor) is its
caller's; and in the compiled function that holds it (what addr2line -f
names: a helper the compiler inlines is its caller's). The file layer's own
calls are left out.

Every call found must be allowed by the table (allowed.txt beside this
file): "file: function: call  # why" allows one call in that function of
that file, "file: function: call xN  # why" allows N (each call the
compiled function makes, so a second call on an allowed line is a second
call), under [roots] (a root opened by its path, a file outside the
client's folders, a check that follows a link only to decide) or under
[still to convert] (known offenders, to be made descriptor-relative). The
check fails on a call the table does not allow, on more calls in a function
than its entry allows, on an entry that allows more than the function has
(so that it is lowered or taken out), on an entry without its why, on a unit
that does not compile, and when the list of what stays by path in
src/files/README.md ("- `file: function: call` ..." lines under "What stays
by path") differs from the table.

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
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "layering"))
import check_layers  # noqa: E402

SECTIONS = ("roots", "still to convert")

# The C library's calls that name a file, by the name the table writes
# ("::" and the base name: open64 and the fortified __open_2 are ::open).
LIBC_CALLS = {
    "open": "open", "open64": "open", "__open_2": "open", "__open64_2": "open",
    "fopen": "fopen", "fopen64": "fopen", "freopen": "freopen", "freopen64": "freopen",
    "opendir": "opendir", "unlink": "unlink", "rmdir": "rmdir", "rename": "rename", "remove": "remove",
    "mkdir": "mkdir", "mkfifo": "mkfifo", "mknod": "mknod", "__xmknod": "mknod", "chmod": "chmod", "chown": "chown",
    "lchown": "lchown", "truncate": "truncate", "truncate64": "truncate", "creat": "creat", "creat64": "creat",
    "symlink": "symlink", "link": "link", "utimes": "utimes", "utime": "utime", "lutimes": "lutimes",
    "stat": "stat", "stat64": "stat", "__xstat": "stat", "__xstat64": "stat",
    "lstat": "lstat", "lstat64": "lstat", "__lxstat": "lstat", "__lxstat64": "lstat",
    "access": "access", "euidaccess": "euidaccess", "eaccess": "euidaccess",
    "readlink": "readlink", "__readlink_chk": "readlink", "realpath": "realpath", "__realpath_chk": "realpath",
    "canonicalize_file_name": "canonicalize_file_name", "chdir": "chdir", "chroot": "chroot",
    "mkstemp": "mkstemp", "mkstemp64": "mkstemp", "mkostemp": "mkostemp", "mkostemp64": "mkostemp",
    "mkstemps": "mkstemps", "mkstemps64": "mkstemps", "mkostemps": "mkostemps", "mkostemps64": "mkostemps",
    "mkdtemp": "mkdtemp", "mktemp": "mktemp", "tmpfile": "tmpfile", "tmpfile64": "tmpfile", "tmpnam": "tmpnam",
    "tmpnam_r": "tmpnam", "tempnam": "tempnam",
    "scandir": "scandir", "scandir64": "scandir", "nftw": "nftw", "nftw64": "nftw", "ftw": "ftw", "ftw64": "ftw",
    "glob": "glob", "glob64": "glob", "fts_open": "fts_open",
    "statfs": "statfs", "statfs64": "statfs", "statvfs": "statvfs", "statvfs64": "statvfs", "pathconf": "pathconf",
    "setxattr": "setxattr", "lsetxattr": "lsetxattr", "getxattr": "getxattr", "lgetxattr": "lgetxattr",
    "listxattr": "listxattr", "llistxattr": "llistxattr", "removexattr": "removexattr",
    "lremovexattr": "lremovexattr", "inotify_add_watch": "inotify_add_watch", "mount": "mount", "umount": "umount",
    "umount2": "umount", "system": "system", "popen": "popen",
}
# The ...at calls: name -> (descriptor, name) argument positions.
AT_CALLS = {
    "openat": [(0, 1)], "openat64": [(0, 1)], "__openat_2": [(0, 1)], "__openat64_2": [(0, 1)],
    "unlinkat": [(0, 1)], "mkdirat": [(0, 1)], "mkfifoat": [(0, 1)], "mknodat": [(0, 1)], "__xmknodat": [(1, 2)],
    "fchmodat": [(0, 1)], "fchownat": [(0, 1)], "utimensat": [(0, 1)], "futimesat": [(0, 1)],
    "renameat": [(0, 1), (2, 3)], "renameat2": [(0, 1), (2, 3)], "linkat": [(0, 1), (2, 3)],
    "symlinkat": [(1, 2)], "fstatat": [(0, 1)], "fstatat64": [(0, 1)], "__fxstatat": [(1, 2)],
    "__fxstatat64": [(1, 2)], "statx": [(0, 1)], "faccessat": [(0, 1)], "readlinkat": [(0, 1)],
    "__readlinkat_chk": [(0, 1)], "name_to_handle_at": [(0, 1)], "inotify_add_watch_at": [(0, 1)],
}
AT_BASE = {"openat64": "openat", "__openat_2": "openat", "__openat64_2": "openat", "fstatat64": "fstatat",
           "__fxstatat": "fstatat", "__fxstatat64": "fstatat", "__readlinkat_chk": "readlinkat",
           "__xmknodat": "mknodat"}
# The system calls that name a file, by number (x86-64), for syscall().
FILE_SYSCALLS = {
    2: "open", 4: "stat", 6: "lstat", 21: "access", 76: "truncate", 80: "chdir", 82: "rename", 83: "mkdir",
    84: "rmdir", 85: "creat", 86: "link", 87: "unlink", 88: "symlink", 89: "readlink", 90: "chmod", 92: "chown",
    94: "lchown", 132: "utime", 133: "mknod", 137: "statfs", 161: "chroot", 165: "mount", 166: "umount2",
    188: "setxattr", 189: "lsetxattr", 191: "getxattr", 192: "lgetxattr", 194: "listxattr", 195: "llistxattr",
    197: "removexattr", 198: "lremovexattr", 235: "utimes", 254: "inotify_add_watch", 257: "openat",
    258: "mkdirat", 259: "mknodat", 260: "fchownat", 261: "futimesat", 262: "newfstatat", 263: "unlinkat",
    264: "renameat", 265: "linkat", 266: "symlinkat", 267: "readlinkat", 268: "fchmodat", 269: "faccessat",
    280: "utimensat", 303: "name_to_handle_at", 316: "renameat2", 322: "execveat", 332: "statx",
    428: "open_tree", 429: "move_mount", 430: "fsopen", 433: "fspick", 437: "openat2", 439: "faccessat2",
}
# GLib's and GIO's calls that reach the disk by a path (GIO's file
# operations take a GFile, which names a path); the GFile calls that only
# make or read names stay out.
GLIB_PATH = re.compile(
    r"^g_(?:file_(?!new_for_|get_path$|get_uri$|get_basename$|get_parent$|get_child$|equal$|hash$|dup$|"
    r"peek_path$|get_parse_name$|has_prefix$|get_relative_path$|resolve_relative_path$|is_native$|"
    r"has_uri_scheme$|get_uri_scheme$|get_type$|info_)\w+|dir_open|dir_make_tmp|mkdir\w*|mkdtemp\w*|mkstemp\w*|"
    r"unlink|remove|rename|rmdir|open|creat|fopen|freopen|stat|lstat|access|chmod|chdir|utime|"
    r"mapped_file_new|key_file_(?:load_from_file|save_to_file|load_from_dirs|load_from_data_dirs))$")
# What std::filesystem offers that does not touch the disk: paths, their
# errors, a path made absolute from the working folder and the iterators'
# steps (a listing counts where it is opened).
FS_PURE = re.compile(r"^std::filesystem::(?:__cxx11::)?(?:path\b|filesystem_error\b|operator|hash_value\b|absolute\b|"
                     r"(?:recursive_)?directory_iterator::(?:operator|increment|pop|depth|options|"
                     r"recursion_pending|disable_recursion_pending|~)|_Dir|__detail|u8path)")
_PATH = r"std::filesystem::(?:__cxx11::)?path"
_FS_LISTING = re.compile(r"^std::filesystem::(?:__cxx11::)?((?:recursive_)?directory_iterator)::"
                         r"(?:recursive_)?directory_iterator\(" + _PATH + r" const&")
_FS_FUNCTION = re.compile(r"^std::filesystem::(?:__cxx11::)?(?:directory_entry::)?(~?\w+)")
_STREAM = re.compile(r"^std::basic_(?:(?:i|o|)fstream<\w+, std::char_traits<\w+> >::(?:basic_(?:i|o|)fstream"
                     r"\((?!\)|std::basic_(?:i|o|)fstream)|open\()|filebuf<\w+, std::char_traits<\w+> >::open\()")
# System V argument registers, each with the names of its parts.
ARG_REGISTERS = [("rdi", "edi", "di", "dil"), ("rsi", "esi", "si", "sil"), ("rdx", "edx", "dx", "dl"),
                 ("rcx", "ecx", "cx", "cl"), ("r8", "r8d", "r8w", "r8b"), ("r9", "r9d", "r9w", "r9b")]
AT_FDCWD_IMMEDIATES = ("$0xffffff9c", "$0xffffffffffffff9c")

# One line of objdump -drw: an instruction, maybe with its relocation after a tab.
_INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*([^\t#]*)(?:#[^\t]*)?(?:\t([0-9a-f]+): (R_X86_64_\w+)\t(.+))?$")
_ADDEND = re.compile(r"^(.*?)(?:([+-])0x([0-9a-f]+))?$")
_FUNCTION_HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
_LOCAL_CALL = re.compile(r"<([^<>+]+)(?:\+0x[0-9a-f]+)?>\s*$")
# The mangled names worth demangling: the library's file calls and ours.
_WORTH_DEMANGLING = re.compile(r"St10filesystem|fstream|filebuf|^_ZN6varnex")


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


def _reloc_target(text: str, kind: str) -> tuple[str, int]:
    match = _ADDEND.match(text.strip())
    symbol, sign, number = match.group(1), match.group(2), match.group(3)
    addend = int(number, 16) * (-1 if sign == "-" else 1) if number else 0
    # A rip-relative operand is read from the end of its 4 bytes.
    return symbol, addend + (4 if kind in ("R_X86_64_PC32", "R_X86_64_PLT32") else 0)


def _parsed(line: str) -> tuple[str, str, tuple[str, int] | None]:
    """An instruction line's mnemonic, operands and relocation target."""
    match = _INSTRUCTION.match(line)
    if not match:
        return "", "", None
    mnemonic, operands, kind, target = match.group(2, 3, 5, 6)
    return mnemonic, operands, _reloc_target(target, kind) if target else None


def _register_value(block: list[tuple[str, str, tuple[str, int] | None]], register: int) -> tuple[str, object]:
    """What the last instruction of the block that sets an argument register
    puts there: ("imm", text), ("address", (symbol, offset)), ("variable",
    symbol) for a load from a global or static variable, or ("other", None)."""
    names = ARG_REGISTERS[register]
    for mnemonic, operands, reloc in reversed(block):
        ops = _operands(operands)
        if not ops or ops[-1].lstrip("%") not in names:
            continue
        if mnemonic.startswith("mov") and not mnemonic.startswith("movs") and ops[0].startswith("$"):
            return "imm", ops[0]
        if mnemonic.startswith("lea") and reloc is not None and "(%rip)" in ops[0]:
            return "address", reloc
        if mnemonic.startswith("mov") and reloc is not None and "(%rip)" in ops[0]:
            return "variable", reloc[0]
        return "other", None
    return "other", None


@dataclass
class Reference:
    """One reference of a function's code to a symbol, with what the
    argument registers held at it."""
    section: str
    offset: int
    function: str       # the mangled name of the compiled function that holds it
    symbol: str
    registers: list[tuple[str, object]] = field(default_factory=list)  # rdi, rsi, rdx, rcx


# The symbols a reference is kept for: the C library's file calls, syscall,
# GLib's, and every mangled one the demangler may make a watched call of.
def _kept(symbol: str) -> bool:
    return (symbol in LIBC_CALLS or symbol in AT_CALLS or symbol == "syscall" or symbol.startswith("g_")
            or (symbol.startswith("_Z") and _WORTH_DEMANGLING.search(symbol) is not None))


def references(obj: str) -> tuple[list[Reference], dict[str, set[str]]]:
    """Every kept reference of an object's code, and each defined function's
    referenced symbols (for the file layer's reach)."""
    done = subprocess.run(["objdump", "-drw", "--no-show-raw-insn", obj], capture_output=True, text=True,
                          errors="replace", check=True)
    elf: list[Elf] = []
    found: list[Reference] = []
    calls: dict[str, set[str]] = {}
    section = ""
    function = ""
    window: list[str] = []  # the block's instruction lines so far, read only at a watched call
    for line in done.stdout.splitlines():
        if not line.startswith((" ", "\t")):
            if line.startswith("Disassembly of section "):
                section = line[len("Disassembly of section "):-1]
            else:
                header = _FUNCTION_HEADER.match(line)
                if header:
                    function = header.group(1)
                    calls.setdefault(function, set())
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
            calls.setdefault(function, set()).add(symbol)
            if _kept(symbol):
                block = [_parsed(l) for l in window]
                registers = [_register_value(block, r) for r in range(4)]
                # An absolute name is read from the object while it is open.
                for i, (kind, value) in enumerate(registers):
                    if kind == "address":
                        if not elf:
                            elf.append(Elf(obj))
                        registers[i] = ("absolute", None) if elf[0].starts_with_slash(*value) else ("other", None)
                found.append(Reference(section, where, function, symbol, registers))
        elif instruction.startswith(("call", "jmp")):
            # A call within the object's own section needs no relocation.
            local = _LOCAL_CALL.search(instruction)
            if local:
                calls.setdefault(function, set()).add(local.group(1))
        if instruction.startswith(("call", "j", "ret")):
            window = []
        else:
            window.append(line)
    return found, calls


def demangled(symbols: set[str]) -> dict[str, str]:
    """The demangled names of mangled symbols."""
    wanted = sorted(s for s in symbols if s.startswith("_Z"))
    if not wanted:
        return {}
    done = subprocess.run(["c++filt"], input="\n".join(wanted) + "\n", capture_output=True, text=True, check=True)
    return dict(zip(wanted, done.stdout.splitlines()))


def parameters(name: str) -> list[str]:
    """The parameter types of a demangled function name."""
    end = name.rfind(")")
    depth = 0
    for i in range(end, -1, -1):
        depth += name[i] == ")"
        depth -= name[i] == "("
        if depth == 0:
            inner = name[i + 1:end]
            break
    else:
        return []
    found, depth, current = [], 0, ""
    for c in inner:
        if c == "," and depth == 0:
            found.append(current.strip())
            current = ""
            continue
        depth += c in "<("
        depth -= c in ">)"
        current += c
    if current.strip():
        found.append(current.strip())
    return found


def base_name(name: str) -> str:
    """A demangled function's own name, without its scope, template
    arguments or parameters."""
    depth = 0
    cut = len(name)
    for i, c in enumerate(name):
        if c in "(<" and depth == 0 and not name.startswith("operator", max(0, i - 8)):
            cut = i
            break
        depth += c == "<"
        depth -= c == ">"
    head = name[:cut]
    return head.rsplit("::", 1)[-1]


_ANONYMOUS = re.compile(r"\(anonymous namespace\)::")
_LAMBDA = re.compile(r"\{lambda\((?:[^(){}]|\([^()]*\))*\)#(\d+)\}")


def function_key(name: str) -> str:
    """The table's name of a compiled function: its demangled name without
    parameters, `varnex::` and anonymous namespaces (a lambda is
    `{lambda#N}` of the function around it)."""
    name = _LAMBDA.sub(r"{lambda#\1}", _ANONYMOUS.sub("", name))
    # The parameter list: the last "(" at depth 0 whose ")" ends the name
    # (or comes before its qualifiers).
    depth = 0
    out = ""
    for c in name:
        if c == "(" and depth == 0:
            depth = 1
            continue
        if depth:
            depth += c == "("
            depth -= c == ")"
            continue
        out += c
    out = re.sub(r"\s*(?:const|volatile|&&|&|noexcept)\s*$", "", out.strip())
    out = re.sub(r"\s*(?:const|&)\s*(?=::)", "", out)
    if out.startswith("varnex::"):
        out = out[len("varnex::"):]
    return out.replace(" ", "") if "<" not in out else out


@dataclass
class FileLayer:
    """The file layer as its objects define it."""
    path_forms: dict[str, str] = field(default_factory=dict)        # mangled -> the table's name
    descriptor_forms: dict[str, str] = field(default_factory=dict)  # mangled -> the table's name


def by_path(ref: Reference, name: str | None, layer: FileLayer) -> str | None:
    """The table's name of a reference that reaches the disk by a path, or
    None."""
    symbol = ref.symbol
    if symbol in LIBC_CALLS:
        return "::" + LIBC_CALLS[symbol]
    if symbol in AT_CALLS:
        for fd_arg, name_arg in AT_CALLS[symbol]:
            kind, value = ref.registers[fd_arg] if fd_arg < len(ref.registers) else ("other", None)
            base = AT_BASE.get(symbol, symbol)
            if kind == "imm" and value in AT_FDCWD_IMMEDIATES:
                return f"::{base}(AT_FDCWD)"
            if kind == "variable":
                return f"::{base}(from a variable)"
            if name_arg < len(ref.registers) and ref.registers[name_arg][0] == "absolute":
                return f"::{base}(absolute)"
        return None
    if symbol == "syscall":
        kind, value = ref.registers[0]
        if kind != "imm":
            return "::syscall(a number not written out)"
        number = int(value.lstrip("$"), 16)
        return f"::syscall(SYS_{FILE_SYSCALLS[number]})" if number in FILE_SYSCALLS else None
    if symbol.startswith("g_"):
        return "::" + symbol if GLIB_PATH.match(symbol) else None
    if symbol in layer.path_forms:
        return layer.path_forms[symbol]
    if symbol in layer.descriptor_forms:
        # The descriptor is the first argument, or the second behind the
        # address of a result returned in memory.
        if any(k == "imm" and v in AT_FDCWD_IMMEDIATES for k, v in ref.registers[:2]):
            return layer.descriptor_forms[symbol] + "(AT_FDCWD)"
        return None
    if name is None:
        return None
    if _STREAM.match(name):
        return "std::fstream"
    listing = _FS_LISTING.match(name)
    if listing:
        return "std::filesystem::" + listing.group(1)
    if name.startswith("std::filesystem::") and not FS_PURE.match(name):
        if "directory_iterator" in name:
            return None  # a listing counts where it is opened by its path
        function = _FS_FUNCTION.match(name)
        return "std::filesystem::" + function.group(1) if function else None
    return None


def file_layer(objects: list[tuple[list[Reference], dict[str, set[str]]]], names: dict[str, str]) -> FileLayer:
    """The path forms and descriptor forms the file layer's objects define."""
    defined: dict[str, set[str]] = {}
    direct: set[str] = set()
    empty = FileLayer()
    for refs, calls in objects:
        for function, symbols in calls.items():
            defined.setdefault(function, set()).update(symbols)
        for ref in refs:
            if by_path(ref, names.get(ref.symbol), empty) is not None:
                direct.add(ref.function)
    # What reaches a call by path, through the layer's own functions.
    reaches = set(direct)
    changed = True
    while changed:
        changed = False
        for function, symbols in defined.items():
            if function not in reaches and symbols & reaches:
                reaches.add(function)
                changed = True
    layer = FileLayer()
    for function in defined:
        name = names.get(function)
        if name is None or not name.startswith("varnex::") or "(anonymous namespace)" in name:
            continue
        params = parameters(name)
        if params and params[0] == "int":
            layer.descriptor_forms[function] = base_name(name)
        elif function in reaches and any(re.match(_PATH + r"(?: const)?(?:&|&&)?$", p) for p in params):
            layer.path_forms[function] = base_name(name)
    return layer


def places_of(obj: str, refs: list[Reference]) -> list[list[tuple[str, int]]]:
    """Each reference's place and the places it is inlined into, innermost first."""
    by_section: dict[str, list[int]] = {}
    for i, ref in enumerate(refs):
        by_section.setdefault(ref.section, []).append(i)
    chains: list[list[tuple[str, int]]] = [[] for _ in refs]
    for section, indexes in by_section.items():
        done = subprocess.run(["addr2line", "-a", "-i", "-e", obj, "-j", section],
                              input="".join(f"{refs[i].offset:#x}\n" for i in indexes),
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


def read_object(job: tuple[str | None, list[check_layers.Unit], str, int]):
    """The references of one object (the build's, or its units compiled
    alone into scratch), each with the object it is in; and the units that
    failed."""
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
    return [(o, *references(o)) for o in objects], failures


def place_job(job: tuple[str, list[Reference]]) -> list[list[tuple[str, int]]]:
    return places_of(*job)


def _fresh(obj: str, units: list[check_layers.Unit]) -> bool:
    """Whether the build's object is there and newer than its sources."""
    try:
        built = os.stat(obj).st_mtime
        return all(os.stat(u.source).st_mtime <= built for u in units)
    except OSError:
        return False


Calls = dict[tuple[str, str, str], list[int]]


def scan(root: str, build: str) -> tuple[Calls, list[str]]:
    """(file, function, call) -> the lines of each call, outside the file
    layer; and the units that could not be compiled."""
    real_root = os.path.realpath(root)
    tops = [os.path.join(real_root, t) for t in ("src", "records")]
    files_layer = os.path.join(real_root, "src", "files")
    by_object: dict[str, list[check_layers.Unit]] = {}
    for unit in check_layers.units_of(root, build):
        by_object.setdefault(unit.output or unit.source, []).append(unit)
    calls: Calls = {}
    failures: list[str] = []
    with tempfile.TemporaryDirectory() as scratch:
        jobs = [(obj if _fresh(obj, units) else None, units, scratch, i)
                for i, (obj, units) in enumerate(sorted(by_object.items()))]
        in_layer = [all(_within(u.source, files_layer) for u in units) for _, units in sorted(by_object.items())]
        workers = max(1, min(len(jobs), len(os.sched_getaffinity(0))))
        with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
            read = list(pool.map(read_object, jobs))
            for _, failed in read:
                failures += [f.replace(real_root + os.sep, "") for f in failed]
            symbols = {r.symbol for objects, _ in read for _, refs, _ in objects for r in refs}
            symbols |= {f for objects, _ in read for _, refs, defined in objects for f in defined}
            names = demangled(symbols)
            layer = file_layer([(refs, defined) for (objects, _), own in zip(read, in_layer) if own
                                for _, refs, defined in objects], names)
            flagged: list[tuple[str, list[tuple[Reference, str]]]] = []
            for objects, _ in read:
                for obj, refs, _ in objects:
                    found = [(r, what) for r in refs
                             if (what := by_path(r, names.get(r.symbol), layer)) is not None]
                    if found:
                        flagged.append((obj, found))
            chains = list(pool.map(place_job, [(obj, [r for r, _ in found]) for obj, found in flagged]))
    for (obj, found), object_chains in zip(flagged, chains):
        for (ref, what), chain in zip(found, object_chains):
            place = next(((f, n) for f, n in ((_in_tree(f, real_root), n) for f, n in chain)
                          if f is not None and any(_within(f, t) for t in tops)), None)
            if place is None or _within(place[0], files_layer):
                continue
            function = function_key(names.get(ref.function, ref.function))
            calls.setdefault((os.path.relpath(place[0], real_root), function, what), []).append(place[1])
    return calls, failures


_ENTRY = re.compile(r"^(\S+): (.+?): (\S+?)(?: x([1-9][0-9]*))?$")


def parse_table(text: str) -> tuple[dict[tuple[str, str, str], tuple[int, str]], list[str]]:
    """(file, function, call) -> (calls allowed, section), and the table's own problems."""
    entries: dict[tuple[str, str, str], tuple[int, str]] = {}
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
        body, hash_, why = line.partition("  #")
        match = _ENTRY.match(body.strip())
        if section is None:
            problems.append(f"table line {number}: an entry before any section")
            continue
        if not match:
            problems.append(f"table line {number}: an entry is 'file: function: call  # why' or "
                            "'file: function: call xN  # why'")
            continue
        if not hash_ or not why.strip():
            problems.append(f"table line {number}: {match.group(1)}: {match.group(2)}: {match.group(3)} says not why")
            continue
        key = (match.group(1), match.group(2), match.group(3))
        if key in entries:
            problems.append(f"table line {number}: {': '.join(key)} is listed twice")
        entries[key] = (int(match.group(4) or 1), section)
    return entries, problems


_README_ENTRY = re.compile(r"^- `(\S+): (.+?): (\S+?)(?: x([1-9][0-9]*))?`")


def parse_readme_list(text: str) -> dict[tuple[str, str, str], int] | None:
    """The file layer README's list of what stays by path: the "- `file:
    function: call`" (or "... xN`") lines after the line that begins "What
    stays by path", up to the next heading; None when there is no such line."""
    lines = text.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("What stays by path")), None)
    if start is None:
        return None
    found: dict[tuple[str, str, str], int] = {}
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        match = _README_ENTRY.match(line)
        if match:
            found[(match.group(1), match.group(2), match.group(3))] = int(match.group(4) or 1)
    return found


def check(calls: Calls, entries: dict[tuple[str, str, str], tuple[int, str]]) -> list[str]:
    failures = []
    for (path, function, call), lines in sorted(calls.items()):
        where = ", ".join(str(n) for n in sorted(lines))
        if (path, function, call) not in entries:
            failures.append(f"{path}:{where}: {call} in {function} takes a whole path outside src/files/ "
                            "(work below an open folder, or allow it in the table with why)")
        elif len(lines) > entries[(path, function, call)][0]:
            failures.append(f"{path}:{where}: {call} in {function} takes a whole path {len(lines)} times; the table "
                            f"allows {entries[(path, function, call)][0]} (work below an open folder, or allow it "
                            "with why)")
    for (path, function, call), (count, section) in sorted(entries.items()):
        have = len(calls.get((path, function, call), ()))
        if have == 0:
            failures.append(f"the entry {path}: {function}: {call} [{section}] no longer occurs: take it out of "
                            "the table")
        elif have < count:
            failures.append(f"the entry {path}: {function}: {call} x{count} [{section}] allows more calls than the "
                            f"{have} there are: lower it")
    return failures


def check_readme(root: str, entries: dict[tuple[str, str, str], tuple[int, str]]) -> list[str]:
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
        failures.append(f"src/files/README.md does not list {': '.join(key)}, which the table allows")
    for key in sorted(listed.keys() - table.keys()):
        failures.append(f"src/files/README.md lists {': '.join(key)}, which the table does not allow")
    for key in sorted(listed.keys() & table.keys()):
        if listed[key] != table[key]:
            failures.append(f"src/files/README.md lists {': '.join(key)} x{listed[key]}, the table x{table[key]}")
    return failures


def run(root: str, build: str, table_text: str) -> tuple[list[str], Calls]:
    entries, problems = parse_table(table_text)
    calls, failures = scan(root, build)
    return problems + failures + check(calls, entries) + check_readme(root, entries), calls


def main(argv: list[str]) -> int:
    if len(argv) == 4 and argv[1] == "--list":
        calls, failures = scan(argv[2], argv[3])
        for (path, function, call), lines in sorted(calls.items()):
            count = f" x{len(lines)}" if len(lines) > 1 else ""
            print(f"{path}: {function}: {call}{count}  # lines {', '.join(str(n) for n in sorted(lines))}")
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
    print(f"Path-taking calls outside src/files/: {len(calls)} (file, function, call) keys, "
          f"{sum(len(v) for v in calls.values())} calls; {waiting} entries still to convert.")
    if failures:
        print("\nWhole-paths check failed:")
        for failure in failures:
            print("  " + failure)
        return 1
    print("Whole-paths check passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
