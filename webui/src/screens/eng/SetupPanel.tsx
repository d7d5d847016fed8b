// The setup stage of a standard task: the starter download, the setup check
// the candidate runs and the code it prints, pasted back.
import { useState, type ReactNode } from "react";
import { engApi } from "../../api/commands";
import { StatusPill } from "../../components/basics";
import { useStepFocus } from "../../components/stepFocus";
import { CopyCommand } from "./ProjectFolderBox";
import { ErrorLine, SetupFrame, TitledSection, useStep } from "../task/panelParts";
import type { AttemptView, EngView } from "./viewTypes";

const ENV_PILL: Record<string, [string, "success" | "attention"]> = {
  validated: ["Confirmed", "success"],
  unsupported: ["Not supported", "attention"],
};

export function SetupPanel({
  view,
  os,
  folder,
  onDone,
}: {
  view: EngView;
  os: "windows" | "unix";
  folder: ReactNode;
  onDone: (v: AttemptView) => void;
}) {
  const [code, setCode] = useState("");
  const step = useStep(() => engApi.confirmSetup(view.attempt.id, code), onDone);
  useStepFocus("eng-setup");
  const s = view.scenario;
  const submit = () => {
    if (code.trim() !== "" && !step.busy) void step.go();
  };
  return (
    <SetupFrame
      titleId="eng-setup-title"
      steps={
        <>
          <li>
            <h3 className="section-label">Download the starter project</h3>
            {folder}
          </li>
          <li>
            <h3 className="section-label">Open the folder in your editor and run the setup check</h3>
            <p>Open the project folder (the one containing preflight.py) in your editor, open a terminal there and run:</p>
            <CopyCommand label="Setup check command" text={s.setupCommands?.[os] ?? ""} />
            {(s.prerequisites ?? []).map((p, i) => (
              <p key={i} className="muted">
                {p}
              </p>
            ))}
            <p className="muted">
              Some public tests fail at this point. That is the incident you will fix, not a setup problem. This app does
              not run the check for you.
            </p>
          </li>
          <li>
            <h3 className="section-label">Paste the setup result</h3>
            <p>Copy the last line the check prints, which starts with Setup code:.</p>
            <form
              className="row"
              onSubmit={(e) => {
                e.preventDefault();
                submit();
              }}
            >
              <input
                className="input mono"
                placeholder="Setup code: …"
                aria-label="Setup result"
                spellCheck={false}
                autoComplete="off"
                value={code}
                aria-invalid={step.error ? true : undefined}
                onChange={(e) => setCode(e.target.value)}
              />
              <button type="submit" className="btn" disabled={code.trim() === "" || step.busy}>
                {step.busy ? "Checking…" : "Confirm setup"}
              </button>
            </form>
            <ErrorLine error={step.error} />
            <details className="eng-details" open={step.error ? true : undefined}>
              <summary>Troubleshooting</summary>
              <ul>
                <li>
                  Windows: if you see “python is not recognized”, try py preflight.py. If that also fails, install Python
                  3.12 from the Python website with “Add python.exe to PATH” ticked, then open a new terminal.
                </li>
                <li>“command not found: python” (macOS or Linux): use python3 preflight.py.</li>
                <li>“not supported for this task”: install Python 3.11, 3.12 or 3.13 and run the check again.</li>
                <li>
                  “public tests could not be collected”: the terminal is in the wrong folder. Open the project folder that
                  contains preflight.py and run it there.
                </li>
                <li>You can paste the whole line or just the code. Trying again never creates a new attempt.</li>
              </ul>
              <p>Setup problems are never held against you.</p>
            </details>
          </li>
        </>
      }
    >
      {s.supportedEnvironments?.length ? (
        <TitledSection title="Supported setups">
          <ul>
            {s.supportedEnvironments.map((env) => {
              const [label, tone] = ENV_PILL[env.status] ?? ["Should work", "neutral" as const];
              return (
                <li key={env.label}>
                  <span className="strong">{env.label}</span> <StatusPill tone={tone}>{label}</StatusPill>{" "}
                  <span className="muted">{env.note}</span>
                </li>
              );
            })}
          </ul>
        </TitledSection>
      ) : null}
    </SetupFrame>
  );
}
