import { useEffect, useRef, useState } from "react";
import { bugReportApi } from "../api/commands";
import type { BugReportReceipt, MyBugReport } from "../api/types";
import { Dialog } from "../components/Dialog";
import { Skeleton } from "../components/basics";
import { useRevealOn } from "../components/reveal";
import { useLatestCall } from "../components/useLatestLoad";
import {
  bugReportProblem,
  bugStatusLabel,
  dataUrlBody,
  DESCRIPTION_MAX,
  EXPECTED_MAX,
  SCREENSHOT_TYPES,
  screenSlug,
  screenshotProblem,
  SEVERITIES,
  STEPS_MAX,
} from "../lib/bugReport";
import { formatError } from "../api/errors";
import { formatBytes, formatDate } from "../lib/format";

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject("The screenshot could not be read.");
    reader.readAsDataURL(file);
  });
}

export function BugReportDialog({ screen, onClose }: { screen: string; onClose: () => void }) {
  const [description, setDescription] = useState("");
  const [steps, setSteps] = useState("");
  const [expected, setExpected] = useState("");
  const [severity, setSeverity] = useState<string | null>(null);
  const [file, setFile] = useState<File | null>(null);
  const [fileProblem, setFileProblem] = useState<string | null>(null);
  const [tried, setTried] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [receipt, setReceipt] = useState<BugReportReceipt | null>(null);
  const [failures, setFailures] = useState(0);
  const errorBox = useRevealOn<HTMLDivElement>(failures);
  const picker = useRef<HTMLInputElement>(null);
  const sendingRef = useRef(false);

  const problem = bugReportProblem(description, severity);

  const choose = (chosen: File | undefined) => {
    if (!chosen) return;
    const why = screenshotProblem(chosen);
    setFileProblem(why);
    if (why) {
      // A refused file is not kept; one kept before stays.
      if (picker.current) picker.current.value = "";
      return;
    }
    setFile(chosen);
  };

  const removeFile = () => {
    setFile(null);
    setFileProblem(null);
    if (picker.current) picker.current.value = "";
  };

  const send = async () => {
    if (sendingRef.current) return;
    setTried(true);
    if (problem) return;
    sendingRef.current = true;
    setSending(true);
    setError(null);
    try {
      const screenshotBase64 = file ? dataUrlBody(await readDataUrl(file)) : null;
      const r = await bugReportApi.submit({
        description,
        steps,
        expected,
        severity: severity!,
        screen: screenSlug(screen),
        screenshotBase64,
      });
      setReceipt(r);
    } catch (e) {
      setError(formatError(e));
      setFailures((n) => n + 1);
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  if (receipt) {
    return (
      // Its own dialog (key), so it takes the focus to "Done" when it opens.
      <Dialog key="sent" title="Report sent" onClose={onClose} actions={[{ label: "Done", onClick: onClose }]}>
        <p>Thanks, we have your report. Quote this reference if you contact us about it:</p>
        <p className="mono strong bug-reference">{receipt.reference || "Saved"}</p>
        <p className="muted">You can follow its status under Privacy &amp; settings.</p>
      </Dialog>
    );
  }

  const showProblem = tried && problem;
  return (
    <Dialog
      key="form"
      title="Report a bug"
      className="bug-dialog"
      onClose={() => {
        if (!sending) onClose();
      }}
      actions={[
        { label: "Cancel", kind: "ghost", onClick: onClose, disabled: sending },
        {
          label: error ? "Try again" : "Send report",
          onClick: () => void send(),
          disabled: sending,
          busyLabel: "Sending…",
        },
      ]}
    >
      <p className="muted">Tell us what went wrong. A person on the team reads every report.</p>
      {error ? (
        <div className="error" role="alert" tabIndex={-1} ref={errorBox}>
          {error}
        </div>
      ) : null}
      <div className="field">
        <label htmlFor="bug-what">What happened?</label>
        <textarea
          id="bug-what"
          className="textarea"
          rows={4}
          maxLength={DESCRIPTION_MAX}
          placeholder="What went wrong, and where?"
          value={description}
          aria-invalid={showProblem && problem.field === "description" ? true : undefined}
          onChange={(e) => setDescription(e.target.value)}
        />
      </div>
      <div className="field">
        <label htmlFor="bug-steps">Steps to reproduce (optional)</label>
        <textarea id="bug-steps" className="textarea" rows={3} maxLength={STEPS_MAX} value={steps} onChange={(e) => setSteps(e.target.value)} />
      </div>
      <div className="field">
        <label htmlFor="bug-expected">What did you expect? (optional)</label>
        <textarea
          id="bug-expected"
          className="textarea"
          rows={2}
          maxLength={EXPECTED_MAX}
          value={expected}
          onChange={(e) => setExpected(e.target.value)}
        />
      </div>
      <fieldset className="field bug-severity">
        <legend className="field-label">How serious is it?</legend>
        {SEVERITIES.map((s) => (
          <label key={s.id} className="checkbox-row">
            <input type="radio" name="bug-severity" value={s.id} checked={severity === s.id} onChange={() => setSeverity(s.id)} />
            <span>
              <span className="strong">{s.label}</span> <span className="muted">{s.hint}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <div className="field">
        <label htmlFor="bug-shot">Screenshot (optional)</label>
        <input
          id="bug-shot"
          ref={picker}
          type="file"
          accept={SCREENSHOT_TYPES.join(",")}
          onChange={(e) => choose(e.target.files?.[0])}
        />
        {file ? (
          <span className="row mt-2">
            <span>
              {file.name} · {formatBytes(file.size)}
            </span>
            <button type="button" className="btn link" onClick={removeFile}>
              Remove
            </button>
          </span>
        ) : null}
        {fileProblem ? (
          <span className="muted mt-2 bug-file-problem" role="alert">
            {fileProblem}
          </span>
        ) : (
          <span className="muted mt-2">
            PNG, JPEG or WebP, up to 3 MB. Only Varnex staff who triage bugs can open it. Check it shows nothing private.
          </span>
        )}
      </div>
      {showProblem ? (
        <div className="error" role="alert">
          {problem.text}
        </div>
      ) : null}
      <p className="muted">We attach the screen you are on, this app's version and your operating system.</p>
    </Dialog>
  );
}

export function BugReportList({ onReport }: { onReport: () => void }) {
  const [reports, setReports] = useState<MyBugReport[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const reads = useLatestCall();

  useEffect(() => {
    const live = reads.begin();
    setError(null);
    bugReportApi.mine().then(
      (list) => {
        if (live()) setReports(Array.isArray(list) ? list : []);
      },
      (e) => {
        if (live()) setError(formatError(e));
      },
    );
    return reads.end;
  }, [attempt, reads]);

  return (
    <section className="settings-section" aria-labelledby="bugs-head">
      <h2 className="section-label" id="bugs-head">
        Bug reports
      </h2>
      <p className="muted">
        Something not working? Tell us. Reports you send from here or from the website are listed below with their
        status.
      </p>
      <button type="button" className="btn ghost mt-2" onClick={onReport}>
        Report a bug
      </button>
      <div className="mt-3">
        {error ? (
          <div className="error" role="alert">
            {error}{" "}
            <button type="button" className="btn sm ghost" onClick={() => setAttempt((n) => n + 1)}>
              Try again
            </button>
          </div>
        ) : reports === null ? (
          <Skeleton height={40} />
        ) : reports.length === 0 ? (
          <p className="muted">No bug reports yet.</p>
        ) : (
          <ul className="bug-list">
            {reports.map((r) => (
              <li key={r.id}>
                <span className="row">
                  <span className="mono">{r.reference}</span>
                  <span className="status">{bugStatusLabel(r.status)}</span>
                </span>
                <span>{r.description}</span>
                <span className="muted">
                  {formatDate(r.createdAt)}
                  {r.hasScreenshot ? " · Screenshot attached" : ""}
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
