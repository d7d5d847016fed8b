import { describe, expect, it } from "vitest";
import { checkProjectPath, checkTerminalCommand, TERMINAL_ENVIRONMENTS } from "./terminalCheck";

const PY = "python-stdlib";
const NODE = "node-stdlib";
const PUBLIC = "python  -m unittest   discover -s tests";

describe("checkTerminalCommand accepts", () => {
  it.each([
    ["test", PY, "test", ["test"], "test"],
    ["  test  ", NODE, "test", ["test"], "test"],
    ["python -m unittest discover -s tests", PY, "test", ["test"], "test"],
    ["python3 -m unittest tests.test_api -v", PY, "unittest", ["python", "-m", "unittest", "tests.test_api", "-v"], "python -m unittest tests.test_api -v"],
    ["python -m unittest discover -v -s ./tests/ -p test_api.py", PY, "unittest", ["python", "-m", "unittest", "discover", "-v", "-s", "tests", "-p", "test_api.py"], null],
    ["python -m unittest -k retry tests/test_x.py", PY, "unittest", ["python", "-m", "unittest", "-k", "retry", "tests/test_x.py"], null],
    ["Python.EXE app.py", PY, "python_script", ["python", "app.py"], "python app.py"],
    ["python -B ./app.py one two", PY, "python_script", ["python", "-B", "app.py", "one", "two"], null],
    ["python -m py_compile -q a.py b/c.py", PY, "py_compile", ["python", "-m", "py_compile", "-q", "a.py", "b/c.py"], null],
    ["python -m compileall -q .", PY, "compileall", ["python", "-m", "compileall", "-q", "."], null],
    ["npm test", PY, "package_script", ["npm", "run", "test"], "npm test"],
    ["npm run test", NODE, "package_script", ["npm", "run", "test"], "npm test"],
    ["npm run build:prod", NODE, "package_script", ["npm", "run", "build:prod"], "npm run build:prod"],
    ["node --test --test-reporter=spec --test-only test/", NODE, "node_test", ["node", "--test", "--test-reporter=spec", "--test-only", "test"], null],
    ["node -c lib/x.mjs", NODE, "node_check", ["node", "--check", "lib/x.mjs"], "node --check lib/x.mjs"],
    ["node src/main.ts --port=80", NODE, "node_script", ["node", "src/main.ts", "--port=80"], null],
  ])("%s (%s) as %s", (input, env, kind, argv, display) => {
    const r = checkTerminalCommand(input, env, PUBLIC);
    expect(r).toEqual({ ok: true, kind, argv, display: display ?? argv.join(" ") });
  });
});

