import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import config from "../../vite.config";
import { type Alias, type Context, channelImportViolations, floorViolations, isPageModule, pageAliases } from "./layers";

// A tree's other files, for the patterns of globs and templates, and an
// alias of the build to the command layer's folder.
const NEIGHBOURS = ["src/api/channel.ts", "src/api/commands.ts", "src/api/errors.ts", "src/screens/Home.tsx",
  "src/lib/format.ts"];
const ALIASES: Alias[] = [{ find: "@api", replacement: "src/api" }, { find: /^#lib\/(.*)$/, replacement: "src/lib/$1" },
  { find: /^react$/, replacement: "preact/compat" }];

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
    // What the bundler follows beyond a written name.
    ["a glob over the command layer", "src/screens/G.tsx", 'const all = import.meta.glob("../api/*.ts");', true],
    ["a glob of patterns", "src/screens/G.tsx", 'const all = import.meta.glob(["../lib/*.ts", "../api/chan*"]);', true],
    ["a glob that leaves the channel out", "src/screens/G.tsx", 'const all = import.meta.glob("../api/err*.ts");', false],
    ["a dynamic import of a template", "src/screens/T.tsx", "const m = await import(`../api/${name}.ts`);", true],
    ["a template of one piece", "src/screens/T.tsx", "const m = await import(`../api/channel`);", true],
    ["a dynamic import of a name not written out", "src/screens/T.tsx", "const m = await import(name);", true],
    ["a bridge in a script module", "src/lib/bridge.mjs", 'export { invoke } from "../api/channel.ts";', true],
    ["a bridge in a script module that imports", "src/lib/bridge.mjs", 'import { invoke } from "../api/channel";\nexport const call = invoke;', true],
    ["a bare name through the build's alias", "src/screens/A.tsx", 'import { invoke } from "@api/channel";', true],
    ["a bare name through a pattern alias", "src/screens/A.tsx", 'import { f } from "#lib/../api/channel";', true],
    ["an aliased package", "src/screens/A.tsx", 'import { useState } from "react";', false],
    ["a worker's address", "src/screens/W.tsx", 'new Worker(new URL("../api/channel.ts", import.meta.url));', true],
    // The wrappers call the channel and hand on only their own functions.
    ["the wrapper handing on the channel's export", "src/api/commands.ts", 'export { invoke } from "./channel";', true],
    ["the wrapper handing on all of the channel", "src/api/shell.ts", 'export * from "./channel";', true],
    ["the wrapper handing on what it imported", "src/api/shell.ts", 'import { listen } from "./channel";\nexport { listen };', true],
    ["the wrapper handing it on under a new name", "src/api/shell.ts", 'import { listen } from "./channel";\nexport const on = listen;', true],
    ["the wrapper handing it on as its default", "src/api/commands.ts", 'import { invoke } from "./channel";\nexport default invoke;', true],
    ["the wrapper handing on a type", "src/api/shell.ts", 'import { type EventMessage } from "./channel";\nexport type { EventMessage };', false],
    ["the wrapper's own function", "src/api/shell.ts", 'import { listen } from "./channel";\nexport function on(e: string) {\n  return listen(e, () => {});\n}', false],
  ])("%s", (_n, path, text, bad) => expectFound(channelImportViolations, path, text, bad));

  it("holds for the page's sources", () => {
    const files = pageSources();
    // Script modules are read as well: a bridge there is a module like any other.
    expect(files.some((f) => f.path === "src/api/channel.ts")).toBe(true);
    expect(files.some((f) => f.path === "src/api/reply-shape.mjs")).toBe(true);
    expect(channelImportViolations(files, pageContext())).toEqual([]);
  });

  it("reads the build's own aliases", () => {
    // The page's build resolves react-dom/client to a page file: the check
    // sees it as that file.
    const alias = pageAliases(config.resolve?.alias as Alias[], join(__dirname, "..", ".."));
    const found = floorViolations([{ path: "src/api/x.ts", text: 'import { createRoot } from "react-dom/client";' }],
      { aliases: alias, files: [] });
    expect(found).toEqual(["src/api/x.ts imports src/preactRoot, which is not below it"]);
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
    ["a glob upward", "src/components/G.tsx", 'const s = import.meta.glob("../screens/*.tsx");', true],
    ["a glob downward", "src/screens/G.tsx", 'const s = import.meta.glob("../lib/*.ts");', false],
    ["a template upward", "src/lib/T.ts", "const s = await import(`../screens/${name}.tsx`);", true],
    ["a script module upward", "src/api/bridge.mjs", 'import { Home } from "../screens/Home.tsx";', true],
    ["an alias upward", "src/lib/A.ts", 'import { f } from "#lib/../screens/Home";', true],
    ["an alias downward", "src/lib/A.ts", 'import { invoke } from "@api/commands";', false],
  ])("%s", (_n, path, text, bad) => expectFound(floorViolations, path, text, bad));

  it("holds for the page's sources", () => {
    expect(floorViolations(pageSources(), pageContext())).toEqual([]);
  });
});

type Check = (files: { path: string; text: string }[], context: Context) => string[];

function expectFound(check: Check, path: string, text: string, bad: boolean) {
  const found = check([{ path, text }], { files: [...NEIGHBOURS, path], aliases: ALIASES });
  expect(found.length > 0, found.join("; ")).toBe(bad);
}

function pageContext(): Context {
  return { aliases: pageAliases(config.resolve?.alias as Alias[], join(__dirname, "..", "..")) };
}

function pageSources(): { path: string; text: string }[] {
  const root = join(__dirname, "..");
  const files: { path: string; text: string }[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (isPageModule(name)) {
        files.push({ path: "src/" + relative(root, full).split("\\").join("/"), text: readFileSync(full, "utf8") });
      }
    }
  };
  walk(root);
  return files;
}
