#!/usr/bin/env python3
"""Cases of the layering check, each over a small tree in a temporary folder
with a compile database of its own, preprocessed by the real compiler."""

import json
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
    "src/sync/journal.hpp": "#pragma once\n",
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
    ("a unit the compiler cannot preprocess fails",
     {"src/util/z.cpp": '#include "./../main/later.hpp"\n'}, None,
     ["src/util/z.cpp could not be preprocessed", "later.hpp"]),
    # What only the compiler knows.
    ("an include through a macro is an edge",
     {"src/util/y.cpp": '#define H "main/setup.hpp"\n#include H\n', "src/main/setup.hpp": ""}, None,
     ["util -> main is not allowed (first at src/util/y.cpp:2)"]),
    ("an include made by a generated header of the build folder is its includer's edge",
     {"build/generated/version.hpp": '#pragma once\n#include "main/setup.hpp"\n', "src/main/setup.hpp": "",
      "src/util/y.cpp": '#include "generated/version.hpp"\n'}, None,
     ["util -> main is not allowed (first at build/generated/version.hpp:2)"]),
    ("an include through a link to a folder lands where the link leads",
     {"src/util/main_view": ("link", "../main"), "src/main/setup.hpp": "",
      "src/util/y.cpp": '#include "util/main_view/setup.hpp"\n'}, None,
     ["util -> main is not allowed (first at src/util/y.cpp:1)"]),
    ("an included table's includes are its module's",
     {"src/util/rows.def": '#include "main/setup.hpp"\n', "src/main/setup.hpp": "",
      "src/util/y.cpp": '#include "util/rows.def"\n'}, None,
     ["util -> main is not allowed (first at src/util/rows.def:1)"]),
    ("an #import is an include",
     {"src/util/y.cpp": '#import "main/setup.hpp"\n', "src/main/setup.hpp": ""}, None,
     ["util -> main is not allowed (first at src/util/y.cpp:1)"]),
    ("product code that includes benchmark code fails",
     {"bench/support/timer.hpp": "", "src/util/y.cpp": '#include "bench/support/timer.hpp"\n'}, None,
     ["src/util/y.cpp (util) includes benchmark code bench/support/timer.hpp (at src/util/y.cpp:1)"]),
    ("product code that includes test code fails",
     {"tests/support/ci.hpp": "", "src/util/y.cpp": '#include "tests/support/ci.hpp"\n'}, None,
     ["src/util/y.cpp (util) includes test code tests/support/ci.hpp (at src/util/y.cpp:1)"]),
    ("an include the compiler skips under #pragma once still counts",
     {"src/session/x.cpp": '#include "command/app_state.hpp"\n#include "util/text.hpp"\n'}, None,
     ["session -> util is not allowed (first at src/session/x.cpp:2)"]),
    ("an include in a branch the compiler skips is no edge",
     {"src/session/x.cpp": '#if 0\n#include "sync/journal.hpp"\n#endif\n'}, None, []),
    ("a header no unit reaches is read alone",
     {"src/util/alone.hpp": '#pragma once\n#include "main/setup.hpp"\n', "src/main/setup.hpp": ""}, None,
     ["util -> main is not allowed (first at src/util/alone.hpp:2)"]),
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

# Every C++ source and header ending is read, each in a case of its own: a
# unit's and a header's alone, an included body's where it is included.
CASES += [
    (f"a {ending} file is read", {f"src/session/back{ending}": '#include "sync/journal.hpp"\n'}, None,
     [f"session -> sync is not allowed (first at src/session/back{ending}:1)"])
    for ending in (".cc", ".cxx", ".c", ".h", ".hh", ".hxx")
] + [
    (f"an included {ending} file is read", {f"src/session/back{ending}": '#include "sync/journal.hpp"\n',
                                           "src/session/host.cpp": f'#include "session/back{ending}"\n'}, None,
     [f"session -> sync is not allowed (first at src/session/back{ending}:1)"])
    for ending in (".ipp", ".inl", ".tpp", ".tcc", ".inc", ".def")
]

# What the build compiles: every source file of the tree, as CMake lists it.
UNIT_SUFFIXES = (".cpp", ".cc", ".cxx", ".c")


