#!/usr/bin/env python3
"""Cases of the docs check, each over a small tree in a temporary folder."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_docs  # noqa: E402
from test_check_layers import build_tree  # noqa: E402  (the layering cases' tree writer)

COMMANDS = [
    {"name": "read_file", "mode": "sync", "app": False, "args": ["path"]},
    {"name": "sync_now", "mode": "async", "app": False, "args": []},
    {"name": "eng_start", "mode": "async", "app": False, "args": ["attemptId"]},
]

LAYERS = "util:\nworkspace: util\nsync: util workspace\ntask/standard: util\n"

ARCH = """# Map

```layers
sync
workspace  task/standard   (files; tasks)
util
```

The walk is `util/walk.hpp`; the page's `webui/src/main.tsx`, the check `tests/docs/`.
The one clock `Clock` of `src/util/clock.hpp`; a push is `sync_now`.
The main thread runs the 1 synchronous rows, the workers the 2 asynchronous rows, at most `kMaxBatchThreads` (4)
threads each; a walk enters `kMaxFolderDepth` (255) folders, a writer waits `kLockWait`, 5 s (`kLockWait`, 5000 ms),
a hand-in holds at most `kMaxArchiveBytes` (5,242,880 bytes), a record `kMaxRecord`, 64 MiB.
"""


# The map's threads: the rows each runs, by name.
THREADS = """
- Main thread: the dispatcher. The heavy ones:
  - `read_file` (the whole file);
