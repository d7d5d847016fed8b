// The workspace's two dialogs: a file changed on disk under unsaved edits,
// and leaving the window with work not yet on the server.
import { Dialog } from "../../components/Dialog";
import { OverAll } from "../../components/layers";
import { Runs } from "./Runs";
import { quitParagraphs, type SavingController, type SavingSnapshot } from "./saving";

export function WorkspaceDialogs({ snap, controller }: { snap: SavingSnapshot; controller: SavingController }) {
  return (
    <>
      {snap.conflict ? (
        <Dialog
          title="Conflicting changes"
          onClose={() => controller.dismissConflict()}
          actions={[
            { label: "Use server version", kind: "ghost", onClick: () => controller.useServerVersion() },
            { label: "Keep mine", onClick: () => controller.keepMine(), autoFocus: true },
          ]}
        >
          <p>
            <strong>{snap.conflict.path}</strong> changed on disk since you started editing. Your unsaved edits are safe — choose which version to
            keep.
          </p>
        </Dialog>
      ) : null}

      {/* Asked on the window's close, also while the workspace is hidden
          behind the frame: drawn over everything, where it can be answered. */}
      {snap.quit ? (
        <OverAll>
          <Dialog
            title="Quit with unpersisted work?"
            onClose={() => controller.keepWorking()}
            actions={[
              { label: "Keep working", kind: "ghost", onClick: () => controller.keepWorking(), disabled: snap.quitBusy },
              { label: "Quit without syncing", kind: "danger", onClick: () => controller.quitWithoutSyncing(), disabled: snap.quitBusy },
              { label: "Sync & quit", onClick: () => void controller.syncAndQuit(), disabled: snap.quitBusy, busyLabel: "Working…" },
            ]}
          >
            {quitParagraphs(snap.quit).map((p, i) => (
              <p key={i}>
                <Runs parts={p} />
              </p>
            ))}
          </Dialog>
        </OverAll>
      ) : null}
    </>
  );
}
