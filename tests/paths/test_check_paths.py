#!/usr/bin/env python3
"""Cases of the whole-paths check, each over a small tree in a temporary folder
with a compile database of its own, compiled by the real compiler."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "layering"))
import check_paths  # noqa: E402
from test_check_layers import build_tree, write_compile_database  # noqa: E402

TABLE = """
[roots]
src/workspace/folder.cpp: open_workspace: ::open  # the workspace, a root
[still to convert]
src/session/files.cpp: load_active: read_capped_file  # active.json by its whole path
"""

# The file layer's README lists the table's entries.
README = """# files

What stays by path:

- `src/workspace/folder.cpp: open_workspace: ::open` — the workspace, a root
- `src/session/files.cpp: load_active: read_capped_file` — active.json by its whole path

## Later
"""

# The file layer's path forms, as the tree declares them (and a function of
# names that touches no file); and its descriptor-relative forms, in a
# header of their own that needs no <filesystem> (each unit that includes it
# costs the compiler far less).
FILES_HPP = """#pragma once
#include <filesystem>
#include <string_view>
namespace varnex {
int read_capped_file(const std::filesystem::path& path, unsigned long cap);
int write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
int write_fresh_file(const std::filesystem::path& path, std::string_view bytes);
int set_aside(const std::filesystem::path& path, std::string_view aside);
void remove_stale_temp_file(const std::filesystem::path& target);
int make_folders(const std::filesystem::path& folder, unsigned mode = 0700);
int remove_tree(const std::filesystem::path& path);
std::filesystem::path join_names(const std::filesystem::path& folder, std::string_view name);
}
"""
FILES_AT_HPP = """#pragma once
namespace varnex {
struct Big { char bytes[64]; };
int read_capped_file_at(int dir_fd, const char* name, unsigned long cap);
int write_file_atomic_at(int dir_fd, const char* name, const char* bytes);
Big read_big_at(int dir_fd, const char* name);
}
"""
# What the file layer defines: each path form reaches a call by its path,
# straight or through a helper of the layer.
FILES_CPP = """#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include "files/files.hpp"
#include "files/files_at.hpp"
namespace varnex {
namespace {
[[gnu::noinline]] int open_by_path(const char* p) { return ::open(p, O_RDONLY); }
}
[[gnu::noinline]] int remove_entry(const char* p) { return ::unlink(p); }
int read_capped_file(const std::filesystem::path& path, unsigned long) { return open_by_path(path.c_str()); }
int write_file_atomic(const std::filesystem::path& target, std::string_view) { return ::rename(target.c_str(), "x"); }
int write_fresh_file(const std::filesystem::path& path, std::string_view) { return ::creat(path.c_str(), 0600); }
int set_aside(const std::filesystem::path& path, std::string_view) { return remove_entry(path.c_str()); }
void remove_stale_temp_file(const std::filesystem::path& target) { (void)remove_entry(target.c_str()); }
int make_folders(const std::filesystem::path& folder, unsigned mode) { return ::mkdir(folder.c_str(), mode); }
int remove_tree(const std::filesystem::path& path) { return ::rmdir(path.c_str()); }
std::filesystem::path join_names(const std::filesystem::path& folder, std::string_view name) { return folder / name; }
int write_file_atomic_at(int dir_fd, const char* name, const char*) { return ::openat(dir_fd, name, O_WRONLY); }
Big read_big_at(int dir_fd, const char* name) { Big b{}; b.bytes[0] = static_cast<char>(::openat(dir_fd, name, 0)); return b; }
}
"""

# The tree every case starts from: an allowed call, a path read still to
# convert, descriptor-relative work, and the file layer's own opens.
BASE = {
    "src/files/README.md": README,
    "src/files/files.hpp": FILES_HPP,
    "src/files/files_at.hpp": FILES_AT_HPP,
    "src/files/forms.cpp": FILES_CPP,
    "src/files/file_read.cpp": '#include <fcntl.h>\n#include "files/files_at.hpp"\n'
                               "namespace varnex {\nint read_capped_file_at(int fd, const char* name, unsigned long) {\n"
                               "  return ::openat(fd, name, O_RDONLY) + ::open(name, O_RDONLY);\n}\n}\n",
    "src/workspace/folder.cpp": "#include <fcntl.h>\nint open_workspace(const char* root) {\n"
                                "  return ::open(root, O_RDONLY | O_DIRECTORY);\n}\n",
    "src/session/files.cpp": '#include "files/files.hpp"\n'
                             "int load_active(const std::filesystem::path& dir) {\n"
                             '  return varnex::read_capped_file(dir / "active.json", 64);\n}\n',
    "src/sync/push.cpp": '#include <fcntl.h>\n#include "files/files_at.hpp"\n'
                         "int push(int fd, const char* name) {\n"
                         '  return varnex::read_capped_file_at(fd, "revs.json", 64) + ::openat(fd, name, O_RDONLY) +\n'
                         '         varnex::write_file_atomic_at(fd, "revs.json", "{}");\n}\n',
}


def unit(body, includes=("fcntl.h", "unistd.h")):
    """A source file: the includes, then a function whose body begins on
    the line after them and the function's own."""
    head = "".join(f"#include <{h}>\n" if not h.startswith("files/") else f'#include "{h}"\n' for h in includes)
    return head + "int f([[maybe_unused]] int fd, [[maybe_unused]] const char* p) {\n" + body + "\n  return 0;\n}\n"


