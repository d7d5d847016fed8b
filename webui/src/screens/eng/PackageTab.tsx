// The "Package & submit" tab: check and upload the project folder, the
// handoff answers, and the one submission.
import { useState, type ReactNode } from "react";
import { engApi } from "../../api/commands";
import { onEvent } from "../../api/shell";
import { Dialog } from "../../components/Dialog";
import { acceptedUpload } from "../../lib/engTask";
import { formatError, isAuthRequired } from "../../api/errors";
import { formatBytes, formatDateTime } from "../../lib/format";
import { handoffProblems } from "../../lib/handoffDrafts";
import { handoffFields, HandoffSection, useHandoffDrafts } from "./HandoffSection";
import type { AttemptView } from "./viewTypes";

interface Scan {
  root: string;
  included: Array<{ path: string; bytes: number; change: string }>;
  excluded: Array<{ path: string; reason: string }>;
  removedFromStarter: string[];
  totalBytes: number;
  problems: string[];
}
interface Upload {
  id: string;
  status: string;
  byte_size?: number | null;
  sha256?: string | null;
  file_list?: unknown[];
  rejection_detail?: string | null;
  created_at: string;
}
interface UploadResult {
  upload: Upload;
  localSha256: string;
  localBytes: number;
  fileCount: number;
  matchesLocal: boolean;
}

export const LEFT_OUT_REASONS: Record<string, string> = {
  ignored_folder: "Cache, environment or build folder",
  system_file: "System file",
  possible_secret: "Possible credentials, never uploaded",
  nested_archive: "Archive inside the project",
  link: "Link (not followed)",
};
const PHASES: Record<string, string> = {
  packaging: "Packaging…",
  uploading: "Uploading…",
  validating: "Varnex is checking the ZIP…",
};

export function uploadStatusLabel(u: Pick<Upload, "status" | "rejection_detail">): string {
  if (u.status === "accepted") return "Accepted by Varnex's checks";
  if (u.status === "rejected") return u.rejection_detail ? `Rejected: ${u.rejection_detail}` : "Rejected by Varnex's checks";
  if (u.status === "failed") return u.rejection_detail || "The upload did not finish";
  if (u.status === "validating") return "Being checked";
  return "Started, not finished";
}

function ErrorLine({ text }: { text: string | null }) {
  return text ? (
    <p className="error mt-2" role="alert">
      {text}
    </p>
  ) : null;
}

