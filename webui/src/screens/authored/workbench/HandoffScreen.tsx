// The handoff screen: the changed files with their hashes, the runs used,
// the note to the tech lead kept on this computer, and the seal and send.
import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { Dialog } from "../../../components/Dialog";
import { Skeleton, StatusPill } from "../../../components/basics";
import { Icon } from "../../../components/Icon";
import { useStepFocus } from "../../../components/stepFocus";
import { useLatestCall } from "../../../components/useLatestLoad";
import { formatError } from "../../../api/errors";
import { formatBytes, formatHourMinute } from "../../../lib/format";
import { LEFT_OUT_REASONS } from "../../eng/PackageTab";
import type { AuthoredView } from "../types";
import type { WorkbenchCommands } from "./commands";
import {
  AI_USE_LIMIT,
  ANSWER_LIMIT,
  type FrozenSubmission,
  frozenStateText,
  handoffBlockers,
  type Manifest,
  sealedFacts,
  sealStopText,
  starterChanges,
} from "./handoff";
import { RunPanel } from "./TestsTab";
import type { PublicTestsState } from "./usePublicTests";

export const HANDOFF_AUTOSAVE_MS = 400;
export const OUTBOX_RETRY_MS = 10_000;

interface Outbox {
  handoff: Record<string, string> | null;
  aiUse: string | null;
  handoffSavedAt: string | null;
}

