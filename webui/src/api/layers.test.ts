import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { channelImportViolations, floorViolations } from "./layers";

describe("only the api layer reaches the channel", () => {
  it.each([
    ["screen importing the channel", "src/screens/Home.tsx", 'import { invoke } from "../api/channel";', true],
    ["component importing it with an extension", "src/components/X.tsx", "import { listen } from '../api/channel.ts';", true],
    ["dynamic import", "src/screens/Y.tsx", 'const c = await import("../api/channel");', true],
    ["screen using the wrapper groups", "src/screens/Home.tsx", 'import { api } from "../api/commands";', false],
    ["the wrapper groups themselves", "src/api/commands.ts", 'import { invoke } from "./channel";', false],
    ["the shell add-on wrappers", "src/api/shell.ts", 'import { invoke, listen } from "./channel";', false],
    ["a name that only looks alike", "src/screens/Z.tsx", 'import { x } from "../lib/channelNames";', false],
    ["a .js name, resolved against the file", "src/screens/Home.tsx", 'import { invoke } from "../api/channel.js";', true],
    ["a name through the screen's own folder", "src/screens/sim/A.tsx", 'import { invoke } from "./../../api/channel";', true],
    ["a re-export", "src/lib/relay.ts", 'export { invoke } from "../api/channel";', true],
    ["a side-effect import", "src/lib/boot.ts", "import '../api/channel.ts';", true],
    ["a multi-line import", "src/screens/M.tsx", 'import {\n  invoke,\n  listen,\n} from\n  "../api/channel";', true],
    ["another folder's channel module", "src/lib/X.tsx", 'import { c } from "./channel";', false],
    ["a package of that name", "src/screens/P.tsx", 'import { c } from "channel";', false],
  ])("%s", (_n, path, text, bad) => expectFound(channelImportViolations, path, text, bad));

  it("holds for the page's sources", () => {
    const files = pageSources();
    expect(files.length).toBeGreaterThan(10);
    expect(channelImportViolations(files)).toEqual([]);
  });
});

describe("every import goes down the page's floors", () => {
  it.each([
    ["a component importing in-page logic", "src/components/Dialog.tsx", 'import { f } from "../lib/format";', true],
    ["in-page logic importing a component", "src/lib/x.ts", 'import type { StatusTone } from "../components/basics";', false],
    ["a component importing the command layer", "src/components/useLoad.ts", 'import { formatError } from "../api/errors";', false],
    ["the command layer importing a component", "src/api/commands.ts", 'import { Icon } from "../components/Icon";', true],
    ["one floor's folders importing each other", "src/editor/x.ts", 'import { Dialog } from "../components/Dialog";', true],
    ["a folder importing itself", "src/lib/evidence/a.ts", 'import { b } from "../reports";', false],
    ["a screen importing the entry", "src/screens/Home.tsx", 'import "../main";', true],
    ["the entry importing a screen", "src/main.tsx", 'import { Root } from "./screens/Root";', false],
    ["the entry importing its own files", "src/main.tsx", 'import "./boot";\nimport "./styles.css";', false],
    ["an asset", "src/components/Logo.tsx", 'import logo from "../assets/logo.png";', false],
    ["a dynamic import upward", "src/components/X.tsx", 'const s = await import("../screens/Home");', true],
    ["a package", "src/components/X.tsx", 'import { h } from "preact";', false],
    ["a folder on no floor", "src/helpers/x.ts", 'import { a } from "../api/types";', true],
  ])("%s", (_n, path, text, bad) => expectFound(floorViolations, path, text, bad));

  it("holds for the page's sources", () => {
    expect(floorViolations(pageSources())).toEqual([]);
  });
});

type Check = (files: { path: string; text: string }[]) => string[];

function expectFound(check: Check, path: string, text: string, bad: boolean) {
  expect(check([{ path, text }]).length > 0).toBe(bad);
}

function pageSources(): { path: string; text: string }[] {
  const root = join(__dirname, "..");
  const files: { path: string; text: string }[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.(ts|tsx)$/.test(name) && !/\.test\.ts$/.test(name)) {
        files.push({ path: "src/" + relative(root, full).split("\\").join("/"), text: readFileSync(full, "utf8") });
      }
    }
  };
  walk(root);
  return files;
}
