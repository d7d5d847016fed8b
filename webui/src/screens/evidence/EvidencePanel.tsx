// The evidence of one finding: the cited lines as stored, the user's own copy
// compared with them, and the user's notes beside the finding.
import { useEffect, useState } from "react";
import { engApi, reportsApi } from "../../api/commands";
import type { CitedLinesCheck, ReportFolderView } from "../../api/types";
import { Dialog } from "../../components/Dialog";
import { Icon } from "../../components/Icon";
import { Spinner } from "../../components/basics";
import { formatError } from "../../api/errors";
import { NOTE_KINDS, validateNote, type NoteKind } from "../../lib/evidence/questions";
import { locationText, type ReportFinding, type ReportNote } from "../../lib/evidence/report";
import { useLatestLoad } from "../../components/useLatestLoad";

type LocalState =
  | { kind: "loading" }
  | { kind: "ready"; folder: ReportFolderView | null; check: CitedLinesCheck | null }
  | { kind: "error"; message: string };

const OK_STATES = new Set(["same_snapshot", "lines_match"]);

function LocalCopy({ projectId, finding }: { projectId: string; finding: ReportFinding }) {
  const [picking, setPicking] = useState(false);
  // Picking or forgetting the folder failed: shown in place of the check.
  const [folderError, setFolderError] = useState<string | null>(null);
  const [editors, setEditors] = useState<{ vscode: boolean; cursor: boolean } | null>(null);
  const [opening, setOpening] = useState(false);
  const [editorError, setEditorError] = useState<string | null>(null);
  // Answers for a finding that is no longer shown are dropped.
  const local = useLatestLoad(
    async (): Promise<{ folder: ReportFolderView | null; check: CitedLinesCheck | null }> => {
      const folder = (await reportsApi.localFolder(projectId)) as ReportFolderView | null;
      if (!folder) return { folder, check: null };
      const check = (await reportsApi.checkLocal(
        projectId,
        finding.path ?? "",
        finding.startLine ?? 1,
        finding.endLine ?? finding.startLine ?? 1,
        finding.citedSha256 ?? "",
        finding.fileBlobSha ?? null,
      )) as CitedLinesCheck;
      return { folder, check };
    },
    [projectId, finding.path, finding.startLine, finding.endLine, finding.citedSha256, finding.fileBlobSha],
  );
  const check = () => {
    setFolderError(null);
    setEditorError(null);
    void local.load();
  };
  const state: LocalState = local.loading
    ? { kind: "loading" }
    : folderError !== null || local.error !== null || local.value === null
      ? { kind: "error", message: folderError ?? local.error ?? "" }
      : { kind: "ready", ...local.value };

  useEffect(() => {
    engApi.editors().then(
      (e) => setEditors({ vscode: !!(e as { vscode?: boolean })?.vscode, cursor: !!(e as { cursor?: boolean })?.cursor }),
      () => setEditors({ vscode: false, cursor: false }),
    );
  }, []);

  const pick = async () => {
    setPicking(true);
    try {
      const chosen = await reportsApi.pickFolder(projectId);
      if (chosen) check();
    } catch (e) {
      setFolderError(formatError(e));
    } finally {
      setPicking(false);
    }
  };

  const open = async (editor: "vscode" | "cursor") => {
    setOpening(true);
    setEditorError(null);
    try {
      await reportsApi.openInEditor(projectId, editor, finding.path ?? "", finding.startLine ?? 1);
    } catch (e) {
      setEditorError(formatError(e));
    } finally {
      setOpening(false);
    }
  };

  if (state.kind === "loading") {
    return (
      <p className="row muted" role="status">
        <Spinner /> Comparing with the snapshot…
      </p>
    );
  }
  if (state.kind === "error") {
    return (
      <div className="error" role="alert">
        <p className="strong">Could not check your copy</p>
        <p>{state.message}</p>
        <button type="button" className="btn sm ghost" onClick={() => void check()}>
          Try again
        </button>
      </div>
    );
  }
  const { folder, check: result } = state;
  if (!folder) {
    return (
      <>
        <p className="muted">
          Choose the folder that holds this project on this computer to compare the cited lines and open them in your
          editor. Nothing in the folder is uploaded.
        </p>
        <button type="button" className="btn sm ghost" disabled={picking} onClick={() => void pick()}>
          {picking ? (
            <>
              <Spinner /> Waiting for the folder…
            </>
          ) : (
            "Choose folder…"
          )}
        </button>
      </>
    );
  }
  const offered = folder.exists && result && result.state !== "missing_file" && result.state !== "no_folder";
  const anyway = result?.state === "older_snapshot" ? "Open anyway in " : "Open in ";
  return (
    <>
      <p>
        <span className="mono">{folder.folder}</span>{" "}
        <span className="muted">{folder.source === "connected" ? "· connected in Projects" : "· chosen for this report"}</span>
      </p>
      {!folder.exists ? <p className="ev-invalid">This folder is no longer on this computer.</p> : null}
      {result ? (
        <p className="row">
          <Icon name={OK_STATES.has(result.state) ? "check" : "alert"} />
          <span>{result.detail}</span>
        </p>
      ) : null}
      {offered ? (
        <div className="row">
          {(["vscode", "cursor"] as const).map((ed) => {
            const missing = editors !== null && !editors[ed];
            return (
              <button
                key={ed}
                type="button"
                className="btn sm ghost"
                disabled={opening || missing}
                title={missing ? `The \`${ed === "vscode" ? "code" : "cursor"}\` command is not installed` : undefined}
                onClick={() => void open(ed)}
              >
                {anyway}
                {ed === "vscode" ? "VS Code" : "Cursor"}
              </button>
            );
          })}
        </div>
      ) : null}
      {offered && editors && !editors.vscode && !editors.cursor ? (
        <p className="muted">Install the `code` or `cursor` command-line launcher to open files from here.</p>
      ) : null}
      {folder.source === "chosen" ? (
        <div className="row">
          <button type="button" className="btn sm ghost" disabled={picking} onClick={() => void pick()}>
            Change folder
          </button>
          <button
            type="button"
            className="btn sm quiet"
            onClick={() => reportsApi.forgetFolder(projectId).then(check, (e) => setFolderError(formatError(e)))}
          >
            Forget folder
          </button>
        </div>
      ) : null}
      {editorError ? <p className="ev-invalid">{editorError}</p> : null}
    </>
  );
}

