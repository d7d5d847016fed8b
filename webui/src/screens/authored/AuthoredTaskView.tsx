// The authored engineering task view: consent, setup on this computer, ready,
// the workbench while the timer runs, and the receipt, all on the platform's
// state and clock.
import { useCallback, useEffect, useRef, useState } from "react";
import { authoredApi } from "../../api/commands";
import { Skeleton } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { useStepFocus } from "../../components/stepFocus";
import { TaskHeader } from "../../components/TaskHeader";
import { authoredTaskStage, isSealedUnsent, type AuthoredStage, type FrozenLike } from "../../lib/authoredTask";
import { serverOffset } from "../../lib/engTask";
import { useLatestLoad } from "../../components/useLatestLoad";
import { isAuthRequired } from "../../lib/errors";
import { ClosedTaskPanel } from "../task/panelParts";
import type { TaskViewProps } from "../task/taskViewProps";
import { AuthoredFolderBox } from "./AuthoredFolderBox";
import { AuthoredReceiptPanel, AuthoredReportPanel, OfflineReceipt, SealedState } from "./AuthoredReceipt";
import { ConsentStage } from "./ConsentStage";
import { ReadyStage } from "./ReadyStage";
import { SetupStage } from "./SetupStage";
import type { AuthoredLocalView, AuthoredView } from "./types";
import { Workbench } from "./workbench/Workbench";
import "../eng/eng.css";
import "./authored.css";

const STEP: Partial<Record<AuthoredStage, number>> = { consent: 0, setup: 1, ready: 2, submitted: 4 };
const RELOAD_MS: Partial<Record<AuthoredStage, number>> = { working: 30_000, submitted: 60_000 };

interface Shown {
  view: AuthoredView;
  offset: number;
}

export function AuthoredTaskView({ attemptId, onBack, onSignInExpired, onTimer }: TaskViewProps) {
  const [now, setNow] = useState(() => Date.now());
  const callbacks = useRef({ onSignInExpired, onTimer });
  callbacks.current = { onSignInExpired, onTimer };

  // The view, the local state and the sealed copy each keep only their latest
  // answer; a step's answer is the newest view.
  const withOffset = (next: AuthoredView): Shown => ({ view: next, offset: serverOffset(next.serverNow, Date.now()) });
  const shown = useLatestLoad(async () => withOffset((await authoredApi.view(attemptId)) as AuthoredView), [attemptId]);
  const localRead = useLatestLoad(async () => (await authoredApi.local(attemptId)) as AuthoredLocalView, [attemptId]);
  // Only the offline receipt and the sealed state read the sealed copy; without it they are not offered.
  const frozenRead = useLatestLoad(async () => ((await authoredApi.frozen(attemptId)) as FrozenLike | null) ?? null, [attemptId]);
  const { load: loadView, put: putView } = shown;
  const { load: loadLocal, put: setLocal } = localRead;
  const { load: loadFrozen, put: setFrozen } = frozenRead;
  const take = useCallback((next: AuthoredView) => putView(withOffset(next)), [putView]);
  const view = shown.value?.view ?? null;
  const offset = shown.value?.offset ?? 0;
  const local = localRead.value;
  const frozen = frozenRead.value;
  const signedOut = isAuthRequired(shown.cause) || isAuthRequired(localRead.cause);
  const error = signedOut ? null : (shown.error ?? localRead.error);

  useEffect(() => {
    if (signedOut) callbacks.current.onSignInExpired();
  }, [signedOut, shown.cause, localRead.cause]);
  useEffect(() => {
    setNow(Date.now());
  }, [shown.value]);
  useEffect(() => () => callbacks.current.onTimer(false), []);

  const loadAll = useCallback(() => {
    void loadView();
    void loadLocal();
    void loadFrozen();
  }, [loadView, loadLocal, loadFrozen]);

  const stage = view ? authoredTaskStage(view.attempt.status, view.attempt.consentedAt) : null;
  useStepFocus(stage === "submitted" ? "authored-receipt" : null);

  useEffect(() => {
    callbacks.current.onTimer(stage === "working");
    if (stage === "submitted") void loadFrozen();
    const every = stage ? RELOAD_MS[stage] : undefined;
    if (!every) return;
    const reload = setInterval(() => void loadView(), every);
    const tick = stage === "working" ? setInterval(() => setNow(Date.now()), 1000) : null;
    return () => {
      clearInterval(reload);
      if (tick) clearInterval(tick);
    };
  }, [stage, loadView, loadFrozen]);

  if (!view || !stage) {
    return (
      <div className="page eng-task">
        <button type="button" className="btn quiet sm" onClick={onBack}>
          <Icon name="arrow-left" />
          Engineering tasks
        </button>
        {error && frozen?.state === "accepted" ? (
          <OfflineReceipt frozen={frozen} error={error} onRetry={loadAll} />
        ) : error ? (
          <>
            <div className="eng-state mt-3" role="alert">
              <h1 className="strong">This task could not be opened</h1>
              <p>{error}</p>
              <button type="button" className="btn" onClick={loadAll}>
                Try again
              </button>
            </div>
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
          </>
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

  if (stage === "working") {
    return (
      <Workbench
        view={view}
        local={local}
        serverNowMs={now + offset}
        refreshError={error}
        onBack={onBack}
        onRefresh={() => void loadView()}
        onReloadLocal={() => void loadLocal()}
      />
    );
  }

  const folderReady = local?.folderState === "ready";
  const folder = <AuthoredFolderBox attemptId={attemptId} local={local} onLocal={setLocal} />;
  return (
    <div className="page eng-task">
      <TaskHeader
        title={view.task.title}
        role={view.role.organizationName ? `${view.role.title} · ${view.role.organizationName}` : view.role.title}
        summary={stage === "submitted" ? undefined : view.task.summary}
        step={STEP[stage]}
        onBack={onBack}
      />
      {error ? (
        <div className="error eng-callout" role="alert">
          <p className="strong">Varnex could not refresh this task</p>
          <p>{error}</p>
          <p>What you see is the last state Varnex sent.</p>
          <button type="button" className="btn sm ghost" onClick={loadAll}>
            Try again
          </button>
        </div>
      ) : null}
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
