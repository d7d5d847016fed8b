#!/usr/bin/env python3
"""Cases of the whole-paths check, each over a small tree in a temporary folder."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_paths  # noqa: E402

TABLE = """
[roots]
src/workspace/folder.cpp: ::open  # the workspace, a root
[still to convert]
src/session/files.cpp: read_capped_file  # active.json by its whole path
"""

# The tree every case starts from: the allowed calls and descriptor-relative work.
BASE = {
    "src/files/file_read.cpp": "auto f = ::open(path.c_str(), O_RDONLY);\nread_capped_file(p, 1);\n",
    "src/workspace/folder.cpp": "const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);\n",
    "src/session/files.cpp": "auto text = read_capped_file(dir / \"active.json\", kCap);\n",
    "src/sync/push.cpp": "auto r = read_capped_file_at(fd, \"revs.json\", kCap);\n"
                         "auto g = ::openat(fd, name, O_RDONLY);\n",
}

# name, files added or replaced, table (None: TABLE), the texts the failures
# must hold (empty: the check passes).
CASES = [
    ("allowed calls and descriptor-relative work pass", {}, None, []),
    ("a planted path-taking read fails",
     {"src/sync/push.cpp": "auto r = read_capped_file(root / \".varnex\" / \"revs.json\", kCap);\n"}, None,
     ["src/sync/push.cpp:1: read_capped_file takes a whole path outside src/files/"]),
    ("a qualified reader is found", {"src/reports/a.cpp": "x = projects::read_bounded_regular_file(p, 1, false);\n"},
     None, ["src/reports/a.cpp:1: read_bounded_regular_file"]),
    ("the file layer itself is not checked", {"src/files/more.cpp": "std::filesystem::remove(p);\n"}, None, []),
    ("records/ is checked", {"records/forms.cpp": "std::ofstream out(p);\n"}, None, ["records/forms.cpp:1: std::ofstream"]),
    ("an open from AT_FDCWD is by path", {"src/sync/b.cpp": "::openat(AT_FDCWD, p.c_str(), O_RDONLY);\n"}, None,
     ["src/sync/b.cpp:1: ::openat(AT_FDCWD)"]),
    ("a member named open is no system call",
     {"src/zip/a.cpp": "auto a = zip::Archive::open(bytes);\nw.open('[');\nreader->open();\n"}, None, []),
    ("a removal through the filesystem alias fails",
     {"src/session/gone.cpp": "namespace fs = std::filesystem;\nfs::remove(p, ec);\nfs::remove_all(q);\n"}, None,
     ["src/session/gone.cpp:2: std::filesystem::remove ", "src/session/gone.cpp:3: std::filesystem::remove_all"]),
    ("std::remove over a range is no removal", {"src/sync/c.cpp": "v.erase(std::remove(v.begin(), v.end(), 1));\n"},
     None, []),
    ("a listing by path fails", {"src/sync/d.cpp": "for (auto& e : fs::directory_iterator(root)) {}\n"}, None,
     ["std::filesystem::directory_iterator"]),
    ("raw system calls by path fail", {"src/sync/e.cpp": "::unlink(p);\n::mkdir(q, 0700);\n::rename(a, b);\n"}, None,
     ["src/sync/e.cpp:1: ::unlink", "src/sync/e.cpp:2: ::mkdir", "src/sync/e.cpp:3: ::rename"]),
    ("calls in comments and strings are left out",
     {"src/sync/f.cpp": "// read_capped_file(p)\n/* ::open(p)\n std::ofstream */\n"
                        "auto s = \"::unlink(p)\";\nauto r = R\"(fs::remove(p))\";\n"}, None, []),
    ("an entry whose call no longer occurs fails", {"src/session/files.cpp": "auto ok = 1;\n"}, None,
     ["the entry src/session/files.cpp: read_capped_file [still to convert] no longer occurs"]),
    ("an entry without its why fails", {}, TABLE + "src/sync/push.cpp: ::open\n", ["says not why"]),
    ("an entry before any section fails", {}, "src/workspace/folder.cpp: ::open  # root\n" + TABLE,
     ["an entry before any section"]),
    ("an unknown section fails", {}, TABLE + "[later]\n", ["unknown section [later]"]),
    ("an entry is per call: another call in an allowed file fails",
     {"src/workspace/folder.cpp": "const int fd = ::open(root.c_str(), O_RDONLY);\nstd::filesystem::rename(a, b);\n"},
     None, ["src/workspace/folder.cpp:2: std::filesystem::rename"]),
]


def build_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class PathsCases(unittest.TestCase):
    def test_cases(self):
        for name, changes, table, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                build_tree(root, {**BASE, **changes})
                failures, _ = check_paths.run(root, TABLE if table is None else table)
                if not expected:
                    self.assertEqual(failures, [], name)
                for text in expected:
                    self.assertTrue(any(text in f for f in failures), f"{name}: {text!r} not in {failures}")

    def test_the_tree_passes(self):
        here = os.path.dirname(os.path.abspath(__file__))
        root = os.environ.get("VARNEX_SOURCE_DIR") or os.path.join(here, "..", "..")
        with open(os.path.join(here, "allowed.txt"), encoding="utf-8") as f:
            failures, _ = check_paths.run(root, f.read())
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
