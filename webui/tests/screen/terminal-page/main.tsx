// The workbench terminal alone, over the page's own command groups, so the
// screen tests can type into it without a workbench around it.
import { createRoot } from "react-dom/client";
import "../../../src/styles.css";
import { authoredApi, simFilesApi } from "../../../src/api/commands";
import { runStatusText } from "../../../src/lib/publicRuns";
import type { PublicRun } from "../../../src/lib/authoredTask";
import type { TerminalResult } from "../../../src/screens/authored/types";
import { TerminalPanel } from "../../../src/screens/authored/terminal/TerminalPanel";

const q = new URLSearchParams(location.search);
const env = q.get("env") === "none" ? null : q.get("env") === "node" ? "node-stdlib" : "python-stdlib";

const tests = {
  busy: false,
  refusal: () => null,
  run: async () => {
    const r = (await authoredApi.runTests("att-1", "workspace")) as PublicRun;
    return { status: r.status, output: r.output ?? "", statusText: runStatusText(r) };
  },
};

createRoot(document.getElementById("root")!).render(
  <div style={{ height: "480px", display: "flex" }}>
    <TerminalPanel
      attemptId="att-1"
      testCommand="python -m unittest discover -s tests"
      environment={env}
      tests={tests}
      dirtyCount={Number(q.get("dirty") ?? 0)}
      onSaveAll={() => document.body.setAttribute("data-saved", "yes")}
      terminal={async (id, input) => (await authoredApi.terminal(id, input)) as TerminalResult}
      record={(id, event) => simFilesApi.record(id, event)}
    />
  </div>,
);