def build_tree(root, files):
    """Writes the files (None removes one, ("link", target) makes a link)."""
    for path, text in files.items():
        full = os.path.join(root, path)
        if text is None:
            if os.path.exists(full):
                os.remove(full)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(text, tuple):
            os.symlink(text[1], full)
            continue
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def write_compile_database(root, name="build", flags=(), unity=()):
    """The build folder of the tree: a compile command for each source file,
    with the include folders the real build gives (src/, the root, the build
    folder) and the flags given ("{root}" put in); each list of `unity`
    sources is compiled as one batch, as CMake writes it."""
    build = os.path.join(root, name)
    extra = [f.replace("{root}", root) for f in flags]
    batched = {s for batch in unity for s in batch}
    entries = []

    def command(path, output):
        compiler = ["cc"] if path.endswith(".c") else ["c++", "-std=c++23"]
        return {"directory": build, "file": path, "arguments": compiler + [
            "-I" + os.path.join(root, "src"), "-I" + root, "-I" + build, *extra, "-o", output, "-c", path]}

    for top in ("src", "records"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for file_name in sorted(names):
                path = os.path.join(folder, file_name)
                if file_name.endswith(UNIT_SUFFIXES) and os.path.relpath(path, root) not in batched:
                    entries.append(command(path, file_name + ".o"))
    for number, batch in enumerate(unity):
        path = os.path.join(build, "CMakeFiles", "core.dir", "Unity", f"unity_{number}_cxx.cxx")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("/* generated by CMake */\n\n" + "".join(f'#include "{os.path.join(root, s)}"\n\n' for s in batch))
        entries.append(command(path, f"unity_{number}_cxx.cxx.o"))
    os.makedirs(build, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f)
    return build


def run_case(root, files, table):
    build_tree(root, files)
    return check_layers.run(root, write_compile_database(root), table)


class LayeringCases(unittest.TestCase):
    def test_cases(self):
        for name, changes, table, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                failures, _ = run_case(root, {**BASE, **changes}, TABLE if table is None else table)
                if not expected:
                    self.assertEqual(failures, [], name)
                for text in expected:
                    self.assertTrue(any(text in f for f in failures), f"{name}: {text!r} not in {failures}")

    def test_what_the_build_compiles(self):
        # name, files added or replaced, the builds (each its flags and unity
        # batches), the texts the failures must hold (empty: the check passes).
        cases = [
            ("an include only the release configuration makes is an edge",
             {"src/util/y.cpp": '#ifdef NDEBUG\n#include "main/setup.hpp"\n#endif\n', "src/main/setup.hpp": ""},
             [((), ()), (("-DNDEBUG",), ())], ["util -> main is not allowed (first at src/util/y.cpp:2)"]),
            ("a project header among the precompiled headers is every unit's include",
             {"build/pch/cmake_pch.hxx": '#pragma GCC system_header\n#include <vector>\n#include "main/setup.hpp"\n',
              "src/main/setup.hpp": ""},
             [(("-include", "{root}/build/pch/cmake_pch.hxx"), ())],
             ["sync -> main is not allowed (first at build/pch/cmake_pch.hxx:3)"]),
            ("a unity batch that spans modules fails",
             {}, [((), (("src/sync/journal.cpp", "src/main/setup.cpp"),))],
             ["the unity batch build/CMakeFiles/core.dir/Unity/unity_0_cxx.cxx compiles files of modules main, sync"]),
            ("a unity batch within a module is read whole",
             {"src/sync/push.cpp": '#include "main/later.hpp"\n', "src/main/later.hpp": ""},
             [((), (("src/sync/journal.cpp", "src/sync/push.cpp"),))],
             ["sync -> main is not allowed (first at src/sync/push.cpp:1)"]),
            ("a batch within a module passes", {}, [((), (("src/sync/journal.cpp", "src/sync/push.cpp"),))], []),
        ]
        for name, changes, builds, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                build_tree(root, {**BASE, "src/sync/push.cpp": "", **changes})
                folders = [write_compile_database(root, f"build{i or ''}", flags, unity)
                           for i, (flags, unity) in enumerate(builds)]
                failures, _ = check_layers.run(root, folders, TABLE)
                if not expected:
                    self.assertEqual(failures, [], name)
                for text in expected:
                    self.assertTrue(any(text in f for f in failures), f"{name}: {text!r} not in {failures}")

    def test_a_build_without_a_compile_database_fails(self):
        # The check needs every configuration it is given: one that was
        # never configured is a failure, not a pass over less.
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, BASE)
            build = write_compile_database(root)
            failures, _ = check_layers.run(root, [build, os.path.join(root, "build-release")], TABLE)
            self.assertTrue(any("build-release/compile_commands.json cannot be read" in f
                                and "configure that build first" in f for f in failures), failures)

    def test_graph_marks_exceptions(self):
        with tempfile.TemporaryDirectory() as root:
            _, graph = run_case(root, {**BASE, "src/session/back.cpp": '#include "sync/journal.hpp"\n'},
                                TABLE + "! session -> sync\n")
            self.assertIn("session -> command, sync (exception)", graph.splitlines())
            self.assertIn("util -> (nothing)", graph.splitlines())


    def test_a_tree_without_a_compiler_is_said(self):
        # A compiler missing from the machine is the check's failure, named.
        with tempfile.TemporaryDirectory() as root:
            build_tree(root, BASE)
            build = write_compile_database(root)
            with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
                entries = json.load(f)
            for entry in entries:
                entry["arguments"][0] = os.path.join(root, "no-such-compiler")
            with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
                json.dump(entries, f)
            failures, _ = check_layers.run(root, build, TABLE)
            self.assertTrue(any("could not be preprocessed" in f and "no-such-compiler" in f for f in failures), failures)


if __name__ == "__main__":
    unittest.main()
