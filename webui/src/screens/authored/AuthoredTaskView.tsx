// The authored engineering task view: consent, setup on this computer, ready,
// the workbench while the timer runs, and the receipt, all on the platform's
// state and clock.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { authoredApi } from "../../api/commands";
import { useStepFocus } from "../../components/stepFocus";
import { TaskHeader } from "../../components/TaskHeader";
import { authoredTaskStage, isSealedUnsent, type AuthoredStage, type FrozenLike } from "../../lib/authoredTask";
import { useLatestLoad } from "../../components/useLatestLoad";
import { isAuthRequired } from "../../api/errors";
import { ClosedTaskPanel } from "../task/panelParts";
import { RefreshCallout, TaskOpening } from "../task/taskPage";
import { roleLine } from "../task/taskText";
import type { TaskViewProps } from "../task/taskViewProps";
import { useOffsetView, useStageClock, useTaskShell } from "../task/useTaskView";
import { AuthoredFolderBox } from "./AuthoredFolderBox";
import { AuthoredReceiptPanel, AuthoredReportPanel, OfflineReceipt, SealedState } from "./AuthoredReceipt";
import { ConsentStage } from "./ConsentStage";
import { ReadyStage } from "./ReadyStage";
import { SetupStage } from "./SetupStage";
import type { AuthoredLocalView, AuthoredView } from "./types";
import { Workbench, type WorkbenchEnding, type WorkbenchPlace } from "./workbench/Workbench";
import "../eng/eng.css";
import "./authored.css";

const STEP: Partial<Record<AuthoredStage, number>> = { consent: 0, setup: 1, ready: 2, submitted: 4 };
const RELOAD_MS: Partial<Record<AuthoredStage, number>> = { working: 30_000, submitted: 60_000 };
const serverNowOf = (v: AuthoredView) => v.serverNow;

export function AuthoredTaskView({ attemptId, onBack, onSignInExpired, onTimer, resume }: TaskViewProps) {
  // The view, the local state and the sealed copy each keep only their latest
  // answer; a step's answer is the newest view.
  const {
    shown,
    take,
    data: view,
    offset,
  } = useOffsetView(async () => (await authoredApi.view(attemptId)) as AuthoredView, serverNowOf, [attemptId]);
  const localRead = useLatestLoad(async () => (await authoredApi.local(attemptId)) as AuthoredLocalView, [attemptId]);
  // Only the offline receipt and the sealed state read the sealed copy; without it they are not offered.
  const frozenRead = useLatestLoad(async () => ((await authoredApi.frozen(attemptId)) as FrozenLike | null) ?? null, [attemptId]);
  const { load: loadView } = shown;
  const { load: loadLocal, put: setLocal } = localRead;
  const { load: loadFrozen, put: setFrozen } = frozenRead;
  const local = localRead.value;
  const frozen = frozenRead.value;
  const signedOut = isAuthRequired(shown.cause) || isAuthRequired(localRead.cause);
  const error = signedOut ? null : (shown.error ?? localRead.error);
  // The sign-in screen replaces the workbench: its edits go to disk first, and
  // after signing in the task opens again with its files as they were.
  const keepWorkbench = useRef<WorkbenchEnding | null>(null);
  const expired = useCallback(() => {
    const back = (place?: WorkbenchPlace) => onSignInExpired({ kind: "task", attemptId, taskKind: "authored", ...place });
    const workbench = keepWorkbench.current;
    if (!workbench) return back();
    workbench.keep().then(back, () => back());
  }, [attemptId, onSignInExpired]);
  const shell = useTaskShell({ onSignInExpired: expired, onTimer }, signedOut, shown.cause, localRead.cause);

  const loadAll = useCallback(() => {
    void loadView();
    void loadLocal();
    void loadFrozen();
  }, [loadView, loadLocal, loadFrozen]);

  const stage = view ? authoredTaskStage(view.attempt.status, view.attempt.consentedAt) : null;
  useStepFocus(stage === "submitted" ? "authored-receipt" : null);
  const { now, setNow } = useStageClock(stage, RELOAD_MS, loadView, shell);
  // The clock starts again from each answer's arrival.
  useEffect(() => {
    setNow(Date.now());
  }, [shown.value, setNow]);
  useEffect(() => {
    if (stage === "submitted") void loadFrozen();
  }, [stage, loadFrozen]);

  // The platform ends the task under the workbench (withdrawn, expired,
  // submitted elsewhere): the workbench stays, with the last view it had,
  // until it has written its edits and the candidate let go of the rest.
  const lastWorking = useRef<AuthoredView | null>(null);
  if (stage === "working") lastWorking.current = view;
  const settling = stage && stage !== "working" ? lastWorking.current : null;
  const asked = useRef<AuthoredView | null>(null);
  const [, released] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const workbench = keepWorkbench.current;
    if (!settling || asked.current === settling || !workbench) return;
    asked.current = settling;
    void workbench.end().then((go) => {
      if (!go || lastWorking.current !== settling) return;
      lastWorking.current = null;
      released();
    });
  }, [settling]);

  if (!view || !stage) {
    return (
      <TaskOpening
        error={error}
        onBack={onBack}
        onRetry={loadAll}
        instead={error && frozen?.state === "accepted" ? <OfflineReceipt frozen={frozen} error={error} onRetry={loadAll} /> : null}
      >
        {isSealedUnsent(frozen) ? (
          <SealedState
            attemptId={attemptId}
            frozen={frozen}
            onFrozen={(f) => {
              setFrozen(f);
              if (f.state === "accepted") void loadView();
            }}
          />
        ) : null}
      </TaskOpening>
    );
  }

  if (stage === "working" || settling) {
    return (
      <Workbench
        view={settling ?? view}
        local={local}
        serverNowMs={now + offset}
        refreshError={error}
        onBack={onBack}
        onRefresh={() => void loadView()}
        onReloadLocal={() => void loadLocal()}
        resume={resume}
        keepRef={keepWorkbench}
      />
    );
  }

  const folderReady = local?.folderState === "ready";
  const folder = <AuthoredFolderBox attemptId={attemptId} local={local} onLocal={setLocal} />;
  return (
    <div className="page eng-task">
      <TaskHeader
        title={view.task.title}
        role={roleLine(view.role, " · ")}
        summary={stage === "submitted" ? undefined : view.task.summary}
        step={STEP[stage]}
        onBack={onBack}
      />
      <RefreshCallout error={error} onRetry={loadAll}>
        <p>What you see is the last state Varnex sent.</p>
      </RefreshCallout>
      {stage === "withdrawn" || stage === "expired" ? <ClosedTaskPanel withdrawn={stage === "withdrawn"} /> : null}
      {stage === "consent" ? <ConsentStage view={view} onDone={take} /> : null}
      {stage === "setup" ? <SetupStage view={view} folder={folder} folderReady={folderReady} onDone={take} /> : null}
      {stage === "ready" ? <ReadyStage view={view} folder={folder} folderReady={folderReady} onDone={take} /> : null}
      {stage === "submitted" ? (
        <>
          <AuthoredReceiptPanel view={view} frozen={frozen} />
          {view.evaluation === "released" ? <AuthoredReportPanel attemptId={attemptId} evaluation={view.evaluation} /> : null}
        </>
      ) : null}
    </div>
  );
}
