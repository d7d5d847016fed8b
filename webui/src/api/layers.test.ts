import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { channelImportViolations } from "./layers";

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
  ])("%s", (_n, path, text, bad) => {
    expect(channelImportViolations([{ path, text }]).length > 0).toBe(bad);
  });

  it("holds for the page's sources", () => {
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
    expect(files.length).toBeGreaterThan(10);
    expect(channelImportViolations(files)).toEqual([]);
  });
});
