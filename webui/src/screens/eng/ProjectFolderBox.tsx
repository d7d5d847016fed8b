// The task's project folder on this computer: download the starter, open it,
// and notice when it went missing. Also the copy box for commands and paths.
import { useEffect, useState } from "react";
import { engApi } from "../../api/commands";
import { Spinner } from "../../components/basics";
import { useLatestCall } from "../../components/useLatestLoad";
import { formatError } from "../../api/errors";
import type { EngLocalState } from "./viewTypes";

export function CopyCommand({ label, text }: { label: string; text: string }) {
  const [state, setState] = useState<"idle" | "copied" | "refused">("idle");
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setState("copied");
    } catch {
      setState("refused");
    }
  };
  return (
    <div className="eng-copy" role="group" aria-label={label}>
      <code className="mono" title={text}>
        {text}
      </code>
      <button type="button" className="btn ghost sm" onClick={() => void copy()}>
        {state === "copied" ? "Copied" : state === "refused" ? "Select and copy" : "Copy"}
      </button>
    </div>
  );
}

export interface FoundEditors {
  vscode: boolean;
  cursor: boolean;
}

/** The editors this computer has, looked up once; null while looking. */
export function useEditors(): FoundEditors | null {
  const [editors, setEditors] = useState<FoundEditors | null>(null);
  const lookups = useLatestCall();
  useEffect(() => {
    const live = lookups.begin();
    engApi.editors().then(
      (e) => {
        const found = e as { vscode?: boolean; cursor?: boolean } | null;
        if (live()) setEditors({ vscode: !!found?.vscode, cursor: !!found?.cursor });
      },
      () => {
        if (live()) setEditors({ vscode: false, cursor: false });
      },
    );
    return lookups.end;
  }, [lookups]);
  return editors;
}

/** Open in VS Code / Cursor (when found) and Open folder, with the lookup's texts. */
export function EditorButtons({
  editors,
  disabled,
  onEditor,
  onFolder,
}: {
  editors: FoundEditors | null;
  disabled: boolean;
  onEditor: (id: "vscode" | "cursor") => void;
  onFolder: () => void;
}) {
  const preferred = editors?.vscode ? "vscode" : editors?.cursor ? "cursor" : null;
  const editorButton = (id: "vscode" | "cursor", label: string) =>
    editors?.[id] ? (
      <button type="button" className={preferred === id ? "btn" : "btn ghost"} disabled={disabled} onClick={() => onEditor(id)}>
        {label}
      </button>
    ) : null;
  return (
    <>
      <div className="row mt-2">
        {editorButton("vscode", "Open in VS Code")}
        {editorButton("cursor", "Open in Cursor")}
        <button type="button" className={preferred ? "btn ghost" : "btn"} disabled={disabled} onClick={onFolder}>
          Open folder
        </button>
      </div>
      {editors === null ? <p className="muted">Looking for VS Code and Cursor…</p> : null}
      {editors && !preferred ? <p className="muted">No VS Code or Cursor install was detected. Open the folder in any editor.</p> : null}
    </>
  );
}

/** A failure that says the folder itself is gone. */
export function isMissingFolder(text: string): boolean {
  const t = text.toLowerCase();
  return t.includes("project folder") && ["not found", "missing", "no longer", "could not open"].some((w) => t.includes(w));
}

export function ProjectFolderBox({
  attemptId,
  local,
  plannedDir,
  onLocal,
}: {
  attemptId: string;
  local: EngLocalState | null;
  plannedDir: string;
  onLocal: (l: EngLocalState) => void;
}) {
  const editors = useEditors();
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  const where = local ? `${local.projectDir}|${local.materializedAt}` : "";

  useEffect(() => {
    setMissing(false);
  }, [where]);

  const prepare = async (label: string) => {
    setBusy(label);
    setError(null);
    try {
      const l = (await engApi.prepareWorkspace(attemptId)) as EngLocalState;
      setMissing(false);
      onLocal(l);
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(null);
    }
  };
  const act = async (label: string, run: () => Promise<unknown>) => {
    setBusy(label);
    setError(null);
    try {
      await run();
      setMissing(false);
    } catch (e) {
      const text = formatError(e);
      setError(text);
      setMissing(isMissingFolder(text));
    } finally {
      setBusy(null);
    }
  };

  if (!local) {
    return (
      <div className="eng-folder">
        <p className="strong">Project folder</p>
        <p className="muted">The starter project will be downloaded, checked against the hash Varnex sends, and extracted to:</p>
        <p className="mono">{plannedDir}</p>
        <button type="button" className="btn" disabled={busy !== null} onClick={() => void prepare("prepare")}>
          {busy === "prepare" ? (
            <>
              <Spinner />
              Preparing…
            </>
          ) : (
            "Download starter"
          )}
        </button>
        {error ? (
          <p className="error mt-2" role="alert">
            {error}
          </p>
        ) : null}
      </div>
    );
  }

  if (missing) {
    return (
      <div className="eng-folder">
        <div className="error" role="alert">
          <p className="strong">The project folder is missing</p>
          <p>
            It was deleted or moved. If you moved it, put it back at the path below and try Open folder again. Recreating
            downloads a fresh starter; changes that were never uploaded are not restored.
          </p>
        </div>
        <p className="mono">{local.projectDir}</p>
        <div className="row">
          <button type="button" className="btn ghost" disabled={busy !== null} onClick={() => void act("check", () => engApi.openWorkspace(attemptId))}>
            Check again
          </button>
          <button type="button" className="btn" disabled={busy !== null} onClick={() => void prepare("recreate")}>
            {busy === "recreate" ? "Recreating…" : "Recreate starter"}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="eng-folder">
      <p className="strong">Project folder</p>
      <p className="muted">
        {local.starterFiles?.length ?? 0} starter files · SHA-256 checked {local.starterSha256.slice(0, 12)}…
      </p>
      <CopyCommand label="Project folder path" text={local.projectDir} />
      <EditorButtons
        editors={editors}
        disabled={busy !== null}
        onEditor={(id) => void act(id, () => engApi.openInEditor(attemptId, id))}
        onFolder={() => void act("folder", () => engApi.openWorkspace(attemptId))}
      />
      {error ? (
        <p className="error mt-2" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
