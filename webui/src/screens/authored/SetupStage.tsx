// Setup on this computer: the project folder, the computer check, the
// editor and setup commands, and the test environment check on the runner.
import { useEffect, useEffectEvent, useRef, useState, type ReactNode } from "react";
import { authoredApi } from "../../api/commands";
import { Skeleton, StatusPill, type StatusTone } from "../../components/basics";
import { useStepFocus } from "../../components/stepFocus";
import {
  ENV_RUN_PILL,
  environmentRunState,
  finishSetup,
  preflightSummary,
  setupBlockers,
  type EnvironmentCheckReport,
  type PublicRun,
} from "../../lib/authoredTask";
import { formatClock } from "../../lib/format";
import { CopyCommand } from "../eng/ProjectFolderBox";
import { ErrorLine, SetupFrame, useStep } from "../task/panelParts";
import { RunPanel } from "./RunPanel";
import type { AuthoredView, FolderStageProps } from "./types";

const CHECK_PILL: Record<string, [string, StatusTone]> = {
  pass: ["Pass", "success"],
  warn: ["Warning", "attention"],
  fail: ["Fail", "error"],
};

export const testCommandOf = (view: AuthoredView) =>
  view.task.environment.publicTestCommand || view.task.environment.testCommand;

function Step({ title, pill, children }: { title: string; pill?: [string, StatusTone] | null; children: ReactNode }) {
  return (
    <li>
      <div className="row">
        <h3 className="section-label">{title}</h3>
        {pill ? <StatusPill tone={pill[1]}>{pill[0]}</StatusPill> : null}
      </div>
      {children}
    </li>
  );
}

export function EnvironmentCheck({
  view,
  report,
  onReport,
}: {
  view: AuthoredView;
  report: EnvironmentCheckReport | null;
  onReport: (r: EnvironmentCheckReport) => void;
}) {
  const started = useRef(false);
  const env = view.task.environment;
  const { busy, error, go: check } = useStep(
    () => authoredApi.preflight(view.attempt.id, env.runtime, env.label, testCommandOf(view)),
    onReport,
  );
  // Runs once, when the step first shows.
  const checkOnShow = useEffectEvent(() => void check());
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    checkOnShow();
  }, []);

  return (
    <div className="authored-check">
      <div className="row">
        <button type="button" className="btn ghost" disabled={busy} onClick={() => void check()}>
          {busy ? "Checking…" : report ? "Check again" : "Check this computer"}
        </button>
        {report ? <span>{preflightSummary(report, formatClock)}</span> : null}
      </div>
      <ErrorLine error={error} />
      {!report && busy ? (
        <div className="eng-rows mt-2" role="status" aria-label="Checking this computer">
          <Skeleton width="60%" height={12} />
          <Skeleton width="50%" height={12} />
        </div>
      ) : null}
      {report ? (
        <ul className="authored-checks">
          {report.checks.map((c) => {
            const [label, tone] = CHECK_PILL[c.status] ?? [c.status, "muted" as StatusTone];
            return (
              <li key={c.id}>
                <StatusPill tone={tone}>{label}</StatusPill>{" "}
                <span className="strong">{c.label}.</span> {c.detail}
                {c.fix ? <p className="muted">{c.fix}</p> : null}
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}

export function SetupStage({
  view,
  folder,
  folderReady,
  onDone,
}: FolderStageProps) {
  const latest = view.publicRuns.latest as PublicRun | null | undefined;
  const [envRun, setEnvRun] = useState<PublicRun | null>(latest?.purpose === "environment_check" ? latest : null);
  const [report, setReport] = useState<EnvironmentCheckReport | null>(null);
  const run = useStep<PublicRun>(() => authoredApi.runTests(view.attempt.id, "environment_check"), setEnvRun);
  const finish = finishSetup(envRun);
  const step = useStep(() => authoredApi.action(view.attempt.id, "environment_ready", finish.continueWithoutCheck), onDone);
  useStepFocus("authored-setup");
  const env = view.task.environment;
  const blockers = setupBlockers({ folderReady, report, envRun });
  const runState = environmentRunState(envRun);

  return (
    <SetupFrame
      titleId="authored-setup-title"
      steps={
        <>
          <Step title="Create the project folder" pill={folderReady ? ["Created", "success"] : null}>
            {folder}
          </Step>
          <Step title="Check this computer" pill={report ? (report.ready ? ["Ready", "success"] : ["Needs a fix", "error"]) : null}>
            <p>
              Confirms {env.label} and its test runner, that the project folder can be written, free disk space, and the
              connection to Varnex. Nothing here is sent to Varnex.
            </p>
            <EnvironmentCheck view={view} report={report} onReport={setReport} />
          </Step>
          <Step title="Open it in your editor and install what it needs">
            {view.task.setupInstructions ? <p className="eng-pre">{view.task.setupInstructions}</p> : null}
            {env.setupCommands.map((c, i) => (
              <CopyCommand key={i} label="Setup command" text={c} />
            ))}
            <p>Run the public tests locally whenever you like:</p>
            <CopyCommand label="Test command" text={testCommandOf(view)} />
          </Step>
          <Step title="Check the test environment" pill={runState ? ENV_RUN_PILL[runState] : null}>
            <p>
              Runs the public tests against the untouched starter on Varnex’s test runner. Some tests are expected to fail
              before you start; this only confirms the tests can run.
            </p>
            <button type="button" className="btn ghost" disabled={run.busy} onClick={() => void run.go()}>
              {run.busy ? "Checking…" : envRun ? "Check again" : "Run environment check"}
            </button>
            <ErrorLine error={run.error} />
            {envRun ? <RunPanel run={envRun} /> : null}
          </Step>
        </>
      }
    >
      <div className="authored-commit">
        <p>{blockers.length ? `Before you finish: ${blockers.join(" ")}` : "Setup is complete. Finishing it does not start the timer."}</p>
        <ErrorLine error={step.error} className="error" />
        <button type="button" className="btn" disabled={blockers.length > 0 || step.busy} onClick={() => void step.go()}>
          {step.busy ? "Saving…" : finish.label}
        </button>
      </div>
    </SetupFrame>
  );
}