export function PackageTab({
  data,
  folder,
  onReload,
  onSignInExpired,
}: {
  data: AttemptView;
  folder: ReactNode;
  onReload: () => Promise<void>;
  onSignInExpired: () => void;
}) {
  const v = data.view;
  const id = v.attempt.id;
  const keeper = useHandoffDrafts(v);
  const [scan, setScan] = useState<Scan | null>(null);
  const [checking, setChecking] = useState(false);
  const [phase, setPhase] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<UploadResult | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [submitError, setSubmitError] = useState<string | null>(null);

  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      setScan((await engApi.packagePreview(id)) as Scan);
    } catch (e) {
      setError(formatError(e));
    } finally {
      setChecking(false);
    }
  };

  const upload = async () => {
    setPhase("packaging");
    setError(null);
    let stop: (() => void) | null = null;
    try {
      stop = await onEvent("eng-upload-progress", (p) => {
        const ev = p as { attempt_id?: string; phase?: string } | null;
        if (ev?.attempt_id === id && typeof ev.phase === "string") setPhase(ev.phase);
      });
      setResult((await engApi.uploadPackage(id)) as UploadResult);
      await onReload();
      stop?.();
      stop = null;
      setPhase(null);
      await check();
    } catch (e) {
      setError(formatError(e));
    } finally {
      stop?.();
      setPhase(null);
    }
  };

  const uploads = (v.uploads ?? []) as Upload[];
  const pick = acceptedUpload(uploads, data.local?.lastPackage as { uploadId?: string; sha256?: string } | null);
  const answers = (): Record<string, string> => {
    const out: Record<string, string> = {};
    for (const p of handoffFields(v)) out[p.field] = keeper?.fields[p.field]?.body ?? "";
    return out;
  };
  const problems = keeper ? handoffProblems(v.scenario.handoffPrompts ?? [], answers()) : [];

  const submit = async () => {
    if (!pick) return;
    setSubmitting(true);
    setSubmitError(null);
    try {
      await engApi.submit(id, pick.upload.id, answers());
      setReviewing(false);
      await onReload();
    } catch (e) {
      setReviewing(false);
      if (isAuthRequired(e)) onSignInExpired();
      else {
        setSubmitError(formatError(e));
        await onReload();
      }
    } finally {
      setSubmitting(false);
    }
  };

  const changed = scan ? scan.included.filter((f) => f.change !== "unchanged").length : 0;
  const latest = uploads[0];

  return (
    <div className="eng-package">
      <section className="eng-section" aria-labelledby="eng-pkg-title">
        <h2 className="section-label" id="eng-pkg-title">
          1. Package your project
        </h2>
        {(v.scenario.packaging ?? []).map((t, i) => (
          <p key={i} className="muted">
            {t}
          </p>
        ))}
        {!data.local ? (
          <>
            <p>
              This computer does not have the project folder for this task yet. Download the starter here, or upload from
              the web if you worked in a folder you set up there.
            </p>
            <p className="muted">Downloading again creates a fresh copy of the starter; it does not contain changes you made elsewhere.</p>
            {folder}
          </>
        ) : (
          <>
            <p>
              Check the package to see exactly which files from the project folder would be uploaded and which are left
              out. Uploading does not submit; you can upload again until you submit.
            </p>
            <div className="row">
              <button type="button" className="btn ghost" disabled={checking || phase !== null} onClick={() => void check()}>
                {checking ? "Checking…" : scan ? "Check again" : "Check package"}
              </button>
              <button
                type="button"
                className="btn"
                disabled={!scan || scan.problems.length > 0 || phase !== null || checking}
                onClick={() => void upload()}
              >
                {phase ? (PHASES[phase] ?? "Uploading…") : "Upload package"}
              </button>
            </div>
            <ErrorLine text={error} />
            {scan ? (
              <div className="eng-scan">
                <p className="strong">
                  {scan.included.length} {scan.included.length === 1 ? "file" : "files"} ({formatBytes(scan.totalBytes)})
                  {changed === 0 ? ", none changed from the starter" : `, ${changed} changed or added`}
                </p>
                {scan.problems.length ? (
                  <ul className="error" role="alert">
                    {scan.problems.map((p, i) => (
                      <li key={i}>{p}</li>
                    ))}
                  </ul>
                ) : null}
                <details className="eng-details">
                  <summary>Included files ({scan.included.length})</summary>
                  <ul>
                    {scan.included.map((f) => (
                      <li key={f.path}>
                        <span className="mono">
                          {scan.root}/{f.path}
                        </span>{" "}
                        <span className={f.change === "unchanged" ? "chip" : "chip chip-warn"}>{f.change}</span>{" "}
                        <span className="muted">{formatBytes(f.bytes)}</span>
                      </li>
                    ))}
                  </ul>
                </details>
                <details className="eng-details">
                  <summary>Left out ({scan.excluded.length})</summary>
                  <ul>
                    {scan.excluded.map((f) => (
                      <li key={f.path}>
                        <span className="mono">{f.path}</span> <span className="muted">{LEFT_OUT_REASONS[f.reason] ?? f.reason}</span>
                      </li>
                    ))}
                  </ul>
                </details>
                <details className="eng-details">
                  <summary>Starter files you removed ({scan.removedFromStarter.length})</summary>
                  <ul>
                    {scan.removedFromStarter.map((p) => (
                      <li key={p} className="mono">
                        {p}
                      </li>
                    ))}
                  </ul>
                </details>
              </div>
            ) : null}
            {result ? (
              <div className="eng-upload-result mt-2" role="status">
                <p className="strong">{uploadStatusLabel(result.upload)}</p>
                <p className="muted">
                  {result.fileCount} files · {formatBytes(result.localBytes)} · SHA-256 {result.localSha256.slice(0, 16)}…
                </p>
                {result.upload.status === "accepted" && !result.matchesLocal ? (
                  <p className="error" role="alert">
                    Varnex’s copy has a different SHA-256 than the archive built here. Upload again before submitting.
                  </p>
                ) : null}
              </div>
            ) : latest ? (
              <p className="muted mt-2">
                Latest upload: {uploadStatusLabel(latest)} {formatDateTime(latest.created_at)}
                {latest.byte_size != null ? ` · ${formatBytes(latest.byte_size)}` : ""}
                {latest.sha256 ? ` · SHA-256 ${latest.sha256.slice(0, 16)}…` : ""}
              </p>
            ) : null}
          </>
        )}
      </section>
      {keeper ? <HandoffSection view={v} keeper={keeper} /> : null}
      <section className="eng-section" aria-labelledby="eng-submit-title">
        <h2 className="section-label" id="eng-submit-title">
          3. Submit
        </h2>
        {!pick ? <p className="muted">Upload a package that passes Varnex’s checks first.</p> : null}
        {pick && !pick.verified ? (
          <p className="notice">
            The accepted upload was not built by this app on this computer (or its fingerprint does not match what was
            built here). It will be submitted as Varnex stored it.
          </p>
        ) : null}
        {problems.length ? (
          <ul className="error" role="alert">
            {problems.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        ) : null}
        <ErrorLine text={submitError} />
        <button
          type="button"
          className="btn mt-2"
          disabled={!pick || problems.length > 0 || submitting}
          onClick={() => setReviewing(true)}
        >
          Review and submit
        </button>
      </section>
      {reviewing && pick ? (
        <Dialog
          title="Submit this work?"
          onClose={() => {
            if (!submitting) setReviewing(false);
          }}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: () => setReviewing(false), disabled: submitting },
            { label: "Submit", busyLabel: "Submitting…", disabled: submitting, onClick: () => void submit() },
          ]}
        >
          <p>You can submit once. After this, the ZIP and your answers are sealed and sent for review.</p>
          <div className="eng-copy mono eng-receipt-box">
            <div>
              archive {pick.upload.byte_size != null ? formatBytes(pick.upload.byte_size) : "size unknown"} ·{" "}
              {(pick.upload.file_list ?? []).length} files
            </div>
            {pick.upload.sha256 ? <div>sha256 {pick.upload.sha256}</div> : null}
            <div>uploaded {formatDateTime(pick.upload.created_at)}</div>
          </div>
          <p className="muted">If you changed files after this upload, keep working and upload again first.</p>
        </Dialog>
      ) : null}
    </div>
  );
}