function NoteForm({
  projectId,
  repo,
  finding,
  kind,
  online,
  onCancel,
  onSaved,
}: {
  projectId: string;
  repo: string;
  finding: ReportFinding;
  kind: NoteKind;
  online: boolean;
  onCancel: () => void;
  onSaved: () => void;
}) {
  const k = NOTE_KINDS[kind];
  const [text, setText] = useState("");
  const [proposed, setProposed] = useState("");
  const [tried, setTried] = useState(false);
  const [preview, setPreview] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const problems = validateNote(kind, text, proposed);

  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await reportsApi.addNote(projectId, repo, finding.id, kind, text.trim(), proposed.trim());
      setPreview(false);
      onSaved();
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="ev-noteform">
      <p className="strong">{k.title}</p>
      <p className="muted">
        Your note is shown beside the finding, labelled as your statement. The finding itself stays exactly as Varnex wrote it.
      </p>
      <label className="field">
        <span>{k.question}</span>
        <textarea className="textarea" rows={3} maxLength={1200} placeholder={k.example} value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      {kind !== "context" ? (
        <label className="field">
          <span>
            How should it read instead?{kind === "inaccurate" ? <span className="muted"> Optional</span> : null}
          </span>
          <textarea
            className="textarea"
            rows={2}
            maxLength={1200}
            placeholder={kind === "correction" ? "Write the interpretation you propose instead." : undefined}
            value={proposed}
            onChange={(e) => setProposed(e.target.value)}
          />
        </label>
      ) : null}
      {tried && problems.length ? (
        <p className="ev-invalid" role="alert">
          {problems.join(" ")}
        </p>
      ) : null}
      <div className="row">
        <button type="button" className="btn sm ghost" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="btn sm"
          onClick={() => {
            setTried(true);
            if (problems.length === 0) setPreview(true);
          }}
        >
          Preview note
        </button>
      </div>
      {preview ? (
        <Dialog
          title="Preview your note"
          onClose={() => !busy && setPreview(false)}
          actions={[
            { label: "Keep editing", kind: "ghost", onClick: () => setPreview(false), disabled: busy },
            { label: "Save note", onClick: () => void save(), disabled: busy || !online, busyLabel: busy ? "Saving…" : undefined },
          ]}
        >
          <p className="muted">This is how the finding and your note will appear in the report.</p>
          <p>
            <span className="tag">{finding.methodLabel}</span> {finding.claim} <span className="mono">{locationText(finding)}</span>
          </p>
          <p className="strong">
            {k.statement} <span className="muted">· your statement, not verified by Varnex</span>
          </p>
          <p>{text.trim()}</p>
          {proposed.trim() ? <p>Proposed reading: {proposed.trim()}</p> : null}
          {!online ? <p className="muted">Reconnect to save. Your note is kept here until you do.</p> : null}
          {error ? (
            <div className="error" role="alert">
              <p className="strong">The note was not saved</p>
              <p>{error}</p>
            </div>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}

export function EvidencePanel({
  projectId,
  repo,
  commitSha,
  finding,
  notes,
  online,
  backLabel,
  onBack,
  onClose,
  onNotesChanged,
}: {
  projectId: string;
  repo: string;
  commitSha: string;
  finding: ReportFinding;
  notes: ReportNote[];
  online: boolean;
  backLabel?: string;
  onBack?: () => void;
  onClose: () => void;
  onNotesChanged: () => void;
}) {
  const [form, setForm] = useState<NoteKind | null>(null);
  const [withdraw, setWithdraw] = useState<ReportNote | null>(null);
  const [busy, setBusy] = useState(false);
  const [withdrawError, setWithdrawError] = useState<string | null>(null);
  useEffect(() => {
    setForm(null);
  }, [finding.id]);

  const mine = notes
    .filter((n) => n.findingId === finding.id && !n.withdrawnAt)
    .sort((a, b) => (Date.parse(b.createdAt ?? "") || 0) - (Date.parse(a.createdAt ?? "") || 0));
  const start = finding.startLine ?? 1;
  const end = finding.endLine ?? start;

  return (
    <div className="ev-panel">
      <div className="row ev-panel-head">
        {onBack ? (
          <button type="button" className="btn quiet sm" onClick={onBack}>
            <Icon name="arrow-left" /> {backLabel}
          </button>
        ) : (
          <span className="eyebrow">Evidence</span>
        )}
        <span className="spacer" />
        <button type="button" className="btn quiet sm" aria-label="Close evidence panel" onClick={onClose}>
          <Icon name="x" />
        </button>
      </div>
      <h2 className="mono ev-panel-title">{locationText(finding)}</h2>
      <p className="row">
        {finding.methodLabel ? <span className="tag">{finding.methodLabel}</span> : null}
        {finding.areaLabel ? <span className="muted">{finding.areaLabel}</span> : null}
        {finding.status === "narrowed" ? <span className="tag tag-attention">Narrowed</span> : null}
      </p>
      <p>{finding.claim}</p>
      {finding.narrowedBecause?.length ? (
        <>
          <h3 className="section-label">Why the claim was narrowed</h3>
          <ul>
            {finding.narrowedBecause.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
        </>
      ) : null}
      <h3 className="section-label">Cited lines</h3>
      <p className="muted">As stored in the analysed snapshot, revision {commitSha.slice(0, 7)}.</p>
      <ol className="ev-excerpt mono" start={start} aria-label={`Lines ${start} to ${end} of ${finding.path ?? ""}`}>
        {(finding.excerpt ?? []).map((line, i) => (
          <li key={i}>{line === "" ? " " : line}</li>
        ))}
      </ol>
      {finding.limitations?.length ? (
        <>
          <h3 className="section-label">What this finding does not show</h3>
          <ul>
            {finding.limitations.map((l) => (
              <li key={l}>{l}</li>
            ))}
          </ul>
        </>
      ) : null}
      <h3 className="section-label">Your copy of this file</h3>
      <LocalCopy projectId={projectId} finding={finding} />
      <h3 className="section-label">Your notes on this finding</h3>
      {mine.length === 0 ? (
        <p className="muted">No notes. Notes appear beside the finding, labelled as your statement.</p>
      ) : (
        <ul className="ev-sublist">
          {mine.map((n) => (
            <li key={n.id}>
              <p className="strong">
                {n.kindLabel} <span className="muted">· your statement, not verified by Varnex</span>
              </p>
              <p>{n.text}</p>
              {n.proposedInterpretation ? <p>Proposed reading: {n.proposedInterpretation}</p> : null}
              {n.status === "resolved" && n.resolutionNote ? <p className="muted">Resolved: {n.resolutionNote}</p> : null}
              {n.status === "open" ? (
                <button type="button" className="btn sm quiet" onClick={() => setWithdraw(n)}>
                  Withdraw note
                </button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      {form ? (
        <NoteForm
          key={form}
          projectId={projectId}
          repo={repo}
          finding={finding}
          kind={form}
          online={online}
          onCancel={() => setForm(null)}
          onSaved={() => {
            setForm(null);
            onNotesChanged();
          }}
        />
      ) : (
        <div className="row">
          <button type="button" className="btn sm ghost" disabled={!online} onClick={() => setForm("inaccurate")}>
            Flag as inaccurate
          </button>
          <button type="button" className="btn sm ghost" disabled={!online} onClick={() => setForm("context")}>
            Add context
          </button>
          <button type="button" className="btn sm ghost" disabled={!online} onClick={() => setForm("correction")}>
            Propose a correction
          </button>
          {!online ? <span className="muted">Reconnect to add a note.</span> : null}
        </div>
      )}
      {withdraw ? (
        <Dialog
          title="Withdraw this note?"
          onClose={() => !busy && setWithdraw(null)}
          actions={[
            { label: "Keep note", kind: "ghost", onClick: () => setWithdraw(null), disabled: busy, autoFocus: true },
            {
              label: "Withdraw note",
              kind: "danger",
              disabled: busy || !online,
              busyLabel: busy ? "Withdrawing…" : undefined,
              onClick: async () => {
                setBusy(true);
                setWithdrawError(null);
                try {
                  await reportsApi.withdrawNote(withdraw.id);
                  setWithdraw(null);
                  onNotesChanged();
                } catch (e) {
                  setWithdrawError(formatError(e));
                } finally {
                  setBusy(false);
                }
              },
            },
          ]}
        >
          <p>The note stops appearing beside the finding. Its history is kept, and you can add a new note at any time.</p>
          {withdrawError ? (
            <p className="error" role="alert">
              {withdrawError}
            </p>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}
