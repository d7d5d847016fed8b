// The page's copy of the sandbox terminal's rules. It warns before a line is
// sent and explains a line that could not be sent; it never blocks a line,
// because the platform decides and records refused commands too.

export const TERMINAL_LIMITS = { maxInputChars: 500, maxArgs: 32, maxArgChars: 200, maxPositionals: 16, maxScriptArgs: 20 };

export type TerminalEnvironment = "python-stdlib" | "node-stdlib";

interface EnvironmentRules {
  runtime: string;
  programs: string[];
  usage: string[];
}

export const TERMINAL_ENVIRONMENTS: Record<TerminalEnvironment, EnvironmentRules> = {
  "python-stdlib": {
    runtime: "Python",
    programs: ["python", "python3"],
    usage: [
      "test",
      "python -m unittest [-v] [module or path ...]",
      "python -m unittest discover [-v] [-s dir] [-p pattern]",
      "python -m py_compile <file.py> ...",
      "python -m compileall [-q] <dir>",
      "python <file.py> [args ...]",
    ],
  },
  "node-stdlib": {
    runtime: "Node.js",
    programs: ["node"],
    usage: [
      "test",
      "node --test [path ...]",
      "node --check <file.js>",
      "node <file.js|.mjs|.ts> [args ...]",
      "npm test, npm run <script> (only scripts declared in the task's starter package.json)",
    ],
  },
};

export const WRAPPER_PROGRAMS = [
  "env", "sh", "bash", "zsh", "dash", "ksh", "fish", "csh", "tcsh", "cmd", "cmd.exe", "powershell", "powershell.exe",
  "pwsh", "npx", "xargs", "sudo", "su", "doas", "nohup", "timeout", "nice", "ionice", "setsid", "stdbuf", "strace",
  "ltrace", "gdb", "exec", "eval", "source", ".", "command", "builtin", "time", "watch", "script", "busybox", "chroot",
  "unshare", "nsenter",
];
export const PACKAGE_TOOLS = [
  "pip", "pip3", "pipx", "pipenv", "poetry", "uv", "conda", "easy_install", "yarn", "pnpm", "bun", "apt", "apt-get",
  "apk", "brew",
];
const INSTALL_MODULES = ["pip", "ensurepip", "venv", "virtualenv", "pipx"];
const NPM_INSTALLS = ["install", "i", "ci", "add", "uninstall", "remove", "rm", "update", "up", "link", "publish", "rebuild", "dedupe", "prune"];

const PY_FILES = [".py"];
const NODE_FILES = [".js", ".mjs", ".cjs", ".ts", ".mts", ".cts"];
const NODE_CHECK_FILES = [".js", ".mjs", ".cjs"];

export type TerminalKind =
  | "test" | "unittest" | "py_compile" | "compileall" | "python_script"
  | "node_test" | "node_check" | "node_script" | "package_script";

export type RefusalCode =
  | "environment_unsupported" | "empty" | "too_long" | "shell_syntax" | "quoting" | "glob" | "home_path"
  | "unsupported_character" | "too_many_arguments" | "env_assignment" | "absolute_path" | "path_traversal"
  | "bad_arguments" | "flag_not_allowed" | "wrapper_not_allowed" | "package_install" | "module_not_allowed"
  | "program_not_allowed";

export interface TerminalAccepted {
  ok: true;
  kind: TerminalKind;
  argv: string[];
  display: string;
}

export interface TerminalRefused {
  ok: false;
  code: RefusalCode;
  message: string;
  allowed: string[];
}

export type TerminalCheck = TerminalAccepted | TerminalRefused;

// Inside the rules a refusal travels as a thrown value, so each rule reads as
// a straight line; checkTerminalCommand turns it back into a result.
class Refusal {
  constructor(readonly code: RefusalCode, readonly message: string) {}
}
const refuse = (code: RefusalCode, message: string): never => {
  throw new Refusal(code, message);
};

const INSTALL_TEXT = "Installing packages is not available. The sandbox has no network; the task uses the standard library.";
const EXTRA_ARGS_TEXT = "Package scripts run exactly as declared; extra arguments are not passed.";
const NAME_PATTERN = /^[A-Za-z0-9_.:-]{1,100}$/;
const PATH_PART = /^[A-Za-z0-9_][A-Za-z0-9_.-]*$/;
const DOTTED_NAME = /^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*$/;

const collapse = (s: string) => s.replace(/\s+/g, " ").trim();
const chars = (s: string) => [...s].length;

