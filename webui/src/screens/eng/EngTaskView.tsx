// The standard engineering task view: consent, setup, start, work and the
// submitted stage, all on the platform's state and clock.
import { useCallback, useEffect, useRef, useState } from "react";
import { engApi } from "../../api/commands";
import { Skeleton } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { useStepFocus } from "../../components/stepFocus";
import { TaskHeader } from "../../components/TaskHeader";
import { standardTaskStage, serverOffset, timeLeftLabel, windowNotice, type StandardStage } from "../../lib/engTask";
import { useLatestLoad } from "../../components/useLatestLoad";
import { isAuthRequired } from "../../lib/errors";
import { EngReceiptPanel, EngReportPanel, receiptOf } from "./ReceiptReport";
import { ProjectFolderBox } from "./ProjectFolderBox";
import { ClosedTaskPanel } from "../task/panelParts";
import { ConsentPanel } from "./ConsentPanel";
import { SetupPanel } from "./SetupPanel";
import { ReadyPanel } from "./ReadyPanel";
import { WorkingPanel } from "./WorkingPanel";
import type { TaskViewProps } from "../task/taskViewProps";
import type { AttemptView, EngLocalState } from "./viewTypes";
import "./eng.css";

const STEP: Partial<Record<StandardStage, number>> = { consent: 0, setup: 1, ready: 2, working: 3, submitted: 4 };
const RELOAD_MS: Partial<Record<StandardStage, number>> = { working: 20_000, submitted: 60_000 };

interface Shown {
  data: AttemptView;
  offset: number;
}

export function EngTaskView({ attemptId, onBack, onSignInExpired, onTimer }: TaskViewProps) {
  const [now, setNow] = useState(() => Date.now());
  // Whether the report panel's last answer was a released report: the
  // receipt's steps follow it.
  const [reportReleased, setReportReleased] = useState(false);
  const callbacks = useRef({ onSignInExpired, onTimer });
  callbacks.current = { onSignInExpired, onTimer };

  // The offset to the platform's clock is taken when each answer arrives.
  const withOffset = (next: AttemptView): Shown => ({ data: next, offset: serverOffset(next.view?.serverNow, Date.now()) });
  const shown = useLatestLoad(async () => withOffset((await engApi.openAttempt(attemptId)) as AttemptView), [attemptId]);
  const { load, put } = shown;
  // A step's answer is the newest view: a reload still under way is dropped.
  const take = useCallback((next: AttemptView) => put(withOffset(next)), [put]);
  const data = shown.value?.data ?? null;
  const offset = shown.value?.offset ?? 0;
  const signedOut = isAuthRequired(shown.cause);
  const loadError = !data && !signedOut ? shown.error : null;
  const refreshError = data && !signedOut ? shown.error : null;

  useEffect(() => {
    if (signedOut) callbacks.current.onSignInExpired();
  }, [signedOut, shown.cause]);
  useEffect(() => () => callbacks.current.onTimer(false), []);

  const stage = data ? standardTaskStage(data.view.attempt.status, data.view.attempt.consentedAt) : null;
  // The stages without a panel of their own: work starts at the task's title, the receipt at its heading.
  useStepFocus(stage === "working" ? "eng-working" : stage === "submitted" ? "eng-receipt" : null);

  useEffect(() => {
    callbacks.current.onTimer(stage === "working");
    const every = stage ? RELOAD_MS[stage] : undefined;
    if (!every) return;
    const reload = setInterval(() => void load(), every);
    const tick = stage === "working" ? setInterval(() => setNow(Date.now()), 1000) : null;
    return () => {
      clearInterval(reload);
      if (tick) clearInterval(tick);
    };
  }, [stage, load]);

  if (!data || !stage) {
    return (
      <div className="page eng-task">
        <button type="button" className="btn quiet sm" onClick={onBack}>
          <Icon name="arrow-left" />
          Engineering tasks
        </button>
        {loadError ? (
          <div className="eng-state mt-3" role="alert">
            <h1 className="strong">This task could not be opened</h1>
            <p>{loadError}</p>
            <button type="button" className="btn" onClick={() => void load()}>
              Try again
            </button>
          </div>
        ) : (
          <div className="eng-rows mt-3" role="status" aria-label="Loading task">
            <Skeleton width="50%" height={28} />
            <Skeleton width="80%" height={14} />
            <Skeleton width="70%" height={14} />
          </div>
        )}
      </div>
    );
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
        role={v.role.organizationName ? `${v.role.title} · ${v.role.organizationName}` : v.role.title}
        summary={stage === "working" || stage === "submitted" ? undefined : v.scenario.summary}
        step={STEP[stage]}
        onBack={onBack}
        timer={timer ? <span className={`eng-timer eng-timer-${timer.tone}`} role="timer">{timer.label}</span> : undefined}
      />
      {refreshError ? (
        <div className="error eng-callout" role="alert">
          <p className="strong">Varnex could not refresh this task</p>
          <p>{refreshError}</p>
          <button type="button" className="btn sm ghost" onClick={() => void load()}>
            Try again
          </button>
        </div>
      ) : null}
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
