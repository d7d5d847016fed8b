// The banners over the workspace: work recovered after a restart, a sync
// conflict to settle, a sign-in that ended and a requirement update to
// acknowledge.
import { EvidenceTag } from "../../components/basics";
import { SIGN_IN_EXPIRED } from "../../api/errors";
import type { SavingController, SavingSnapshot } from "./saving";
import type { Milestone } from "./workspaceLogic";

export type ShownMilestone = Milestone & { shown: boolean; acknowledged: boolean };

export function WorkspaceBanners({
  recovery,
  onSyncRecovered,
  snap,
  controller,
  milestone,
  onAcknowledge,
  signInLost,
  onSignIn,
}: {
  recovery: string | null;
  onSyncRecovered: () => void;
  snap: SavingSnapshot;
  controller: SavingController;
  milestone: ShownMilestone | null;
  onAcknowledge: () => Promise<void>;
  /** The sign-in ended, so no sync can go through until the candidate signs in again. */
  signInLost: boolean;
  onSignIn?: () => void;
}) {
  const summary = snap.summary;
  return (
    <>
      {recovery ? (
        <div className="notice sim-banner" role="status">
          <span className="strong">Recovered work</span> <EvidenceTag kind="attention" />
          <span>{recovery}</span>
          <button type="button" className="btn sm ghost" onClick={onSyncRecovered}>
            Sync now
          </button>
        </div>
      ) : null}
      {summary?.phase === "conflict" ? (
        <div className="notice sim-banner" role="alert">
          <span className="strong">Sync conflict</span> <EvidenceTag kind="attention" />
          <span>
            Another session changed this assignment on the server
            {summary.conflict_server_rev !== null && summary.conflict_server_rev !== undefined ? ` (revision ${summary.conflict_server_rev})` : ""}. Your
            local work is untouched — nothing was overwritten. Choose which version wins.
          </span>
          {snap.resolveError ? <span className="error">{snap.resolveError}</span> : null}
          <button type="button" className="btn sm ghost" disabled={snap.resolving} onClick={() => void controller.resolve("take_remote")}>
            Use server version
          </button>
          <button type="button" className="btn sm" disabled={snap.resolving} onClick={() => void controller.resolve("keep_local")}>
            Keep my version
          </button>
        </div>
      ) : null}
      {signInLost ? (
        <div className="notice sim-banner" role="alert">
          <span className="strong">{SIGN_IN_EXPIRED}</span>
          <span>Your work is saved on this device and syncs once you are signed in.</span>
          {onSignIn ? (
            <button type="button" className="btn sm" onClick={onSignIn}>
              Sign in again
            </button>
          ) : null}
        </div>
      ) : null}
      {milestone?.shown && !milestone.acknowledged ? (
        <div className="notice sim-banner" role="status">
          <span className="strong">Requirement update — {milestone.title}</span> <EvidenceTag kind="generated" />
          <span>{milestone.body}</span>
          <button type="button" className="btn sm" onClick={() => void onAcknowledge()}>
            Acknowledge
          </button>
        </div>
      ) : null}
    </>
  );
}