/** A project-relative path as the sandbox accepts it, cleaned. */
export function checkProjectPath(arg: string, types: string[], folderOk: boolean): string {
  let p = arg;
  while (p.startsWith("./")) p = p.slice(2);
  if (p === "." || p === "") return folderOk ? "." : refuse("bad_arguments", "Name a file, not the project folder.");
  if (p.endsWith("/")) p = p.slice(0, -1);
  if (!p.split("/").every((part) => PATH_PART.test(part))) refuse("bad_arguments", `"${arg}" is not a valid project path.`);
  if (!folderOk && !types.some((t) => p.endsWith(t))) {
    refuse("bad_arguments", `"${arg}" must be a ${types.join(", ")} file.`);
  }
  return p;
}

function checkOptionList(args: string[], flags: string[], types: string[], folderOk: boolean, min: number, max: number, noun: string): string[] {
  const out: string[] = [];
  let count = 0;
  for (const word of args) {
    if (flags.includes(word)) {
      out.push(word);
    } else if (word.startsWith("-")) {
      refuse("flag_not_allowed", `${word} is not an approved option here.`);
    } else {
      out.push(checkProjectPath(word, types, folderOk));
      count++;
    }
  }
  if (count < min) refuse("bad_arguments", `Name at least one ${noun}.`);
  if (count > max) refuse("too_many_arguments", `Name at most ${max} ${noun}s.`);
  return out;
}

function checkScriptArgs(rest: string[]): string[] {
  if (rest.length > TERMINAL_LIMITS.maxScriptArgs) {
    refuse("too_many_arguments", `Pass at most ${TERMINAL_LIMITS.maxScriptArgs} arguments to a program.`);
  }
  return rest;
}

function unittestArgs(args: string[]): string[] {
  const out: string[] = [];
  let i = 0;
  const discover = args[0] === "discover";
  if (discover) {
    out.push("discover");
    i = 1;
  }
  let positionals = 0;
  for (; i < args.length; i++) {
    const a = args[i]!;
    if (["-v", "-q", "-f", "-b", "--verbose", "--quiet", "--failfast", "--buffer", "--locals"].includes(a)) {
      out.push(a);
    } else if (a === "-k" || (discover && a === "-p")) {
      const value = args[i + 1];
      if (value === undefined || !NAME_PATTERN.test(value)) refuse("bad_arguments", `${a} needs a name pattern (letters, digits, . _ : -).`);
      out.push(a, value!);
      i++;
    } else if (discover && (a === "-s" || a === "-t")) {
      const value = args[i + 1];
      if (value === undefined) refuse("bad_arguments", `${a} needs a folder.`);
      out.push(a, checkProjectPath(value!, [], true));
      i++;
    } else if (a.startsWith("-")) {
      refuse("flag_not_allowed", `${a} is not an approved unittest option.`);
    } else if (discover) {
      refuse("bad_arguments", "Give discover its folder with -s and its file pattern with -p.");
    } else {
      positionals++;
      if (positionals > TERMINAL_LIMITS.maxPositionals) {
        refuse("too_many_arguments", `Name at most ${TERMINAL_LIMITS.maxPositionals} test modules or files.`);
      }
      out.push(DOTTED_NAME.test(a) && !a.endsWith(".py") ? a : checkProjectPath(a, PY_FILES, true));
    }
  }
  return out;
}

function pythonRules(args: string[]): { kind: TerminalKind; argv: string[] } {
  const argv = ["python"];
  let rest = args;
  if (rest[0] === "-B") {
    argv.push("-B");
    rest = rest.slice(1);
  }
  const first = rest[0];
  if (first === undefined) {
    return refuse("bad_arguments", "python with no file opens an interactive prompt, which the terminal does not support. Run python <file.py>.");
  }
  if (first === "-c") {
    return refuse("wrapper_not_allowed", "python -c runs inline code, which the terminal does not allow. Put the code in a file and run python <file.py>.");
  }
  if (first === "-m") {
    const module = rest[1];
    if (module === undefined) return refuse("bad_arguments", "python -m needs a module name.");
    const more = rest.slice(2);
    argv.push("-m", module);
    if (module === "unittest") return { kind: "unittest", argv: [...argv, ...unittestArgs(more)] };
    if (module === "py_compile") {
      return { kind: "py_compile", argv: [...argv, ...checkOptionList(more, ["-q"], PY_FILES, false, 1, 16, ".py file")] };
    }
    if (module === "compileall") {
      return { kind: "compileall", argv: [...argv, ...checkOptionList(more, ["-q"], PY_FILES, true, 1, 8, "folder")] };
    }
    if (INSTALL_MODULES.includes(module)) return refuse("package_install", INSTALL_TEXT);
    return refuse("module_not_allowed", `python -m ${module} is not approved. Approved modules: unittest, py_compile, compileall.`);
  }
  if (first.startsWith("-")) {
    return refuse("flag_not_allowed", `python ${first} is not approved. Run python <file.py> or an approved module.`);
  }
  const script = checkProjectPath(first, PY_FILES, false);
  return { kind: "python_script", argv: [...argv, script, ...checkScriptArgs(rest.slice(1))] };
}

