// The authored task's project folder: written from the published starter by
// this app, checked again when it goes missing, and opened in an editor.
import { useState } from "react";
import { authoredApi, engApi } from "../../api/commands";
import { Skeleton } from "../../components/basics";
import { formatError } from "../../api/errors";
import { formatDateTime } from "../../lib/format";
import { CopyCommand, EditorButtons, useEditors } from "../eng/ProjectFolderBox";
import type { AuthoredLocalView } from "./types";
import { focusThen } from "../../components/stepFocus";

interface StarterLocal {
  projectDir: string;
  starterSha256: string;
  starterFiles?: unknown[] | null;
}

export function AuthoredFolderBox({
  attemptId,
  local,
  onLocal,
}: {
  attemptId: string;
  local: AuthoredLocalView | null;
  onLocal: (l: AuthoredLocalView) => void;
}) {
  const editors = useEditors();
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reread = async () => onLocal((await authoredApi.local(attemptId)) as AuthoredLocalView);
  const run = async (label: string, work: () => Promise<unknown>) => {
    setBusy(label);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(null);
    }
  };
  const prepare = (label: string) =>
    run(label, async () => {
      await authoredApi.prepare(attemptId);
      await reread();
    });
  // A failed open reads the folder again first, so a vanished folder shows as missing.
  const open = (label: string, work: () => Promise<unknown>) =>
    run(label, async () => {
      try {
        await work();
      } catch (e) {
        await reread().catch(() => undefined);
        throw e;
      }
    });

  const failure = error ? (
    <p className="error mt-2" role="alert">
      {error}
    </p>
  ) : null;

  if (!local) {
    return (
      <div className="eng-folder" role="status" aria-label="Loading the project folder">
        <Skeleton width="40%" height={14} />
        <Skeleton width="70%" height={12} />
      </div>
    );
  }

  if (local.folderState === "missing") {
    return (
      <div className="eng-folder">
        <div className="error" role="alert">
          <p className="strong">The project folder is missing</p>
          <p>
            It was deleted or moved. If you moved it, put it back at the path below and check again. Your work is not lost
            while the folder is somewhere on this computer.
          </p>
        </div>
        <p className="mono eng-path" title={local.plannedProjectDir}>
          {local.plannedProjectDir}
        </p>
        <p>
          {local.lastAccepted
            ? `Varnex has a backup from ${formatDateTime(local.lastAccepted.acceptedAt)} (version ${local.lastAccepted.revision}). Recreating writes Varnex's latest saved copy to that path; changes made after the last backup are not in it.`
            : "Varnex has no backup from this computer yet. Recreating writes Varnex's saved copy if there is one, otherwise the starter files."}
        </p>
        <div className="row">
          <button type="button" className="btn ghost" disabled={busy !== null} onClick={() => void run("check", reread)}>
            {busy === "check" ? "Checking…" : "Check again"}
          </button>
          <button type="button" className="btn" disabled={busy !== null} onClick={() => void prepare("recreate")}>
            {busy === "recreate" ? "Recreating…" : "Recreate from Varnex's copy"}
          </button>
        </div>
        {failure}
      </div>
    );
  }

  const starter = local.local as StarterLocal | null;
  if (!starter) {
    return (
      <div className="eng-folder">
        <p className="strong">Project folder</p>
        <p className="muted">The published starter files will be written to:</p>
        <p className="mono eng-path" title={local.plannedProjectDir}>
          {local.plannedProjectDir}
        </p>
        <button type="button" className="btn" disabled={busy !== null} onClick={() => void prepare("create")} {...focusThen("project-created")}>
          {busy === "create" ? "Creating…" : "Create project"}
        </button>
        {failure}
      </div>
    );
  }

  return (
    <div className="eng-folder">
      <p className="strong">Project folder</p>
      <p className="muted">
        {starter.starterFiles?.length ?? 0} starter files from the published task {starter.starterSha256.slice(0, 12)}…
      </p>
      <CopyCommand label="Project folder path" text={starter.projectDir} />
      <EditorButtons
        editors={editors}
        disabled={busy !== null}
        onEditor={(id) => void open(id, () => authoredApi.openInEditor(attemptId, id))}
        onFolder={() => void open("folder", () => engApi.openWorkspace(attemptId))}
      />
      {failure}
    </div>
  );
}