- Worker pool: the rest, such as `sync_now`.
- Blocking pool: long waits (`eng_start`).
"""


def readme(table):
    return "# Module\n\n| Command | Mode | Body |\n|---|---|---|\n" + table + "\nFiles: `files.cpp`.\n"


# The tree every case starts from: the docs agree with it.
BASE = {
    "ARCHITECTURE.md": ARCH,
    "README.md": "See `ARCHITECTURE.md`; the client builds into `build/release/`.\n",
    "tests/layering/layers.txt": LAYERS,
    "tests/docs/check_docs.py": "",
    "webui/src/main.tsx": "",
    "webui/README.md": "The entry is `main.tsx` (`src/main.tsx`), beside `components/` and its `TabList`.\n",
    "webui/src/components/Tabs.tsx": "export function TabList(props: { tabs: string[] }) {\n  return null;\n}\n",
    "src/util/walk.hpp": "class TreeWalker {\n public:\n  void reset();\n};\n"
                         "constexpr int kMaxDepth = 256;  // was kMaxDeep\n"
                         "Result<void> walk_tree_at(int fd, Visit visit);\n",
    "src/util/clock.hpp": "class Clock {};\n",
    "src/util/time.hpp": '#include "util/clock.hpp"\nClock* clock_of(int which_clock);\nvoid tick() {\n  walk_tree_at(0, {});\n}\n',
    "src/util/limits.hpp": "inline constexpr std::size_t kMaxBatchThreads = 4;\n"
                           "constexpr std::size_t kMaxTreeDepth = 256;\n"
                           "constexpr std::size_t kMaxFolderDepth = kMaxTreeDepth - 1;\n"
                           "inline constexpr std::chrono::milliseconds kLockWait{5000};\n"
                           "constexpr auto kSendWait = std::chrono::seconds{300};\n"
                           "constexpr std::uint64_t kMaxArchiveBytes = 5'242'880;\n"
                           "constexpr std::size_t kMaxRecord = 64u << 20;\n"
                           "constexpr std::array<int, 2> kPair = {1, 2};\n"
                           "constexpr int kRounds = 8;\n"
                           "enum class Order { by_name, by_path };\n"
                           "struct Limits {\n  int max_open_folders = 64;\n};\n",
    "src/util/README.md": "# util\n\nThe walk: `walk.hpp`'s `walk_tree_at` (`walk_tree_at(fd, visit)`), `TreeWalker` "
                          "(`walk.hpp`), `TreeWalker::reset`, `kMaxDepth`.\n",
    "src/workspace/files.cpp":
        '// table.add(sync_command("sync_now", ...)) in a comment registers nothing\n'
        'void reg(CommandTable& table) {\n  table.add(sync_command(\n      "read_file", with_args(), body));\n}\n'
        'void list_entries(int fd) {}\n',
    "src/workspace/README.md": readme("| `read_file` | sync | `files.cpp` |\n"),
    "src/sync/files.cpp":
        'void reg(CommandTable& table) {\n'
        '  table.add(async_command("sync_now", with_args(), [&core] { return push_now(core); }));\n}\n',
    "src/sync/push.cpp": "constexpr int kRounds = 100;\nResult<void> push_now(Core& core) {\n  return {};\n}\n",
    "src/sync/other.cpp": "void later(Core& core) {\n  if (ready && push_now(core)) {\n  }\n}\n",
    "src/sync/README.md": readme("| `sync_now` | async | `push.cpp` |\n"),
    "src/task/standard/files.cpp": 'void r(CommandTable& t) { t.add(async_command("eng_start", w(), b)); }\n',
    "src/task/standard/README.md": readme("| `eng_start` | async | `files.cpp` |\n"),
}

# name, files added or replaced (None deletes), the texts the failures must
# hold (empty: the check passes).
LONG = "A rule of the module, said in one sentence that runs on. " * 13  # 740 characters, stripped

CASES = [
    ("the agreeing tree passes", {}, []),
    # One rule a paragraph: prose, list items and their continued lines are
    # held; tables and code are no prose.
    ("a long paragraph fails", {"src/util/README.md": "# util\n\n" + LONG + "\n"},
     ["src/util/README.md:3: a paragraph of 740 characters (at most 700)"]),
    ("a long list item fails, counted with its continued lines",
     {"src/util/README.md": "# util\n\n- short\n- " + LONG[:400] + "\n  " + LONG[:400] + "\n"},
     ["src/util/README.md:4: a paragraph of 803 characters"]),
    ("short items of a long list pass", {"src/util/README.md": "# util\n\n" + "- a short rule, said once.\n" * 40}, []),
    ("a long table row or code line is no paragraph",
     {"src/util/README.md": "# util\n\n| a | b |\n|---|---|\n| " + LONG + " | x |\n\n```\n" + LONG + "\n```\n"}, []),
    ("a planted false path fails",
     {"src/util/README.md": "# util\n\nThe walk: `walk.hpp`, the reader `file_read.hpp`.\n"},
     ["src/util/README.md:3: `file_read.hpp` is not in the tree"]),
    ("a false root path fails", {"README.md": "See `src/util/gone/`.\n"}, ["`src/util/gone/` is not in the tree"]),
    ("a path with a placeholder, a command line or an address is no path",
     {"README.md": "`road_<name>.py`, `tests/x.sh COMMAND`, `*.json.tmp`, `https://a.b/c.md`, `/usr/bin/x.sh`\n"}, []),
    ("a path inside a fenced block is not read", {"README.md": "```\n`src/nowhere.cpp`\n```\n"}, []),
    ("a planted wrong mode fails",
     {"src/sync/README.md": readme("| `sync_now` | sync | `push.cpp` |\n")},
     ["src/sync/README.md:5: sync_now is async, not sync"]),
    ("a command in another module's README fails",
     {"src/sync/README.md": readme("| `sync_now` | async | `push.cpp` |\n| `read_file` | sync | `push.cpp` |\n"),
      "src/workspace/README.md": readme("")},
     ["src/sync/README.md:6: read_file is registered by workspace (src/workspace/files.cpp), not sync"]),
    ("a command the list lacks fails",
     {"src/sync/README.md": readme("| `sync_now` | async | `push.cpp` |\n| `sync_later` | async | `push.cpp` |\n")},
     ["sync_later is not in the command list"]),
    ("a missing body file fails",
     {"src/sync/README.md": readme("| `sync_now` | async | `pull.cpp` |\n")},
     ["the body file `pull.cpp` of sync_now is not in the tree"]),
    ("a body file in another module's folder resolves as an include does",
     {"src/sync/README.md": readme("| `sync_now` | async | `sync/push.cpp` |\n")}, []),
    ("a body file that neither registers the command nor defines what its row calls fails",
     {"src/sync/README.md": readme("| `sync_now` | async | `other.cpp` |\n")},
     ["src/sync/README.md:5: `other.cpp` neither registers sync_now nor defines a function its row calls"]),
    ("another module's file is no body either",
     {"src/sync/README.md": readme("| `sync_now` | async | `workspace/files.cpp` |\n")},
     ["`workspace/files.cpp` neither registers sync_now"]),
    # Names of code against the code.
    ("a false function name fails",
     {"src/util/README.md": "# util\n\nThe walk: `walk_tree_picking_at`.\n"},
     ["src/util/README.md:3: `walk_tree_picking_at` is named nowhere in the code"]),
    ("a name with its call's parentheses is read",
     {"src/util/README.md": "# util\n\nThe walk: `walk_tree_picking_at(fd, visit)`.\n"},
     ["`walk_tree_picking_at(fd, visit)` is named nowhere in the code"]),
    ("a false type, constant and qualified member fail",
     {"README.md": "`TreeWalkr`, `kMaxDeep`, `TreeWalker::rewind`, `Clock::reset`.\n"},
     ["`TreeWalkr` is named", "`kMaxDeep` is named", "`TreeWalker::rewind` is named", "`Clock::reset` is named"]),
    ("a name in a comment only is named nowhere", {"README.md": "`kMaxDeep`\n"}, ["`kMaxDeep` is named nowhere"]),
    ("a page doc's false name fails", {"webui/README.md": "The `TabLists`.\n"}, ["`TabLists` is named nowhere"]),
    ("a name inside a fenced block is not read", {"README.md": "```\n`walk_tree_picking_at`\n```\n"}, []),
    ("a command name is named by its row call", {"README.md": "`read_file` and `sync_now`\n"}, []),
    # A name beside a path against that path's declarations.
    ("a name beside a path that only uses it fails",
     {"ARCHITECTURE.md": ARCH.replace("`src/util/clock.hpp`", "`src/util/time.hpp`")},
     ["ARCHITECTURE.md:10: `Clock` is not defined in `src/util/time.hpp`"]),
    ("a function beside a file that only calls it fails",
     {"src/util/README.md": "# util\n\n`walk_tree_at` (`time.hpp`)\n"},
     ["`walk_tree_at` is not defined in `time.hpp`"]),
    ("a file's name declared in another file fails",
     {"src/util/README.md": "# util\n\n`walk.hpp`'s `list_entries`\n"},
     ["src/util/README.md:3: `list_entries` is not defined in `walk.hpp`"]),
    ("a name beside a folder is declared below it",
     {"src/util/README.md": "# util\n\n`walk_tree_at` in `util/`, `walk.hpp`: `kMaxDepth`\n"}, []),
    ("a page name beside its file", {"webui/README.md": "`TabList` of `src/components/Tabs.tsx`\n"}, []),
    ("a forward declaration defines nothing",
     {"src/util/time.hpp": "class Clock;\nClock* clock_of(int which_clock);\n",
      "src/util/README.md": "# util\n\n`Clock` (`time.hpp`)\n"},
     ["src/util/README.md:3: `Clock` is not defined in `time.hpp`"]),
    ("a name that is only another function's parameter there fails",
     {"src/util/README.md": "# util\n\n`time.hpp`'s `which_clock`\n"},
     ["src/util/README.md:3: `which_clock` is not defined in `time.hpp`"]),
    ("a parameter with a default is no member",
     {"src/util/time.hpp": "void tick(Clock& clock,\n          int max_open_folders = 2);\n",
      "src/util/README.md": "# util\n\n`max_open_folders` (`time.hpp`)\n"},
     ["src/util/README.md:3: `max_open_folders` is not defined in `time.hpp`"]),
    ("a command's name beside the file of its row call is no function there",
     {"src/workspace/README.md": readme("| `read_file` | sync | `files.cpp` |\n") + "`files.cpp`: `read_file`\n"},
     ["src/workspace/README.md:8: `read_file` is not defined in `files.cpp`"]),
    ("a constant, a member, an enumerator and a function defined beside their file pass",
     {"src/util/README.md": "# util\n\n`limits.hpp`'s `kLockWait`, `limits.hpp`: `max_open_folders`, `by_path` "
                            "(`limits.hpp`), `push_now` of `sync/push.cpp`, `Limits` in `util/`\n"}, []),
    # A function named with its call's parentheses against the functions of the code.
    ("a command's name written as a call needs a function of that name",
     {"README.md": "A push: `sync_now(core)`.\n"},
     ["README.md:1: `sync_now(core)` is written as a call, but no function `sync_now` is declared in the code"]),
    ("a command's name written as a call passes once its function is defined",
     {"README.md": "A push: `sync_now(core)`.\n",
      "src/sync/push.cpp": "Result<void> sync_now(Core& core) {\n  return push_now(core);\n}\n"}, []),
    ("a call form of a name only used is refused", {"README.md": "`which_clock(0)`\n"},
     ["`which_clock(0)` is written as a call, but no function `which_clock`"]),
    # Figures against the code: the command rows, the caps, the depth, the waits, the limits.
    ("a false count of synchronous rows fails",
     {"ARCHITECTURE.md": ARCH.replace("the 1 synchronous", "the 2 synchronous")},
     ["ARCHITECTURE.md:11: the command list has 1 synchronous rows, not 2"]),
    ("a false count of asynchronous rows fails",
     {"ARCHITECTURE.md": ARCH.replace("the 2 asynchronous", "the 76 asynchronous")},
     ["ARCHITECTURE.md:11: the command list has 2 asynchronous rows, not 76"]),
    ("a false thread cap fails", {"ARCHITECTURE.md": ARCH.replace("(4)", "(8)")},
     ["ARCHITECTURE.md:11: `kMaxBatchThreads` is 4 (src/util/limits.hpp), not 8"]),
    ("a false depth (a constant made of another) fails",
     {"ARCHITECTURE.md": ARCH.replace("(255)", "(256)")},
     ["ARCHITECTURE.md:12: `kMaxFolderDepth` is 255 (src/util/limits.hpp), not 256"]),
    ("a false wait fails, in any unit of time",
     {"ARCHITECTURE.md": ARCH.replace(", 5 s", ", 4 s").replace("5000 ms", "500 ms")},
     ["`kLockWait` is 5,000 ms (src/util/limits.hpp), not 4,000 ms",
      "`kLockWait` is 5,000 ms (src/util/limits.hpp), not 500 ms"]),
    ("a wait written without its unit fails", {"README.md": "`kLockWait` (5000)\n"},
     ["README.md:1: `kLockWait` is 5,000 ms (src/util/limits.hpp), not 5,000"]),
    ("a wait built from a duration's type and in minutes", {"README.md": "`kSendWait` (5 min), `kSendWait`, 300 s\n"},
     []),
    ("a false hand-in limit fails", {"ARCHITECTURE.md": ARCH.replace("5,242,880", "5,242,881")},
     ["`kMaxArchiveBytes` is 5,242,880 (src/util/limits.hpp), not 5,242,881"]),
    ("a false size in MiB fails", {"ARCHITECTURE.md": ARCH.replace("64 MiB", "32 MiB")},
     ["`kMaxRecord` is 67,108,864 (src/util/limits.hpp), not 33,554,432"]),
    ("a figure of a constant the code lacks fails", {"README.md": "`kMaxDeep` (3)\n"},
     ["README.md:1: `kMaxDeep` (3) is defined as no constant in the code"]),
    ("a figure of a constant that is no number fails", {"README.md": "`kPair` (2)\n"},
     ["README.md:1: the value of `kPair` (src/util/limits.hpp) is no number the check reads"]),
    ("a constant defined twice is held at each definition",
     {"README.md": "`kRounds` (100)\n"}, ["README.md:1: `kRounds` is 8 (src/util/limits.hpp), not 100"]),
    ("a constant defined twice is held in the file written beside it",
     {"README.md": "`src/sync/push.cpp`'s `kRounds` (100), `util/limits.hpp`'s `kRounds` (8)\n"}, []),
    # A figure written before the constant it names.
    ("a figure before its constant is held by it",
     {"README.md": "256 folders (`kMaxTreeDepth`); 4 threads, `kMaxBatchThreads`; 5 s (`kLockWait`); 64 MiB (`kMaxRecord`)\n"},
     []),
    ("a false figure before its constant fails",
     {"README.md": "After 10,000 rounds (`kMaxTreeDepth`) and 512 files, `kMaxBatchThreads`.\n"},
     ["README.md:1: `kMaxTreeDepth` is 256 (src/util/limits.hpp), not 10,000",
      "README.md:1: `kMaxBatchThreads` is 4 (src/util/limits.hpp), not 512"]),
    ("a false wait before its constant fails", {"README.md": "It waits 4 s (`kLockWait`).\n"},
     ["README.md:1: `kLockWait` is 5,000 ms (src/util/limits.hpp), not 4,000 ms"]),
    # Where each row runs, as the map's threads say, against its mode.
    ("the rows named under each thread keep their modes", {"ARCHITECTURE.md": ARCH + THREADS}, []),
    ("an asynchronous row named under the main thread fails",
     {"ARCHITECTURE.md": ARCH + THREADS.replace("`read_file` (the whole", "`sync_now` (the whole")},
     ["ARCHITECTURE.md:16: sync_now is async, yet it stands under the main thread"]),
    ("a synchronous row named under a pool fails",
     {"ARCHITECTURE.md": ARCH + THREADS.replace("(`eng_start`)", "(`read_file`)")},
     ["ARCHITECTURE.md:18: read_file is sync, yet it stands under the blocking pool"]),
    # Names of shell and CMake functions, and members of any type, beside their files.
    ("a shell and a CMake function beside their files are read",
     {"scripts/lib.sh": "build_page() {\n  true\n}\n", "cmake/suites.cmake": "function(varnex_add_suite name)\nendfunction()\n",
      "README.md": "`scripts/lib.sh`'s `build_page`, `cmake/suites.cmake`'s `varnex_add_suite`\n"}, []),
    ("a shell function beside a script that lacks it fails",
     {"scripts/lib.sh": "build_page() {\n  true\n}\n", "scripts/run.sh": "build_page\n",
      "README.md": "`scripts/run.sh`'s `build_page`\n"},
     ["README.md:1: `build_page` is not defined in `scripts/run.sh`"]),
    ("a member of a type with parentheses in its arguments is defined",
     {"src/util/hooks.hpp": "struct Options {\n  std::function<void(int)> on_lock_wait;\n"
                            "  std::function<bool(const std::optional<int>&)> on_check{};\n};\n",
      "README.md": "`util/hooks.hpp`'s `on_lock_wait`, `util/hooks.hpp`: `on_check`\n"}, []),
    ("a function's parameter of such a type is no member",
     {"src/util/hooks.hpp": "void run(std::function<void(int)> on_step);\n",
      "README.md": "`util/hooks.hpp`'s `on_step`\n"},
     ["README.md:1: `on_step` is not defined in `util/hooks.hpp`"]),
    ("a command in no README fails", {"src/sync/README.md": readme("")}, ["sync_now stands in no README"]),
    ("a command in two READMEs fails",
     {"src/task/standard/README.md": readme("| `eng_start` | async | `files.cpp` |\n| `eng_start` | async | `files.cpp` |\n")},
     ["eng_start stands in more than one command table"]),
    ("a command registered twice fails",
     {"src/sync/push.cpp": 'void r(CommandTable& t) { t.add(async_command("sync_now", w(), b)); }\n'},
     ["sync_now is registered more than once"]),
    ("the task family's modules are task/<sub>",
     {"src/task/standard/README.md": readme(""), "src/sync/README.md": readme(
         "| `sync_now` | async | `push.cpp` |\n| `eng_start` | async | `task/standard/files.cpp` |\n")},
     ["eng_start is registered by task/standard (src/task/standard/files.cpp), not sync"]),
    ("a module without a README fails", {"src/util/README.md": None}, ["module util has no README.md"]),
    ("a module drawn beside one it includes fails",
     {"ARCHITECTURE.md": ARCH.replace("sync\nworkspace ", "sync  workspace ")},
     ["layer picture: sync may include workspace, drawn on the same floor or above"]),
    ("a module drawn below one it includes fails",
     {"ARCHITECTURE.md": ARCH.replace("sync\nworkspace  task/standard", "workspace  task/standard\nsync")},
     ["layer picture: sync may include workspace"]),
    ("a module left out of the picture fails",
     {"ARCHITECTURE.md": ARCH.replace("  task/standard", "")}, ["layer picture: task/standard is not drawn"]),
    ("a module drawn twice fails",
     {"ARCHITECTURE.md": ARCH.replace("sync\n", "sync util\n")}, ["layer picture: util is drawn twice"]),
]


class DocsCases(unittest.TestCase):
    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                build_tree(root, {**BASE, **changes})
                failures = check_docs.run(root, COMMANDS)
                if not expected:
                    self.assertEqual(failures, [], name)
                for text in expected:
                    self.assertTrue(any(text in f for f in failures), f"{name}: {text!r} not in {failures}")


if __name__ == "__main__":
    unittest.main()