export function HandoffScreen({
  view,
  starterFiles,
  commands,
  tests,
  dirtyCount,
  conflictCount,
  onSaveAll,
  onBack,
  onSubmitted,
}: {
  view: AuthoredView;
  starterFiles: Array<{ path: string; sha256: string }>;
  commands: WorkbenchCommands;
  tests: PublicTestsState;
  dirtyCount: number;
  conflictCount: number;
  onSaveAll: () => Promise<boolean>;
  onBack: () => void;
  onSubmitted: () => void;
}) {
  const id = view.attempt.id;
  const prompts = view.task.submission.handoffPrompts;
  useStepFocus("handoff");
  const [manifest, setManifest] = useState<Manifest | null>(null);
  const [checking, setChecking] = useState(false);
  const [manifestError, setManifestError] = useState<string | null>(null);
  const [outbox, setOutbox] = useState<"loading" | "loaded" | "failed">("loading");
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [aiUse, setAiUse] = useState("");
  const [savedAt, setSavedAt] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [frozen, setFrozen] = useState<FrozenSubmission | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [sealing, setSealing] = useState(false);
  const [stop, setStop] = useState<string | null>(null);
  const [commitError, setCommitError] = useState<string | null>(null);
  const [resending, setResending] = useState(false);
  const manifestReads = useLatestCall();
  const frozenReads = useLatestCall();
  const outboxReads = useLatestCall();
  const saves = useLatestCall();
  const seals = useLatestCall();
  const resends = useLatestCall();

  const readManifest = async () => {
    const live = manifestReads.begin();
    setChecking(true);
    try {
      const m = (await commands.files.manifest(id)) as Partial<Manifest> | null;
      if (live()) {
        setManifest({ files: m?.files ?? [], removedFromStarter: m?.removedFromStarter ?? [], excluded: m?.excluded ?? [], problems: m?.problems ?? [] });
        setManifestError(null);
      }
    } catch (e) {
      if (live()) setManifestError(formatError(e));
    } finally {
      if (live()) setChecking(false);
    }
  };
  const readFrozen = () => {
    const live = frozenReads.begin();
    return commands.frozen(id).then(
      (f) => live() && setFrozen((f as FrozenSubmission | null) ?? null),
      () => {},
    );
  };

  // Fields typed in before the outbox was read win over what it holds.
  const edited = useRef(new Set<string>());
  const editedAiUse = useRef(false);
  const [reading, setReading] = useState(false);
  const readOutbox = useCallback(() => {
    const live = outboxReads.begin();
    setReading(true);
    commands.outbox(id).then(
      (o) => {
        if (!live()) return;
        const box = o as Outbox;
        const typed = edited.current;
        setAnswers((now) => {
          const merged = { ...(box.handoff ?? {}) };
          for (const k of typed) if (k in now) merged[k] = now[k]!;
          return merged;
        });
        setAiUse((now) => (editedAiUse.current ? now : (box.aiUse ?? "")));
        setSavedAt(box.handoffSavedAt ?? null);
        setSaveError(null);
        setOutbox("loaded");
        setReading(false);
      },
      (e: unknown) => {
        if (!live()) return;
        setSaveError(formatError(e));
        setOutbox("failed");
        setReading(false);
      },
    );
  }, [commands, id, outboxReads]);

  // Read once when the screen opens.
  const readOnOpen = useEffectEvent(() => {
    void readManifest();
    readOutbox();
    void readFrozen();
  });
  useEffect(() => {
    readOnOpen();
  }, [id]);

  // Autosave stays off while the outbox is unread (saving then would replace
  // answers kept earlier); it is read again until it answers.
  useEffect(() => {
    if (outbox !== "failed" || reading) return;
    const t = setTimeout(readOutbox, OUTBOX_RETRY_MS);
    return () => clearTimeout(t);
  }, [outbox, reading, readOutbox]);

  // Answers are kept on this computer 400 ms after the last change; what is
  // still waiting for that timer is written when the screen goes.
  const waiting = useRef<{ id: string; answers: Record<string, string>; aiUse: string } | null>(null);
  useEffect(() => {
    if (outbox !== "loaded") return;
    waiting.current = { id, answers, aiUse };
    const t = setTimeout(() => {
      waiting.current = null;
      const live = saves.begin();
      commands.saveHandoff(id, answers, aiUse).then(
        (at) => {
          if (!live()) return;
          setSavedAt(at);
          setSaveError(null);
        },
        (e: unknown) => live() && setSaveError(formatError(e)),
      );
    }, HANDOFF_AUTOSAVE_MS);
    return () => clearTimeout(t);
  }, [outbox, answers, aiUse, commands, id, saves]);
  useEffect(
    () => () => {
      const w = waiting.current;
      waiting.current = null;
      if (w) commands.saveHandoff(w.id, w.answers, w.aiUse).catch(() => {});
    },
    [commands],
  );

  const blockers = handoffBlockers({ dirtyCount, conflictCount, manifest, prompts, answers, aiUse });

  const seal = async () => {
    if (!manifest) return;
    setStop(null);
    setCommitError(null);
    const live = seals.begin();
    setSealing(true);
    try {
      const a = (await commands.files.seal(id, answers, aiUse, manifest.files)) as { status: string; changed?: string[]; submission?: FrozenSubmission };
      if (!live()) return;
      setConfirming(false);
      if (a.status === "changed") {
        setStop(sealStopText(a.changed ?? []));
        void readManifest();
        return;
      }
      if (a.submission) setFrozen(a.submission);
      if (a.submission?.state === "accepted") onSubmitted();
    } catch (e) {
      if (!live()) return;
      await readFrozen();
      setConfirming(false);
      setCommitError(formatError(e));
    } finally {
      if (live()) setSealing(false);
    }
  };

  const resend = async () => {
    if (!frozen) return;
    const live = resends.begin();
    setResending(true);
    setCommitError(null);
    try {
      const f = (await commands.resend(id, frozen.handoff, frozen.aiUse)) as FrozenSubmission;
      if (!live()) return;
      setFrozen(f);
      if (f?.state === "accepted") onSubmitted();
    } catch (e) {
      if (live()) setCommitError(formatError(e));
    } finally {
      if (live()) setResending(false);
    }
  };

  const head = (
    <div className="row wb-handoff-head">
      <button type="button" className="btn ghost sm" onClick={onBack}>
        <Icon name="arrow-left" /> Back to the workspace
      </button>
      <h1 id="wb-handoff-title">Hand off your work</h1>
    </div>
  );

  if (frozen && (frozen.state === "frozen" || frozen.state === "interrupted")) {
    return (
      <section className="wb-view wb-handoff" aria-label="Hand off your work">
        {head}
        <StatusPill tone="attention">Sealed, not yet received</StatusPill>
        <h2>Your submission is sealed but Varnex has not received it</h2>
        <p>{frozenStateText(frozen)}</p>
        <dl className="wb-facts">
          {sealedFacts(frozen).map((f) => (
            <FactRow key={f.label} k={f.label} v={f.value} mono={f.mono === true} />
          ))}
        </dl>
        {frozen.lastError ? <p className="wb-error">{frozen.lastError}</p> : null}
        <p className="muted">Sends exactly these files with this ID. Your project folder is not read again.</p>
        <button type="button" className="btn" disabled={resending} onClick={() => void resend()}>
          {resending ? "Sending…" : "Send again"}
        </button>
        {commitError ? <p className="wb-error" role="alert">{commitError}</p> : null}
      </section>
    );
  }

  const changes = manifest ? starterChanges(manifest.files, starterFiles) : [];
  const saveLine =
    outbox === "failed" ? (
      <>
        <StatusPill tone="error">Not saved</StatusPill>{" "}
        <span>
          Your saved answers could not be read from this computer, so autosave is off: {saveError}. What you type stays here, and autosave starts
          once they can be read.
        </span>
        <button type="button" className="btn ghost sm" disabled={reading} onClick={readOutbox}>
          {reading ? "Reading…" : "Try again"}
        </button>
      </>
    ) : saveError !== null ? (
      <>
        <StatusPill tone="error">Not saved</StatusPill> <span>Your answers could not be written to this computer: {saveError}</span>
      </>
    ) : savedAt ? (
      <>
        <StatusPill tone="success">Saved on this computer</StatusPill>{" "}
        <span>Last saved at {formatHourMinute(savedAt)}. Varnex receives your answers only when you submit.</span>
      </>
    ) : outbox === "loading" ? (
      <StatusPill tone="pending">Loading</StatusPill>
    ) : (
      <>
        <StatusPill>Not edited</StatusPill> <span>Answers are saved on this computer as you type.</span>
      </>
    );

  return (
    <section className="wb-view wb-handoff" aria-label="Hand off your work">
      {head}
      {frozen?.state === "rejected" ? <p className="wb-error" role="alert">{frozenStateText(frozen)}</p> : null}
      {stop ? (
        <div className="wb-callout" role="alert">
          <p className="wb-callout-title">Submission stopped</p>
          <p>{stop}</p>
        </div>
      ) : null}

      <div className="row">
        <h2>Changed files</h2>
        <button type="button" className="btn ghost sm" disabled={checking} onClick={() => void readManifest()}>
          {checking ? "Checking…" : "Check again"}
        </button>
      </div>
      <p className="muted">Compared with the published starter. Every file below is hashed, and the hashes go into the sealed manifest.</p>
      {manifestError ? <p className="wb-error">{manifestError}</p> : null}
      {!manifest ? (
        checking ? (
          <div role="status" aria-label="Hashing the project files" className="wb-skeleton">
            <Skeleton /> <Skeleton width="70%" />
          </div>
        ) : null
      ) : (
        <>
          {manifest.problems.length > 0 ? <p className="wb-error">{manifest.problems.join(" ")}</p> : null}
          {changes.length === 0 ? (
            <p>No file differs from the starter.</p>
          ) : (
            <ul className="wb-changes">
              {changes.map((c) => (
                <li key={c.path} className="row">
                  <StatusPill tone={c.label === "Deleted" ? "error" : c.label === "Added" ? "success" : "attention"}>{c.label}</StatusPill>
                  <span className="mono">{c.path}</span>
                  <span className="muted">{c.bytes === null ? "not submitted" : formatBytes(c.bytes)}</span>
                </li>
              ))}
            </ul>
          )}
          <details>
            <summary>Manifest: {manifest.files.length} files with SHA-256</summary>
            <ul className="wb-manifest">
              {manifest.files.map((f) => (
                <li key={f.path}>
                  <span className="mono">{f.path}</span> <span className="muted">{formatBytes(f.bytes)}</span> <code className="mono">{f.sha256}</code>
                </li>
              ))}
            </ul>
          </details>
          <details>
            <summary>Left out ({manifest.excluded.length})</summary>
            <ul>
              {manifest.excluded.map((f) => (
                <li key={f.path}>
                  <span className="mono">{f.path}</span> <span className="muted">{LEFT_OUT_REASONS[f.reason] ?? f.reason}</span>
                </li>
              ))}
            </ul>
          </details>
        </>
      )}

      <h2>Tests run</h2>
      {tests.used === 0 ? (
        <p>You have not run the public tests on Varnex's runner. That is allowed; the employer runs its evaluation tests after you submit.</p>
      ) : (
        <>
          <p>
            {tests.used} of {tests.limit} public test runs used. The latest result:
          </p>
          {tests.latest ? <RunPanel run={tests.latest} /> : null}
        </>
      )}

      <h2>Note to the tech lead</h2>
      {prompts.length === 0 ? (
        <p>This task asks no handoff questions, so no note is sent with the submission.</p>
      ) : (
        prompts.map((p) => (
          <label key={p.id} className="wb-field">
            <span>{p.label}</span>
            {p.help ? <span className="muted">{p.help}</span> : null}
            <textarea
              rows={4}
              maxLength={ANSWER_LIMIT}
              disabled={outbox === "loading"}
              value={answers[p.id] ?? ""}
              onChange={(e) => {
                edited.current.add(p.id);
                setAnswers((a) => ({ ...a, [p.id]: e.target.value }));
              }}
            />
          </label>
        ))
      )}
      <label className="wb-field">
        <span>AI assistance</span>
        <span className="muted">Which AI tools you used and for what. Recorded as your statement.</span>
        <textarea rows={3} maxLength={AI_USE_LIMIT} disabled={outbox === "loading"} value={aiUse}
          onChange={(e) => {
            editedAiUse.current = true;
            setAiUse(e.target.value);
          }}
        />
      </label>
      <p className="row wb-save-line">{saveLine}</p>

      <div className="wb-commit">
        <p>{blockers.length > 0 ? blockers.join(" ") : "You submit once. After submitting you cannot change your work."}</p>
        <div className="row">
          {dirtyCount > 0 ? (
            <button
              type="button"
              className="btn ghost"
              onClick={() => {
                void onSaveAll().then(() => readManifest());
              }}
            >
              Save all
            </button>
          ) : null}
          <button type="button" className="btn" disabled={blockers.length > 0} onClick={() => setConfirming(true)}>
            Submit work
          </button>
        </div>
        {commitError ? <p className="wb-error" role="alert">{commitError}</p> : null}
      </div>
      {confirming ? (
        <Dialog
          title="Submit now?"
          onClose={() => !sealing && setConfirming(false)}
          actions={[
            { label: "Keep working", kind: "ghost", onClick: () => setConfirming(false), disabled: sealing },
            { label: "Confirm and submit", onClick: () => void seal(), disabled: sealing, busyLabel: "Sealing and sending…" },
          ]}
        >
          <p>
            The project folder is hashed and sealed on this computer first. If any file changes while that happens, nothing is sent and you can retry. You
            cannot change your work afterwards.
          </p>
        </Dialog>
      ) : null}
    </section>
  );
}

function FactRow({ k, v, mono }: { k: string; v: string; mono: boolean }) {
  return (
    <>
      <dt>{k}</dt>
      <dd className={mono ? "mono" : undefined}>{v}</dd>
    </>
  );
}