FS = ("filesystem",)
LAYER = ("files/files.hpp",)

# name, files added or replaced, table (None: TABLE), the texts the failures
# must hold (empty: the check passes).
CASES = [
    ("allowed calls and descriptor-relative work pass", {}, None, []),
    # What the compiler resolves and a text search does not.
    ("an unqualified open is the system's", {"src/sync/a.cpp": unit("  open(p, O_RDONLY);")}, None,
     ["src/sync/a.cpp:4: ::open in f takes a whole path outside src/files/"]),
    ("an unqualified fopen is the system's", {"src/sync/a.cpp": unit("  fopen(p, \"r\");", ("cstdio", "stdio.h"))},
     None, ["src/sync/a.cpp:4: ::fopen"]),
    ("std::fopen is the system's", {"src/sync/a.cpp": unit("  std::fopen(p, \"r\");", ("cstdio",))}, None,
     ["src/sync/a.cpp:3: ::fopen"]),
    ("a call through a macro is seen",
     {"src/sync/a.cpp": "#include <unistd.h>\n#define GONE(x) ::unlink(x)\nvoid f(const char* p) { GONE(p); }\n"},
     None, ["src/sync/a.cpp:3: ::unlink"]),
    ("a removal through a namespace alias fails",
     {"src/session/gone.cpp": "#include <filesystem>\nnamespace stdfs = std::filesystem;\n"
                              "void gone(const stdfs::path& p) {\n  stdfs::remove(p);\n}\n"}, None,
     ["src/session/gone.cpp:4: std::filesystem::remove "]),
    ("a removal through a using-declaration fails",
     {"src/session/gone.cpp": "#include <filesystem>\nusing std::filesystem::remove_all;\n"
                              "void gone(const std::filesystem::path& p) {\n  remove_all(p);\n}\n"}, None,
     ["src/session/gone.cpp:4: std::filesystem::remove_all"]),
    ("a listing by path fails",
     {"src/sync/d.cpp": "#include <filesystem>\nint n(const std::filesystem::path& root) {\n  int k = 0;\n"
                        "  for (auto& e : std::filesystem::directory_iterator(root)) k += !e.path().empty();\n"
                        "  return k;\n}\n"}, None, ["src/sync/d.cpp:4: std::filesystem::directory_iterator"]),
    ("a stream opened by path is its caller's",
     {"records/forms.cpp": "#include <fstream>\n#include <string>\nvoid save(const std::string& p) {\n"
                           "  std::ofstream out(p);\n  out << 1;\n}\n"}, None,
     ["records/forms.cpp:4: std::fstream"]),
    ("raw system calls by path fail",
     {"src/sync/e.cpp": unit("  ::unlink(p);\n  ::mkdir(p, 0700);\n  ::rename(p, p);", ("unistd.h", "sys/stat.h", "cstdio"))},
     None, ["src/sync/e.cpp:5: ::unlink", "src/sync/e.cpp:6: ::mkdir", "src/sync/e.cpp:7: ::rename"]),
    # ...at calls by the arguments the compiled code passes.
    ("an open from AT_FDCWD is by path", {"src/sync/b.cpp": unit("  ::openat(AT_FDCWD, p, O_RDONLY);")}, None,
     ["src/sync/b.cpp:4: ::openat(AT_FDCWD)"]),
    ("an unlinkat from AT_FDCWD is by path", {"src/sync/b.cpp": unit("  unlinkat(AT_FDCWD, p, 0);")}, None,
     ["src/sync/b.cpp:4: ::unlinkat(AT_FDCWD)"]),
    ("a renameat to AT_FDCWD is by path", {"src/sync/b.cpp": unit('  renameat(fd, "a", AT_FDCWD, p);', ("cstdio", "fcntl.h"))},
     None, ["src/sync/b.cpp:4: ::renameat(AT_FDCWD)"]),
    ("AT_FDCWD held in a variable is by path",
     {"src/sync/b.cpp": unit("  const int dir = AT_FDCWD;\n  ::mkdirat(dir, p, 0700);", ("fcntl.h", "sys/stat.h"))}, None,
     ["src/sync/b.cpp:5: ::mkdirat(AT_FDCWD)"]),
    ("an absolute name given to an ...at call is by path",
     {"src/sync/b.cpp": unit('  ::openat(fd, "/etc/passwd", O_RDONLY);')}, None,
     ["src/sync/b.cpp:4: ::openat(absolute)"]),
    ("an absolute name held in a constant is by path",
     {"src/sync/b.cpp": '#include <fcntl.h>\nstatic const char kDri[] = "/dev/dri";\n'
                        "int f(int fd) {\n  return ::openat(fd, kDri, O_RDONLY);\n}\n"}, None,
     ["src/sync/b.cpp:4: ::openat(absolute)"]),
    ("an ...at call below a descriptor passes", {"src/sync/b.cpp": unit('  ::unlinkat(fd, "x", 0);')}, None, []),
    # Where a call stands.
    ("a call in an included .ipp file is that file's",
     {"src/sync/body.ipp": "inline int helper(const char* p) {\n  return ::open(p, O_RDONLY);\n}\n",
      "src/sync/host.cpp": '#include <fcntl.h>\n#include "sync/body.ipp"\nint g(const char* p) { return helper(p); }\n'},
     None, ["src/sync/body.ipp:2: ::open"]),
    ("the file layer itself is not checked",
     {"src/files/more.cpp": "#include <filesystem>\nvoid f(const std::filesystem::path& p) { std::filesystem::remove(p); }\n"},
     None, []),
    ("records/ is checked", {"records/forms.cpp": unit("  ::open(p, O_RDONLY);")}, None, ["records/forms.cpp:4: ::open"]),
    ("a member named open is no system call",
     {"src/zip/a.cpp": "struct Archive { static int open(const char*); int read(); };\n"
                       "int f(const char* b) { return Archive::open(b); }\n"}, None, []),
    ("std::remove over a range is no removal",
     {"src/sync/c.cpp": "#include <algorithm>\n#include <vector>\n"
                        "void f(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 1), v.end()); }\n"},
     None, []),
    # Each allowance held to its calls, in its function.
    ("a call in another function of an allowed file fails",
     {"src/workspace/folder.cpp": "#include <fcntl.h>\nint open_workspace(const char* root) {\n"
                                  "  return ::open(root, O_RDONLY | O_DIRECTORY);\n}\n"
                                  "int open_other(const char* p) {\n  return ::open(p, O_RDONLY);\n}\n"}, None,
     ["src/workspace/folder.cpp:6: ::open in open_other takes a whole path outside src/files/"]),
    ("an allowed call made descriptor-relative and a call by path elsewhere in the file fails",
     {"src/workspace/folder.cpp": "#include <fcntl.h>\nint open_workspace(int fd, const char* root) {\n"
                                  "  return ::openat(fd, root, O_RDONLY | O_DIRECTORY);\n}\n"
                                  "int open_other(const char* p) {\n  return ::open(p, O_RDONLY);\n}\n"}, None,
     ["src/workspace/folder.cpp:6: ::open in open_other takes a whole path outside src/files/",
      "the entry src/workspace/folder.cpp: open_workspace: ::open [roots] no longer occurs"]),
    ("a second call on an allowed line fails",
     {"src/workspace/folder.cpp": "#include <fcntl.h>\nint open_workspace(const char* root) {\n"
                                  "  return ::open(root, O_RDONLY | O_DIRECTORY) + ::open(root, O_PATH);\n}\n"}, None,
     ["src/workspace/folder.cpp:3, 3: ::open in open_workspace takes a whole path 2 times; the table allows 1"]),
    ("another call in an allowed file fails",
     {"src/workspace/folder.cpp": "#include <fcntl.h>\n#include <cstdio>\nint open_workspace(const char* root) {\n"
                                  "  ::rename(root, root);\n  return ::open(root, O_RDONLY | O_DIRECTORY);\n}\n"},
     None, ["src/workspace/folder.cpp:4: ::rename in open_workspace takes a whole path outside src/files/"]),
    ("an entry whose call no longer occurs fails", {"src/session/files.cpp": "int ok = 1;\n"}, None,
     ["the entry src/session/files.cpp: load_active: read_capped_file [still to convert] no longer occurs"]),
    ("an entry that allows more calls than there are fails", {},
     TABLE.replace("::open  #", "::open x2  #"),
     ["the entry src/workspace/folder.cpp: open_workspace: ::open x2 [roots] allows more calls than the 1 there are"]),
    ("a unit that does not compile fails", {"src/sync/broken.cpp": "int f( {\n"}, None,
     ["src/sync/broken.cpp could not be compiled"]),
    # The table's own form, and the README's list against it.
    ("an entry without its why fails", {}, TABLE + "src/sync/push.cpp: push: ::open\n", ["says not why"]),
    ("an entry of the old form fails", {}, TABLE + "src/sync/push.cpp: ::open  # a root\n",
     ["an entry is 'file: function: call  # why'"]),
    ("an entry before any section fails", {}, "src/workspace/folder.cpp: open_workspace: ::open  # root\n" + TABLE,
     ["an entry before any section"]),
    ("an unknown section fails", {}, TABLE + "[later]\n", ["unknown section [later]"]),
    ("an entry the README does not list fails",
     {"src/files/README.md": README.replace("- `src/session/files.cpp: load_active: read_capped_file` — active.json by its whole path\n", "")},
     None, ["src/files/README.md does not list src/session/files.cpp: load_active: read_capped_file"]),
    ("a README entry the table lacks fails",
     {"src/files/README.md": README.replace("\n## Later", "- `src/sync/push.cpp: push: ::open` — no\n\n## Later")},
     None, ["src/files/README.md lists src/sync/push.cpp: push: ::open, which the table does not allow"]),
    ("a README entry in another function is another entry",
     {"src/files/README.md": README.replace("open_workspace: ::open`", "open_root: ::open`")},
     None, ["src/files/README.md lists src/workspace/folder.cpp: open_root: ::open, which the table does not allow"]),
    ("a README entry's count must be the table's",
     {"src/files/README.md": README.replace("folder.cpp: open_workspace: ::open`", "folder.cpp: open_workspace: ::open x2`")},
     None, ["src/files/README.md lists src/workspace/folder.cpp: open_workspace: ::open x2, the table x1"]),
    ("the README's list past its heading is not read",
     {"src/files/README.md": README + "- `src/sync/push.cpp: push: ::open` — elsewhere\n"}, None, []),
    # Outside the file layer only descriptor calls pass: every other call
    # that names a file fails, whatever the library.
    ("a shell command by its text fails",
     {"src/sync/e.cpp": unit("  ::system(p);\n  ::pclose(::popen(p, \"r\"));", ("cstdlib", "stdio.h"))}, None,
     ["src/sync/e.cpp:4: ::system in f", "src/sync/e.cpp:5: ::popen in f"]),
    ("GLib's calls by path fail",
     {"src/sync/e.cpp": 'extern "C" int g_file_set_contents(const char*, const char*, long, void**);\n'
                        'extern "C" int g_mkdir_with_parents(const char*, int);\nextern "C" int g_unlink(const char*);\n'
                        'extern "C" void* g_file_new_for_path(const char*);\n'
                        "int f(const char* p) {\n  g_file_new_for_path(p);\n"
                        '  return g_file_set_contents(p, "x", 1, nullptr) + g_mkdir_with_parents(p, 0700) + g_unlink(p);\n}\n'},
     None, ["src/sync/e.cpp:7: ::g_file_set_contents in f", "src/sync/e.cpp:7: ::g_mkdir_with_parents in f",
            "src/sync/e.cpp:7: ::g_unlink in f"]),
    ("a temporary, a listing and a walk by path fail",
     {"src/sync/e.cpp": unit("  char name[] = \"/tmp/xXXXXXX\";\n  ::mkstemp(name);\n  dirent** list;\n"
                             "  ::scandir(p, &list, nullptr, nullptr);\n  ::nftw(p, nullptr, 4, 0);",
                             ("cstdlib", "dirent.h", "ftw.h"))}, None,
     ["src/sync/e.cpp:6: ::mkstemp in f", "src/sync/e.cpp:8: ::scandir in f", "src/sync/e.cpp:9: ::nftw in f"]),
    ("a look at a file by path fails",
     {"src/sync/e.cpp": unit("  struct stat st;\n  ::stat(p, &st);\n  ::access(p, 0);\n  char r[4096];\n  ::realpath(p, r);",
                             ("sys/stat.h", "unistd.h", "cstdlib"))}, None,
     ["src/sync/e.cpp:6: ::stat in f", "src/sync/e.cpp:7: ::access in f", "src/sync/e.cpp:9: ::realpath in f"]),
    ("a raw system call that names a file fails",
     {"src/sync/e.cpp": unit("  ::syscall(SYS_openat, AT_FDCWD, p, 0);", ("fcntl.h", "unistd.h", "sys/syscall.h"))},
     None, ["src/sync/e.cpp:5: ::syscall(SYS_openat) in f"]),
    ("a raw system call of a number not written out fails",
     {"src/sync/e.cpp": unit("  ::syscall(fd, p);", ("unistd.h",))}, None,
     ["src/sync/e.cpp:3: ::syscall(a number not written out) in f"]),
    ("a raw system call that names no file passes",
     {"src/sync/e.cpp": unit("  ::syscall(SYS_gettid);", ("unistd.h", "sys/syscall.h"))}, None, []),
    ("a wide file stream by path fails",
     {"records/forms.cpp": "#include <fstream>\n#include <string>\nvoid save(const std::string& p) {\n"
                           "  std::wofstream out(p);\n  out << L'1';\n}\n"}, None,
     ["records/forms.cpp:4: std::fstream in save"]),
    ("a look through std::filesystem fails",
     {"src/sync/d.cpp": "#include <filesystem>\nbool n(const std::filesystem::path& root) {\n"
                        "  return std::filesystem::exists(root / \"x\");\n}\n"}, None,
     ["src/sync/d.cpp:3: std::filesystem::status in n"]),
    ("a path of std::filesystem made of names passes",
     {"src/sync/d.cpp": "#include <filesystem>\nstd::string n(const std::filesystem::path& root) {\n"
                        "  return (root / \"x\").lexically_normal().filename().string();\n}\n"}, None, []),
    # The file layer's own forms, as it defines them.
    ("the file layer's descriptor form given AT_FDCWD fails",
     {"src/sync/b.cpp": unit("  varnex::read_capped_file_at(AT_FDCWD, p, 64);", ("fcntl.h", "files/files_at.hpp"))},
     None, ["src/sync/b.cpp:4: read_capped_file_at(AT_FDCWD) in f"]),
    ("a descriptor form that returns its result in memory given AT_FDCWD fails",
     {"src/sync/b.cpp": unit("  return varnex::read_big_at(AT_FDCWD, p).bytes[0];", ("fcntl.h", "files/files_at.hpp"))},
     None, ["src/sync/b.cpp:4: read_big_at(AT_FDCWD) in f"]),
    ("a descriptor form given a descriptor passes",
     {"src/sync/b.cpp": unit("  return varnex::read_big_at(fd, p).bytes[0];", ("fcntl.h", "files/files_at.hpp"))},
     None, []),
    ("a new path form of the file layer counts at once",
     {"src/files/more.cpp": "#include <fcntl.h>\n#include <filesystem>\nnamespace varnex {\n"
                            "int open_anything(const std::filesystem::path& p) { return ::open(p.c_str(), O_RDONLY); }\n}\n",
      "src/sync/b.cpp": "#include <filesystem>\nnamespace varnex { int open_anything(const std::filesystem::path& p); }\n"
                        "int f(const std::filesystem::path& p) {\n  return varnex::open_anything(p);\n}\n"}, None,
     ["src/sync/b.cpp:4: open_anything in f takes a whole path outside src/files/"]),
    ("a function of the file layer that only makes names passes",
     {"src/sync/b.cpp": unit('  return varnex::join_names(p, "x").empty();', LAYER)}, None, []),
    ("an ...at call whose descriptor is read from a variable fails",
     {"src/sync/b.cpp": "#include <fcntl.h>\nint g_dir = AT_FDCWD;\n"
                        "int f(const char* p) {\n  return ::openat(g_dir, p, O_RDONLY);\n}\n"}, None,
     ["src/sync/b.cpp:4: ::openat(from a variable) in f"]),
]
# The file layer's own path forms called from outside it, each alone.
for call, args in (("write_file_atomic", 'p, "{}"'), ("write_fresh_file", 'p, "1"'), ("set_aside", 'p, "x.damaged"'),
                   ("remove_stale_temp_file", "p"), ("make_folders", "p"), ("remove_tree", "p")):
    CASES.append((f"the file layer's {call} by path fails",
                  {"src/task/a.cpp": unit(f"  varnex::{call}({args});", LAYER)}, None,
                  [f"src/task/a.cpp:3: {call} in f takes a whole path outside src/files/"]))