const NODE_CODE_FLAGS = [
  "-e", "--eval", "-p", "--print", "-r", "--require", "--import", "--loader", "--experimental-loader", "-i",
  "--interactive", "--run", "--experimental-vm-modules", "--permission",
];
const NODE_CODE_PREFIXES = ["--inspect", "--debug", "--env-file", "--allow-", "--watch"];
const NODE_TEST_VALUES: Record<string, (v: string) => boolean> = {
  "--test-name-pattern": (v) => NAME_PATTERN.test(v),
  "--test-skip-pattern": (v) => NAME_PATTERN.test(v),
  "--test-reporter": (v) => ["spec", "tap", "dot"].includes(v),
  "--test-timeout": (v) => /^\d{1,6}$/.test(v),
};

function nodeTestArgs(args: string[]): string[] {
  const out: string[] = [];
  let paths = 0;
  for (const a of args) {
    if (a.startsWith("-")) {
      if (paths > 0) refuse("bad_arguments", "Put node --test options before the file and folder names.");
      if (a === "--test-only") {
        out.push(a);
        continue;
      }
      const eq = a.indexOf("=");
      const name = eq < 0 ? a : a.slice(0, eq);
      const valid = Object.hasOwn(NODE_TEST_VALUES, name) ? NODE_TEST_VALUES[name]! : null;
      if (!valid) refuse("flag_not_allowed", `${a} is not an approved node --test option.`);
      if (eq < 0 || !valid!(a.slice(eq + 1))) refuse("bad_arguments", `Write ${name} as ${name}=<value>.`);
      out.push(a);
    } else {
      paths++;
      if (paths > TERMINAL_LIMITS.maxPositionals) {
        refuse("too_many_arguments", `Name at most ${TERMINAL_LIMITS.maxPositionals} test files or folders.`);
      }
      out.push(checkProjectPath(a, NODE_FILES, true));
    }
  }
  return out;
}

function nodeRules(args: string[]): { kind: TerminalKind; argv: string[] } {
  const first = args[0];
  if (first === undefined) {
    return refuse("bad_arguments", "node with no file opens an interactive prompt, which the terminal does not support. Run node <file.js>.");
  }
  const name = first.split("=")[0]!;
  if (NODE_CODE_FLAGS.includes(name) || NODE_CODE_PREFIXES.some((p) => name.startsWith(p))) {
    return refuse(
      "wrapper_not_allowed",
      `node ${first} runs code that is not a project file, which the terminal does not allow. Put the code in a file and run node <file.js>.`,
    );
  }
  if (first === "--test") return { kind: "node_test", argv: ["node", "--test", ...nodeTestArgs(args.slice(1))] };
  if (first === "--check" || first === "-c") {
    return { kind: "node_check", argv: ["node", "--check", ...checkOptionList(args.slice(1), [], NODE_CHECK_FILES, false, 1, 1, ".js file")] };
  }
  if (first.startsWith("-")) {
    return refuse("flag_not_allowed", `node ${first} is not approved. Run node <file.js>, node --test or node --check.`);
  }
  const script = checkProjectPath(first, NODE_FILES, false);
  return { kind: "node_script", argv: ["node", script, ...checkScriptArgs(args.slice(1))] };
}

function npmRules(args: string[]): string[] {
  const sub = args[0];
  if (sub === "test" || sub === "t") {
    if (args.length > 1) refuse("bad_arguments", EXTRA_ARGS_TEXT);
    return ["npm", "run", "test"];
  }
  if (sub === "run" || sub === "run-script") {
    const script = args[1];
    if (script === undefined) return refuse("bad_arguments", "npm run needs a script name.");
    if (!/^[A-Za-z0-9][A-Za-z0-9:_.-]{0,59}$/.test(script)) refuse("bad_arguments", `"${script}" is not a valid script name.`);
    if (args.length > 2) refuse("bad_arguments", EXTRA_ARGS_TEXT);
    return ["npm", "run", script];
  }
  if (sub !== undefined && NPM_INSTALLS.includes(sub)) return refuse("package_install", INSTALL_TEXT);
  if (sub === "exec" || sub === "x") return refuse("wrapper_not_allowed", "npm exec runs arbitrary programs, which the terminal does not allow.");
  return refuse("program_not_allowed", "Only npm test and npm run <script> are available, for scripts declared in the task's starter package.json.");
}