describe("checkTerminalCommand refuses", () => {
  const cases: Array<[string, string | null, string, string]> = [
    ["test", "rust-std", "environment_unsupported", "This task's environment has no terminal."],
    ["   ", PY, "empty", "Type a command."],
    [`python ${"a".repeat(500)}`, PY, "too_long", "Commands are limited to 500 characters."],
    [`python ${"a".repeat(201)}.py`, PY, "too_long", "Each argument is limited to 200 characters."],
    ["python a.py\npython b.py", PY, "shell_syntax", "Run one command at a time. Line breaks are not allowed."],
    ["ls | grep x", PY, "shell_syntax", '"|" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.'],
    ["echo $HOME > (x)", PY, "shell_syntax", '"$" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.'],
    ["python 'a.py'", PY, "quoting", "Quotes are not supported. Arguments are separated by spaces and passed exactly as typed."],
    ['python "a b\\c.py"', PY, "quoting", "Backslashes are not supported. Write paths with forward slashes, relative to the project folder."],
    ["python -m unittest discover -s tests -p test_*.py", PY, "glob", "Wildcards are not expanded. Name the files or folders instead."],
    ["python ~/x.py", PY, "home_path", "Paths must be inside the project folder. ~ is not available."],
    ["python é.py", PY, "unsupported_character", "The command contains a character the terminal does not accept. Use letters, digits and . / _ - = , : @ + % only."],
    [Array(33).fill("a").join(" "), PY, "too_many_arguments", "Commands are limited to 32 words."],
    ["PYTHONPATH=. python x.py", PY, "env_assignment", "Setting environment variables is not allowed. Commands run with a fixed, empty environment."],
    ["python C:/x.py", PY, "absolute_path", "Absolute paths are not allowed. Use paths relative to the project folder."],
    ["node x.js --out=/etc/passwd", NODE, "absolute_path", "Absolute paths are not allowed. Use paths relative to the project folder."],
    ["python ../x.py", PY, "path_traversal", "Paths cannot leave the project folder (..)."],
    ["python x.py --in=a,b/../../c", PY, "path_traversal", "Paths cannot leave the project folder (..)."],
    ["BASH -c x", PY, "wrapper_not_allowed", "BASH is not allowed: it runs other programs or shell code. Run an approved command directly."],
    ["cmd.exe x", NODE, "wrapper_not_allowed", "cmd.exe is not allowed: it runs other programs or shell code. Run an approved command directly."],
    ["pip install requests", PY, "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["python -m venv env", PY, "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["npm ci", NODE, "package_install", "Installing packages is not available. The sandbox has no network; the task uses the standard library."],
    ["python -m http.server", PY, "module_not_allowed", "python -m http.server is not approved. Approved modules: unittest, py_compile, compileall."],
    ["node x.js", PY, "program_not_allowed", "This task runs Python; Node.js is not available in its sandbox."],
    ["python3 x.py", NODE, "program_not_allowed", "This task runs Node.js; Python is not available in its sandbox."],
    ["ls -la", PY, "program_not_allowed", "ls is not an approved command for this task."],
    ["npm", NODE, "program_not_allowed", "Only npm test and npm run <script> are available, for scripts declared in the task's starter package.json."],
    ["npm exec cowsay", NODE, "wrapper_not_allowed", "npm exec runs arbitrary programs, which the terminal does not allow."],
    ["npm run build extra", NODE, "bad_arguments", "Package scripts run exactly as declared; extra arguments are not passed."],
    ["npm test -- --watch", PY, "bad_arguments", "Package scripts run exactly as declared; extra arguments are not passed."],
    ["npm run", NODE, "bad_arguments", "npm run needs a script name."],
    ["npm run -build", NODE, "bad_arguments", '"-build" is not a valid script name.'],
    ["python", PY, "bad_arguments", "python with no file opens an interactive prompt, which the terminal does not support. Run python <file.py>."],
    ["python -B", PY, "bad_arguments", "python with no file opens an interactive prompt, which the terminal does not support. Run python <file.py>."],
    ["python -c print", PY, "wrapper_not_allowed", "python -c runs inline code, which the terminal does not allow. Put the code in a file and run python <file.py>."],
    ["python -m", PY, "bad_arguments", "python -m needs a module name."],
    ["python -O x.py", PY, "flag_not_allowed", "python -O is not approved. Run python <file.py> or an approved module."],
    ["python notes.txt", PY, "bad_arguments", '"notes.txt" must be a .py file.'],
    ["python ./", PY, "bad_arguments", "Name a file, not the project folder."],
    ["python .hidden/x.py", PY, "bad_arguments", '".hidden/x.py" is not a valid project path.'],
    ["python x.py " + Array(21).fill("a").join(" "), PY, "too_many_arguments", "Pass at most 20 arguments to a program."],
    ["python -m py_compile", PY, "bad_arguments", "Name at least one .py file."],
    ["python -m py_compile -o a.py", PY, "flag_not_allowed", "-o is not an approved option here."],
    ["python -m compileall " + Array(9).fill("d").join(" "), PY, "too_many_arguments", "Name at most 8 folders."],
    ["python -m unittest discover tests", PY, "bad_arguments", "Give discover its folder with -s and its file pattern with -p."],
    ["python -m unittest discover -s", PY, "bad_arguments", "-s needs a folder."],
    ["python -m unittest -p x", PY, "flag_not_allowed", "-p is not an approved unittest option."],
    ["python -m unittest -k", PY, "bad_arguments", "-k needs a name pattern (letters, digits, . _ : -)."],
    ["python -m unittest " + Array(17).fill("t").join(" "), PY, "too_many_arguments", "Name at most 16 test modules or files."],
    ["node", NODE, "bad_arguments", "node with no file opens an interactive prompt, which the terminal does not support. Run node <file.js>."],
    ["node --inspect-brk=9229 x.js", NODE, "wrapper_not_allowed", "node --inspect-brk=9229 runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>."],
    ["node -e x", NODE, "wrapper_not_allowed", "node -e runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>."],
    ["node --trace-warnings x.js", NODE, "flag_not_allowed", "node --trace-warnings is not approved. Run node <file.js>, node --test or node --check."],
    ["node --check a.ts", NODE, "bad_arguments", '"a.ts" must be a .js, .mjs, .cjs file.'],
    ["node --check a.js b.js", NODE, "too_many_arguments", "Name at most 1 .js files."],
    ["node --test --test-reporter=json", NODE, "bad_arguments", "Write --test-reporter as --test-reporter=<value>."],
    ["node --test --test-timeout", NODE, "bad_arguments", "Write --test-timeout as --test-timeout=<value>."],
    ["node --test --coverage", NODE, "flag_not_allowed", "--coverage is not an approved node --test option."],
    ["node --test test --test-only", NODE, "bad_arguments", "Put node --test options before the file and folder names."],
    ["node --test " + Array(17).fill("t").join(" "), NODE, "too_many_arguments", "Name at most 16 test files or folders."],
  ];
  it.each(cases)("%j (%s) as %s", (input, env, code, message) => {
    const r = checkTerminalCommand(input, env, PUBLIC);
    expect(r).toEqual({
      ok: false,
      code,
      message,
      allowed: code === "environment_unsupported" ? [] : TERMINAL_ENVIRONMENTS[env as "python-stdlib"].usage,
    });
  });

  it("refuses every code the check knows in the table above", () => {
    const codes = new Set(cases.map((c) => c[2]));
    for (const code of [
      "environment_unsupported", "empty", "too_long", "shell_syntax", "quoting", "glob", "home_path", "unsupported_character",
      "too_many_arguments", "env_assignment", "absolute_path", "path_traversal", "bad_arguments", "flag_not_allowed",
      "wrapper_not_allowed", "package_install", "module_not_allowed", "program_not_allowed",
    ]) {
      expect(codes.has(code), code).toBe(true);
    }
  });

  it("counts characters, not UTF-16 units, against the input limit", () => {
    // 300 characters of two units each: within the length rule, refused by the character rule.
    expect(checkTerminalCommand("😀".repeat(300), PY)).toMatchObject({ ok: false, code: "unsupported_character" });
  });
});

describe("checkProjectPath", () => {
  it.each([
    ["././a/b.py", [".py"], false, "a/b.py"],
    ["tests/", [".py"], true, "tests"],
    ["./", [".py"], true, "."],
  ])("%s cleans to %s", (arg, types, folderOk, want) => {
    expect(checkProjectPath(arg, types, folderOk)).toBe(want);
  });
});