def run_case(root, files, table):
    build_tree(root, files)
    return check_paths.run(root, write_compile_database(root), table)


class PathsCases(unittest.TestCase):
    def test_cases(self):
        for name, changes, table, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                failures, _ = run_case(root, {**BASE, **changes}, TABLE if table is None else table)
                if not expected:
                    self.assertEqual(failures, [], name)
                for text in expected:
                    self.assertTrue(any(text in f for f in failures), f"{name}: {text!r} not in {failures}")

    def test_the_build_object_is_read_only_while_newer_than_its_sources(self):
        # An object the build made is the compiled truth, read as it is; one
        # older than its source is not, and the unit is compiled again.
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, {**BASE, "src/sync/push.cpp": unit("  ::unlink(p);")})
            build = write_compile_database(root)
            source = os.path.join(root, "src/sync/push.cpp")
            obj = os.path.join(build, "push.cpp.o")
            subprocess.run(["c++", "-std=c++23", "-O1", "-g1", "-c", "-o", obj, source], check=True)
            build_tree(root, {"src/sync/push.cpp": BASE["src/sync/push.cpp"]})
            built = os.stat(obj).st_mtime
            os.utime(source, (built - 10, built - 10))
            failures, _ = check_paths.run(root, build, TABLE)
            self.assertTrue(any("src/sync/push.cpp:4: ::unlink" in f for f in failures), failures)
            os.utime(source, (built + 10, built + 10))
            failures, _ = check_paths.run(root, build, TABLE)
            self.assertEqual(failures, [])

if __name__ == "__main__":
    unittest.main()
