// Connecting a folder: the native folder dialog, then "Connect this folder"
// with the project's name.
import { useRef, useState } from "react";
import { projectsApi } from "../../api/commands";
import type { ProjectLinkView } from "../../api/types";
import { Dialog } from "../../components/Dialog";
import { Icon } from "../../components/Icon";
import { formatError } from "../../api/errors";
import { proposedName, validProjectName } from "../../lib/evidence/projectRows";

export function useConnectFolder(onConnected: (link: ProjectLinkView) => void) {
  const [picking, setPicking] = useState(false);
  const [pickerError, setPickerError] = useState<string | null>(null);
  const [folder, setFolder] = useState<string | null>(null);
  const done = useRef(onConnected);
  done.current = onConnected;

  const start = async () => {
    setPicking(true);
    setPickerError(null);
    try {
      const chosen = await projectsApi.pickFolder();
      if (typeof chosen === "string" && chosen !== "") setFolder(chosen);
    } catch (e) {
      setPickerError(formatError(e));
    } finally {
      setPicking(false);
    }
  };

  const dialog = folder ? (
    <ConnectDialog
      folder={folder}
      onClose={() => setFolder(null)}
      onConnected={(link) => {
        setFolder(null);
        done.current(link);
      }}
    />
  ) : null;
  return { start, picking, dialog, pickerError };
}

function ConnectDialog({
  folder,
  onClose,
  onConnected,
}: {
  folder: string;
  onClose: () => void;
  onConnected: (link: ProjectLinkView) => void;
}) {
  const [name, setName] = useState(() => proposedName(folder).slice(0, 80));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const valid = validProjectName(name);

  const connect = async () => {
    if (!valid || busy) return;
    setBusy(true);
    setError(null);
    try {
      const link = await projectsApi.connect(folder, name.trim());
      onConnected(link);
    } catch (e) {
      setError(formatError(e));
      setBusy(false);
    }
  };

  return (
    <Dialog
      title="Connect this folder"
      onClose={() => {
        if (!busy) onClose();
      }}
      actions={[
        { label: "Cancel", kind: "ghost", onClick: () => !busy && onClose(), disabled: busy },
        { label: "Connect", onClick: () => void connect(), disabled: busy || !valid, busyLabel: busy ? "Connecting…" : undefined },
      ]}
    >
      <p className="row ev-folder">
        <Icon name="folder" />
        <span className="mono">{folder}</span>
      </p>
      <label className="field">
        <span>Project name</span>
        <input
          className="input"
          value={name}
          maxLength={80}
          aria-invalid={!valid || undefined}
          aria-describedby="connect-name-help"
          data-autofocus
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void connect();
            }
          }}
        />
      </label>
      <p id="connect-name-help" className={valid ? "muted" : "ev-invalid"}>
        {valid
          ? "Shown in your Engineering Passport and reports. You can change it before the first analysis."
          : "Use at least two letters or numbers."}
      </p>
      <p className="muted">
        Varnex reads only this folder, never the rest of your computer. Nothing is uploaded until you review the files and
        choose Analyze.
      </p>
      {error ? (
        <div className="error" role="alert">
          <p className="strong">This folder could not be connected</p>
          <p>{error}</p>
        </div>
      ) : null}
    </Dialog>
  );
}
