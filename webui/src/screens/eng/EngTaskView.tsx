// The standard engineering task view: consent, setup, start, work and the
// submitted stage, all on the platform's state and clock.
import { useState } from "react";
import { engApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { TaskHeader } from "../../components/TaskHeader";
import { standardTaskStage, timeLeftLabel, windowNotice, type StandardStage } from "../../lib/engTask";
import { isAuthRequired } from "../../api/errors";
import { EngReceiptPanel, EngReportPanel, receiptOf } from "./ReceiptReport";
import { ProjectFolderBox } from "./ProjectFolderBox";
import { ClosedTaskPanel } from "../task/panelParts";
import { RefreshCallout, TaskOpening } from "../task/taskPage";
import { roleLine } from "../task/taskText";
import { useOffsetView, useStageClock, useTaskShell } from "../task/useTaskView";
import { ConsentPanel } from "./ConsentPanel";
import { SetupPanel } from "./SetupPanel";
import { ReadyPanel } from "./ReadyPanel";
import { WorkingPanel } from "./WorkingPanel";
import type { TaskViewProps } from "../task/taskViewProps";
import type { AttemptView, EngLocalState } from "./viewTypes";
import "./eng.css";

const STEP: Partial<Record<StandardStage, number>> = { consent: 0, setup: 1, ready: 2, working: 3, submitted: 4 };
const RELOAD_MS: Partial<Record<StandardStage, number>> = { working: 20_000, submitted: 60_000 };
const serverNowOf = (a: AttemptView) => a.view?.serverNow;

export function EngTaskView({ attemptId, onBack, onSignInExpired, onTimer }: TaskViewProps) {
  // Whether the report panel's last answer was a released report: the
  // receipt's steps follow it.
  const [reportReleased, setReportReleased] = useState(false);
  const { shown, take, data, offset } = useOffsetView(
    async () => (await engApi.openAttempt(attemptId)) as AttemptView,
    serverNowOf,
    [attemptId],
  );
  const { load, put } = shown;
  const signedOut = isAuthRequired(shown.cause);
  const loadError = !data && !signedOut ? shown.error : null;
  const refreshError = data && !signedOut ? shown.error : null;
  const shell = useTaskShell({ onSignInExpired, onTimer }, signedOut, shown.cause);

  const stage = data ? standardTaskStage(data.view.attempt.status, data.view.attempt.consentedAt) : null;
  // The stages without a panel of their own: work starts at the task's title, the receipt at its heading.
  useStepFocus(stage === "working" ? "eng-working" : stage === "submitted" ? "eng-receipt" : null);
  const { now } = useStageClock(stage, RELOAD_MS, load, shell);

  if (!data || !stage) {
    return <TaskOpening error={loadError} onBack={onBack} onRetry={() => void load()} />;
  }

  const v = data.view;
  const timer = stage === "working" ? timeLeftLabel(v.attempt.dueAt, now + offset) : null;
  const notice = stage === "working" ? windowNotice(v.attempt.window, v.scenario.submissionGraceMinutes) : null;
  const setLocal = (local: EngLocalState) => put((s) => ({ ...s!, data: { ...s!.data, local } }));
  const folder = (
    <ProjectFolderBox attemptId={attemptId} local={data.local} plannedDir={data.plannedProjectDir} onLocal={setLocal} />
  );
  const os = data.os === "windows" ? "windows" : "unix";

  return (
    <div className="page eng-task">
      <TaskHeader
        title={v.scenario.title}
        role={roleLine(v.role, " · ")}
        summary={stage === "working" || stage === "submitted" ? undefined : v.scenario.summary}
        step={STEP[stage]}
        onBack={onBack}
        timer={timer ? <span className={`eng-timer eng-timer-${timer.tone}`} role="timer">{timer.label}</span> : undefined}
      />
      <RefreshCallout error={refreshError} onRetry={() => void load()} />
      {notice ? (
        <div className="notice eng-callout" role="status">
          <p>{notice}</p>
        </div>
      ) : null}
      {stage === "withdrawn" || stage === "expired" ? <ClosedTaskPanel withdrawn={stage === "withdrawn"} /> : null}
      {stage === "consent" ? <ConsentPanel view={v} onDone={take} /> : null}
      {stage === "setup" ? <SetupPanel view={v} os={os} folder={folder} onDone={take} /> : null}
      {stage === "ready" ? <ReadyPanel view={v} folder={folder} onDone={take} /> : null}
      {stage === "working" ? (
        <WorkingPanel data={data} os={os} folder={folder} onReload={load} onSignInExpired={onSignInExpired} />
      ) : null}
      {stage === "submitted" ? (
        <>
          <EngReceiptPanel data={data} reportReleased={reportReleased} />
          <EngReportPanel attemptId={attemptId} processing={receiptOf(data)?.processing ?? ""} onReleased={setReportReleased} />
        </>
      ) : null}
    </div>
  );
}
