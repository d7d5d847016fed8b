// The one question asked before unsaved edits go: when a dirty tab closes
// and when the candidate leaves the workbench with dirty files.
import { Dialog } from "../../../components/Dialog";

export function discardText(paths: string[]): string {
  if (paths.length === 1) return `${paths[0]} has changes that are not saved to the project folder. Closing it discards them.`;
  return `${paths.length} files have changes that are not saved to the project folder: ${paths.join(", ")}. Closing them discards them.`;
}

export function DiscardDialog({ paths, onKeep, onDiscard }: { paths: string[]; onKeep: () => void; onDiscard: () => void }) {
  return (
    <Dialog
      title="Discard unsaved changes?"
      onClose={onKeep}
      actions={[
        { label: "Keep editing", kind: "ghost", onClick: onKeep, autoFocus: true },
        { label: "Discard and close", kind: "danger", onClick: onDiscard },
      ]}
    >
      <p>{discardText(paths)}</p>
    </Dialog>
  );
}