function lexicalRules(input: string, publicTestCommand: string | null | undefined): string[] | TerminalAccepted {
  const { maxInputChars, maxArgs, maxArgChars } = TERMINAL_LIMITS;
  if (input === "") refuse("empty", "Type a command.");
  if (chars(input) > maxInputChars) refuse("too_long", `Commands are limited to ${maxInputChars} characters.`);
  if (/[\r\n]/.test(input)) refuse("shell_syntax", "Run one command at a time. Line breaks are not allowed.");
  const shell = /[|&;<>`$()]/.exec(input);
  if (shell) {
    refuse(
      "shell_syntax",
      `"${shell[0]}" is shell syntax. The terminal has no shell, so pipes, redirects, chaining and substitution are not available.`,
    );
  }
  if (/['"\\]/.test(input)) {
    refuse(
      "quoting",
      input.includes("\\")
        ? "Backslashes are not supported. Write paths with forward slashes, relative to the project folder."
        : "Quotes are not supported. Arguments are separated by spaces and passed exactly as typed.",
    );
  }
  if (/[*?[\]{}]/.test(input)) refuse("glob", "Wildcards are not expanded. Name the files or folders instead.");
  if (input.includes("~")) refuse("home_path", "Paths must be inside the project folder. ~ is not available.");
  if (/[^A-Za-z0-9_./=,:@+%\- \t]/.test(input)) {
    refuse("unsupported_character", "The command contains a character the terminal does not accept. Use letters, digits and . / _ - = , : @ + % only.");
  }
  const words = input.split(/[ \t]+/);
  if (words.length > maxArgs) refuse("too_many_arguments", `Commands are limited to ${maxArgs} words.`);
  if (words.some((w) => chars(w) > maxArgChars)) refuse("too_long", `Each argument is limited to ${maxArgChars} characters.`);
  if (/^[A-Za-z_][A-Za-z0-9_]*=/.test(words[0]!)) {
    refuse("env_assignment", "Setting environment variables is not allowed. Commands run with a fixed, empty environment.");
  }
  for (const piece of words.flatMap((w) => w.split(/[=,]/))) {
    if (piece.startsWith("/") || /^[A-Za-z]:/.test(piece)) {
      refuse("absolute_path", "Absolute paths are not allowed. Use paths relative to the project folder.");
    }
    if (piece.split("/").includes("..")) refuse("path_traversal", "Paths cannot leave the project folder (..).");
  }
  const joined = words.join(" ");
  if (joined === "test" || (publicTestCommand && joined === collapse(publicTestCommand))) {
    return { ok: true, kind: "test", argv: ["test"], display: "test" };
  }
  return words;
}

/** Checks one typed line against the task environment's sandbox rules. */
export function checkTerminalCommand(
  input: string,
  environment: string | null | undefined,
  publicTestCommand?: string | null,
): TerminalCheck {
  if (environment !== "python-stdlib" && environment !== "node-stdlib") {
    return { ok: false, code: "environment_unsupported", message: "This task's environment has no terminal.", allowed: [] };
  }
  const env = TERMINAL_ENVIRONMENTS[environment];
  try {
    const lexed = lexicalRules(input.trim(), publicTestCommand);
    if (!Array.isArray(lexed)) return lexed;
    const [typed, ...args] = lexed as [string, ...string[]];
    const program = typed.toLowerCase().replace(/\.exe$/, "");
    if (WRAPPER_PROGRAMS.includes(program)) {
      refuse("wrapper_not_allowed", `${typed} is not allowed: it runs other programs or shell code. Run an approved command directly.`);
    }
    if (PACKAGE_TOOLS.includes(program)) refuse("package_install", INSTALL_TEXT);
    if (program === "npm") {
      const argv = npmRules(args);
      const display = argv.join(" ");
      return { ok: true, kind: "package_script", argv, display: display === "npm run test" ? "npm test" : display };
    }
    if (env.programs.includes(program)) {
      const { kind, argv } = environment === "python-stdlib" ? pythonRules(args) : nodeRules(args);
      return { ok: true, kind, argv, display: argv.join(" ") };
    }
    const other = TERMINAL_ENVIRONMENTS[environment === "python-stdlib" ? "node-stdlib" : "python-stdlib"];
    if (other.programs.includes(program)) {
      refuse("program_not_allowed", `This task runs ${env.runtime}; ${other.runtime} is not available in its sandbox.`);
    }
    return refuse("program_not_allowed", `${typed} is not an approved command for this task.`);
  } catch (e) {
    if (e instanceof Refusal) return { ok: false, code: e.code, message: e.message, allowed: env.usage };
    throw e;
  }
}

/** The terminal environment of a task runtime; only Python and Node tasks have one. */
export function terminalEnvironment(runtime: string | null | undefined): TerminalEnvironment | null {
  if (runtime === "python") return "python-stdlib";
  if (runtime === "node") return "node-stdlib";
  return null;
}
