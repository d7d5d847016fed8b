// The ready stage of a standard task: setup is confirmed and Start begins the
// platform's clock.
import type { ReactNode } from "react";
import { engApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { ErrorLine, Facts, StagePanel, useStep } from "../task/panelParts";
import type { AttemptView, EngView } from "./viewTypes";

export function ReadyPanel({ view, folder, onDone }: { view: EngView; folder: ReactNode; onDone: (v: AttemptView) => void }) {
  const step = useStep(() => engApi.start(view.attempt.id), onDone);
  useStepFocus("eng-ready");
  const a = view.attempt;
  const s = view.scenario;
  const runtime = a.preflightRuntime ? ` on ${a.preflightRuntime.replace(/python/, "Python")}` : "";
  return (
    <StagePanel titleId="eng-ready-title" title="Ready to start" intro={<>Setup confirmed{runtime}.</>}>
      <Facts
        rows={[
          ["Window", `${a.allowedMinutes + (a.extensionMinutes ?? 0)} minutes from when you press Start, for about ${s.targetMinutes} minutes of work`],
          ["You will submit", "Your project as a ZIP, and three short handoff answers"],
          ["Team messages", `Keep this app open. One requirement update arrives about ${s.updateAfterMinutes} minutes in`],
          ["Leaving the app", "The timer keeps running on the server. Reopening never restarts it"],
        ]}
      />
      {folder}
      <p className="muted">
        Your project files stay on your computer. Varnex saves your team messages and handoff drafts as you type, but it
        does not back up code you have not uploaded.
      </p>
      <ErrorLine error={step.error} />
      <button type="button" className="btn lg mt-2" disabled={step.busy} onClick={() => void step.go()}>
        {step.busy ? "Starting…" : "Start the task"}
      </button>
    </StagePanel>
  );
}
