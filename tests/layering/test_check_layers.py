#!/usr/bin/env python3
"""Cases of the layering check, each over a small tree in a temporary folder."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TABLE = """
util:
command: util
session: command
sync: session util
main: session sync
"""

# The tree every case starts from: allowed edges only.
BASE = {
    "src/util/text.hpp": "#pragma once\n#include <string>\n",
    "src/command/app_state.hpp": '#include "util/text.hpp"\n',
    "src/session/state.hpp": '#include "command/app_state.hpp"\n#include "session/files.hpp"\n',
    "src/session/files.hpp": "",
    "src/sync/journal.cpp": '#include "session/state.hpp"\n#include "util/text.hpp"\n',
    "src/main/setup.cpp": '#include "sync/journal.hpp"\n#include "session/state.hpp"\n',
}

# name, files added or replaced (None deletes), table (None: TABLE), the
# texts the failures must hold (empty: the check passes).
CASES = [
    ("allowed edges pass", {}, None, []),
    ("an include of an unknown folder is no edge", {"src/util/x.cpp": '#include "nlohmann/json.hpp"\n'}, None, []),
    ("an include inside the module is no edge", {"src/sync/push.cpp": '#include "sync/journal.hpp"\n'}, None, []),
    ("a standard header named like a module is no edge",
     {"src/util/y.cpp": "#include <version>\n#include <fmt/format.h>\n", "src/version/check.hpp": ""},
     TABLE + "version:\n", []),
    # Every spelling the compiler takes is read.
    ("an angled include of a module is an edge",
     {"src/util/y.cpp": "#include <main/setup.hpp>\n", "src/main/setup.hpp": ""}, None,
     ["util -> main is not allowed (first at src/util/y.cpp:1)"]),
    ("a relative include is resolved against the including file",
     {"src/session/back.cpp": '#include "../sync/journal.hpp"\n'}, None,
     ["session -> sync is not allowed (first at src/session/back.cpp:1)"]),
    ("a relative include of a file still to be written is an edge too",
     {"src/util/z.cpp": '#include "./../main/later.hpp"\n'}, None,
     ["util -> main is not allowed (first at src/util/z.cpp:1)"]),
    ("an include from the tree's root is an edge",
     {"src/session/back.cpp": '#include "src/sync/journal.cpp"\n'}, None,
     ["session -> sync is not allowed (first at src/session/back.cpp:1)"]),
    ("records reaching up by a relative path is an edge",
     {"records/forms.hpp": '#include "../src/sync/journal.cpp"\n'}, TABLE + "records:\n",
     ["records -> sync is not allowed (first at records/forms.hpp:1)"]),
    ("a quoted include is found beside the including file first",
     {"src/session/x.cpp": '#include "util/text.hpp"\n', "src/session/util/text.hpp": ""}, None, []),
    ("an include beside the file inside its module is no edge",
     {"src/sync/push.cpp": '#include "journal.hpp"\n', "src/sync/journal.hpp": ""}, None, []),
    ("an include split over an escaped line end is read",
     {"src/session/back.cpp": '\n#include \\\n  "sync/journal.hpp"\n'}, None,
     ["session -> sync is not allowed (first at src/session/back.cpp:2)"]),
    ("an include after a comment on its line is read",
     {"src/session/back.cpp": '/* old */ #include "sync/journal.hpp"\n'}, None,
     ["session -> sync is not allowed (first at src/session/back.cpp:1)"]),
    ("a comment marker inside a string hides no include",
     {"src/session/back.cpp": 'const char* g = "/*";\n#include "sync/journal.hpp"\nconst char* h = "*/";\n'},
     None, ["session -> sync is not allowed (first at src/session/back.cpp:2)"]),
    ("an include inside a comment is no edge",
     {"src/session/old.cpp": '// #include "sync/journal.hpp"\n/*\n#include "sync/journal.hpp"\n*/\n'}, None, []),
    ("a source file straight under src/ fails",
     {"src/app.cpp": '#include "shell/window.hpp"\n#include "main/setup.hpp"\n'}, None,
     ["src/app.cpp lies in no module"]),
    ("an allowance no include uses fails", {}, TABLE.replace("main: session sync", "main: command session sync util"),
     ["the row of main allows command, which no include uses", "the row of main allows util, which no include uses"]),
    ("a planted back-edge fails",
     {"src/session/back.cpp": '#include "sync/journal.hpp"\n'}, None,
     ["session -> sync is not allowed (first at src/session/back.cpp:1)", "include cycle: session -> sync -> session"]),
    ("an edge the table lacks fails even without a cycle",
     {"src/util/extra.cpp": '\n  #  include "command/app_state.hpp"\n'}, None,
     ["util -> command is not allowed (first at src/util/extra.cpp:2)"]),
    ("a cycle made of exceptions is left to the exceptions",
     {"src/session/back.cpp": '#include "sync/journal.hpp"\n'}, TABLE + "! session -> sync\n", []),
    ("a cycle is found even when each edge is allowed",
     {"src/util/up.cpp": '#include "command/app_state.hpp"\n'}, TABLE.replace("util:\n", "util: command\n"),
     ["the table allows a cycle: command -> util -> command", "include cycle: command -> util -> command"]),
    ("an exception that no longer occurs fails", {}, TABLE + "! session -> sync\n",
     ["the exception session -> sync no longer occurs"]),
    ("a module without a row fails", {"src/chat/chat.cpp": '#include "session/state.hpp"\n'}, None,
     ["module chat has no row in the table", "chat -> session is not allowed"]),
    ("a row for a missing module fails", {}, TABLE + "inbox: util\n",
     ["the table has a row for inbox, which does not exist"]),
    ("records is a module", {"records/forms.hpp": '#include "session/state.hpp"\n'}, TABLE + "records: util\n",
     ["records -> session is not allowed (first at records/forms.hpp:1)"]),
    ("a bad table line fails", {}, TABLE + "! sync\n", ["table line"]),
    # A folder holding only folders is a family: each folder is a module.
    ("a family's folders are modules",
     {"src/task/standard/open.cpp": '#include "session/state.hpp"\n#include "task/folders/dirs.hpp"\n',
      "src/task/folders/dirs.hpp": '#include "util/text.hpp"\n'},
     TABLE + "task/folders: util\ntask/standard: session task/folders\n", []),
    ("an include inside a family's module is no edge",
     {"src/task/standard/open.cpp": '#include "task/standard/open.hpp"\n', "src/task/standard/open.hpp": ""},
     TABLE + "task/standard:\n", []),
    ("an edge between a family's modules is checked",
     {"src/task/folders/dirs.cpp": '#include "task/standard/open.hpp"\n', "src/task/standard/open.hpp": ""},
     TABLE + "task/folders:\ntask/standard:\n",
     ["task/folders -> task/standard is not allowed (first at src/task/folders/dirs.cpp:1)"]),
    ("an edge into a family names its module",
     {"src/sync/open.cpp": '#include "task/standard/open.hpp"\n', "src/task/standard/open.hpp": ""},
     TABLE + "task/standard:\n", ["sync -> task/standard is not allowed (first at src/sync/open.cpp:1)"]),
    ("a family is no module of its own",
     {"src/task/standard/open.hpp": ""}, TABLE + "task:\ntask/standard:\n",
     ["the table has a row for task, which does not exist"]),
    ("a family's folder without a row fails",
     {"src/task/standard/open.hpp": "", "src/task/editor/list.hpp": ""}, TABLE + "task/standard:\n",
     ["module task/editor has no row in the table"]),
    ("a folder with a file of its own is one module, its folders included",
     {"src/task/standard/open.cpp": '#include "util/text.hpp"\n', "src/task/task.hpp": ""},
     TABLE + "task: util\n", []),
]

# Every C++ source and header ending is read, each in a case of its own.
CASES += [
    (f"a {ending} file is read", {f"src/session/back{ending}": '#include "sync/journal.hpp"\n'}, None,
     [f"session -> sync is not allowed (first at src/session/back{ending}:1)"])
    for ending in (".ipp", ".inl", ".tpp", ".tcc", ".inc", ".cc", ".cxx", ".c", ".h", ".hh", ".hxx", ".ixx")
]


def build_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        if text is None:
            if os.path.exists(full):
                os.remove(full)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class LayeringCases(unittest.TestCase):
    def test_cases(self):
        for name, changes, table, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                build_tree(root, {**BASE, **changes})
                failures, _ = check_layers.run(root, TABLE if table is None else table)
                if not expected:
                    self.assertEqual(failures, [], name)
                for text in expected:
                    self.assertTrue(any(text in f for f in failures), f"{name}: {text!r} not in {failures}")

    def test_graph_marks_exceptions(self):
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, {**BASE, "src/session/back.cpp": '#include "sync/journal.hpp"\n'})
            _, graph = check_layers.run(root, TABLE + "! session -> sync\n")
            self.assertIn("session -> command, sync (exception)", graph.splitlines())
            self.assertIn("util -> (nothing)", graph.splitlines())

    def test_the_tree_passes(self):
        here = os.path.dirname(os.path.abspath(__file__))
        root = os.environ.get("VARNEX_SOURCE_DIR") or os.path.join(here, "..", "..")
        table = os.path.join(here, "layers.txt")
        with open(table, encoding="utf-8") as f:
            failures, graph = check_layers.run(root, f.read())
        self.assertEqual(failures, [], "\n" + graph)


if __name__ == "__main__":
    unittest.main()
