// The standard engineering task view: consent, setup, start, work and the
// submitted stage, all on the platform's state and clock.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { engApi } from "../../api/commands";
import { EvidenceTag, Skeleton, StatusPill } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { useStepFocus } from "../../components/stepFocus";
import { TaskHeader } from "../../components/TaskHeader";
import { standardTaskStage, serverOffset, timeLeftLabel, windowNotice, type StandardStage } from "../../lib/engTask";
import { useLatestLoad } from "../../components/useLatestLoad";
import { formatError, isAuthRequired } from "../../lib/errors";
import { formatHourMinute } from "../../lib/format";
import { PackageTab } from "./PackageTab";
import { panelId, TabList, tabId } from "./TabList";
import { EngReceiptPanel, EngReportPanel, receiptOf } from "./ReceiptReport";
import { CopyCommand, ProjectFolderBox } from "./ProjectFolderBox";
import { ClosedTaskPanel, ConsentAgreement, Facts, List, useStep } from "./panelParts";
import type { AttemptView, EngLocalState, EngMessage, EngView, TaskViewProps } from "./viewTypes";
import "./eng.css";

const STEP: Partial<Record<StandardStage, number>> = { consent: 0, setup: 1, ready: 2, working: 3, submitted: 4 };
const RELOAD_MS: Partial<Record<StandardStage, number>> = { working: 20_000, submitted: 60_000 };

interface Shown {
  data: AttemptView;
  offset: number;
}

export function EngTaskView({ attemptId, onBack, onSignInExpired, onTimer }: TaskViewProps) {
  const [now, setNow] = useState(() => Date.now());
  const callbacks = useRef({ onSignInExpired, onTimer });
  callbacks.current = { onSignInExpired, onTimer };

  // The offset to the platform's clock is taken when each answer arrives.
  const withOffset = (next: AttemptView): Shown => ({ data: next, offset: serverOffset(next.view?.serverNow, Date.now()) });
  const shown = useLatestLoad(async () => withOffset((await engApi.openAttempt(attemptId)) as AttemptView), [attemptId]);
  const { load, put } = shown;
  // A step's answer is the newest view: a reload still under way is dropped.
  const take = useCallback((next: AttemptView) => put(withOffset(next)), [put]);
  const data = shown.value?.data ?? null;
  const offset = shown.value?.offset ?? 0;
  const signedOut = isAuthRequired(shown.cause);
  const loadError = !data && !signedOut ? shown.error : null;
  const refreshError = data && !signedOut ? shown.error : null;

  useEffect(() => {
    if (signedOut) callbacks.current.onSignInExpired();
  }, [signedOut, shown.cause]);
  useEffect(() => () => callbacks.current.onTimer(false), []);

  const stage = data ? standardTaskStage(data.view.attempt.status, data.view.attempt.consentedAt) : null;

  useEffect(() => {
    callbacks.current.onTimer(stage === "working");
    const every = stage ? RELOAD_MS[stage] : undefined;
    if (!every) return;
    const reload = setInterval(() => void load(), every);
    const tick = stage === "working" ? setInterval(() => setNow(Date.now()), 1000) : null;
    return () => {
      clearInterval(reload);
      if (tick) clearInterval(tick);
    };
  }, [stage, load]);

  if (!data || !stage) {
    return (
      <div className="page eng-task">
        <button type="button" className="btn quiet sm" onClick={onBack}>
          <Icon name="arrow-left" />
          Engineering tasks
        </button>
        {loadError ? (
          <div className="eng-state mt-3" role="alert">
            <h1 className="strong">This task could not be opened</h1>
            <p>{loadError}</p>
            <button type="button" className="btn" onClick={() => void load()}>
              Try again
            </button>
          </div>
        ) : (
          <div className="eng-rows mt-3" role="status" aria-label="Loading task">
            <Skeleton width="50%" height={28} />
            <Skeleton width="80%" height={14} />
            <Skeleton width="70%" height={14} />
          </div>
        )}
      </div>
    );
  }

  const v = data.view;
  const timer = stage === "working" ? timeLeftLabel(v.attempt.dueAt, now + offset) : null;
  const notice = stage === "working" ? windowNotice(v.attempt.window, v.scenario.submissionGraceMinutes) : null;
  const setLocal = (local: EngLocalState) => put((s) => ({ ...s!, data: { ...s!.data, local } }));
  const folder = (
    <ProjectFolderBox attemptId={attemptId} local={data.local} plannedDir={data.plannedProjectDir} onLocal={setLocal} />
  );
  const os = data.os === "windows" ? "windows" : "unix";

  return (
    <div className="page eng-task">
      <TaskHeader
        title={v.scenario.title}
        role={v.role.organizationName ? `${v.role.title} · ${v.role.organizationName}` : v.role.title}
        summary={stage === "working" || stage === "submitted" ? undefined : v.scenario.summary}
        step={STEP[stage]}
        onBack={onBack}
        timer={timer ? <span className={`eng-timer eng-timer-${timer.tone}`} role="timer">{timer.label}</span> : undefined}
      />
      {refreshError ? (
        <div className="error eng-callout" role="alert">
          <p className="strong">Varnex could not refresh this task</p>
          <p>{refreshError}</p>
          <button type="button" className="btn sm ghost" onClick={() => void load()}>
            Try again
          </button>
        </div>
      ) : null}
      {notice ? (
        <div className="notice eng-callout" role="status">
          <p>{notice}</p>
        </div>
      ) : null}
      {stage === "withdrawn" || stage === "expired" ? <ClosedTaskPanel withdrawn={stage === "withdrawn"} /> : null}
      {stage === "consent" ? <ConsentPanel view={v} onDone={take} /> : null}
      {stage === "setup" ? <SetupPanel view={v} os={os} folder={folder} onDone={take} /> : null}
      {stage === "ready" ? <ReadyPanel view={v} folder={folder} onDone={take} /> : null}
      {stage === "working" ? (
        <WorkingPanel data={data} os={os} folder={folder} onReload={load} onSignInExpired={onSignInExpired} />
      ) : null}
      {stage === "submitted" ? (
        <>
          <EngReceiptPanel data={data} />
          <EngReportPanel attemptId={attemptId} processing={receiptOf(data)?.processing ?? ""} />
        </>
      ) : null}
    </div>
  );
}

function ConsentPanel({ view, onDone }: { view: EngView; onDone: (v: AttemptView) => void }) {
  const step = useStep(() => engApi.recordConsent(view.attempt.id), onDone);
  useStepFocus("eng-consent");
  const s = view.scenario;
  const a = view.attempt;
  const ext = a.extensionMinutes ?? 0;
  const stack = s.stack ?? [];
  const prompts = s.handoffPrompts ?? [];
  return (
    <section className="eng-panel" aria-labelledby="eng-consent-title">
      <h2 className="eng-panel-title" id="eng-consent-title">
        Prepare for the task
      </h2>
      <p className="muted">Nothing is timed yet. Setup is never timed either: the clock starts only when you press Start.</p>
      <Facts
        rows={[
          ["Role", view.role.organizationName ? `${view.role.title} at ${view.role.organizationName}` : view.role.title],
          [
            "Time limit",
            `${a.allowedMinutes + ext} minutes from the moment you press Start${ext > 0 ? ` (including a ${ext}-minute extension)` : ""}. The task is designed for about ${s.targetMinutes} minutes of work.`,
          ],
          ["Stack", stack.length ? stack.join(", ") : "See the brief"],
          ["Setup", "Run the setup check in your own terminal before Start; that time is never counted"],
        ]}
      />
      <List
        title="What you deliver"
        items={[
          ...(s.initialRequirements ?? []).slice(0, 6),
          "A ZIP of your project folder built from this computer (or the same package from the website).",
          ...(prompts.length ? [`Short handoff answers: ${prompts.map((p) => p.label).join("; ")}.`] : []),
        ]}
      />
      <List
        title="Tools you need"
        items={[
          `${stack.length ? stack.join(", ") : "the languages listed in the brief"}, to complete the task and run the public tests in your own terminal.`,
          "A code editor. Any editor works; the app can open VS Code or Cursor for you if either is installed.",
          "An internet connection to paste the setup result, send team messages, upload your package and submit.",
          ...(s.prerequisites ?? []),
        ]}
      />
      <List
        title="AI policy"
        items={s.aiPolicy?.length ? s.aiPolicy : ["Any editor, documentation, search and AI assistant, as at work."]}
      />
      <List
        title="What the employer receives"
        items={[
          "Your uploaded ZIP, handoff answers, team messages, test results, your start and submit times, and the report their team writes.",
          "You receive the report once the hiring team releases it, without their private notes.",
        ]}
      />
      <List
        title="Submission rules"
        items={[
          "You submit once. After submitting you cannot change your work.",
          `Submit before the time runs out. A ${s.submissionGraceMinutes}-minute grace period follows the deadline; anything submitted in it is marked late.`,
          "Only the files shown in the package check are sent. Caches, environments and files that look like credentials are left out.",
          "Upload a package that passes Varnex's checks before you submit.",
          ...(s.packaging ?? []),
        ]}
      />
      <List
        title="Recorded"
        mark="yes"
        items={[
          "When you accept these terms, paste the setup result, press Start and submit, using Varnex's server clock.",
          "Your messages in the team thread, teammate replies, and when each was sent.",
          "The setup result you paste and the runtime it reports.",
          "Each package you upload (ZIP of the project folder) and your handoff answers.",
          "Isolated-environment test results on the submitted ZIP. People on the hiring team review them and make any decision; Varnex does not.",
        ]}
      />
      <List
        title="Not recorded"
        mark="no"
        items={[
          "Keystrokes, typing, or anything you do in your editor between uploads.",
          "Your screen, camera, microphone or clipboard.",
          "Other apps, processes, browser tabs or websites.",
          "Any file outside this task's project folder until you choose to package and upload.",
          "AI tools you use outside Varnex. Anything you say about them is recorded only as your statement.",
        ]}
      />
      <List
        title="What this app does on your computer"
        items={[
          "This app downloads the starter project into one folder on this computer and checks it against the hash Varnex sends.",
          "It reads that folder only when you preview or upload your package, and shows you every file it includes or leaves out first.",
          "It never runs your code and never watches your editor, screen or other files. Team replies come from the Varnex server.",
          "Opening VS Code or Cursor happens only when you choose it and only if that editor's command-line launcher is installed.",
        ]}
      />
      {s.accommodations?.length ? (
        <details className="eng-details">
          <summary>Accessibility, extensions and support</summary>
          <ul>
            {s.accommodations.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        </details>
      ) : null}
      <ConsentAgreement step={step} />
    </section>
  );
}

const ENV_PILL: Record<string, [string, "success" | "attention"]> = {
  validated: ["Confirmed", "success"],
  unsupported: ["Not supported", "attention"],
};

function SetupPanel({
  view,
  os,
  folder,
  onDone,
}: {
  view: EngView;
  os: "windows" | "unix";
  folder: ReactNode;
  onDone: (v: AttemptView) => void;
}) {
  const [code, setCode] = useState("");
  const step = useStep(() => engApi.confirmSetup(view.attempt.id, code), onDone);
  useStepFocus("eng-setup");
  const s = view.scenario;
  const submit = () => {
    if (code.trim() !== "" && !step.busy) void step.go();
  };
  return (
    <section className="eng-panel" aria-labelledby="eng-setup-title">
      <h2 className="eng-panel-title" id="eng-setup-title">
        Set up on your computer
      </h2>
      <p className="muted">Setup time does not count. The timer starts only when you press Start.</p>
      <ol className="eng-steps">
        <li>
          <h3 className="section-label">Download the starter project</h3>
          {folder}
        </li>
        <li>
          <h3 className="section-label">Open the folder in your editor and run the setup check</h3>
          <p>Open the project folder (the one containing preflight.py) in your editor, open a terminal there and run:</p>
          <CopyCommand label="Setup check command" text={s.setupCommands?.[os] ?? ""} />
          {(s.prerequisites ?? []).map((p, i) => (
            <p key={i} className="muted">
              {p}
            </p>
          ))}
          <p className="muted">
            Some public tests fail at this point. That is the incident you will fix, not a setup problem. This app does
            not run the check for you.
          </p>
        </li>
        <li>
          <h3 className="section-label">Paste the setup result</h3>
          <p>Copy the last line the check prints, which starts with Setup code:.</p>
          <form
            className="row"
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <input
              className="input mono"
              placeholder="Setup code: …"
              aria-label="Setup result"
              spellCheck={false}
              autoComplete="off"
              value={code}
              aria-invalid={step.error ? true : undefined}
              onChange={(e) => setCode(e.target.value)}
            />
            <button type="submit" className="btn" disabled={code.trim() === "" || step.busy}>
              {step.busy ? "Checking…" : "Confirm setup"}
            </button>
          </form>
          {step.error ? (
            <p className="error mt-2" role="alert">
              {step.error}
            </p>
          ) : null}
          <details className="eng-details" open={step.error ? true : undefined}>
            <summary>Troubleshooting</summary>
            <ul>
              <li>
                Windows: if you see “python is not recognized”, try py preflight.py. If that also fails, install Python
                3.12 from the Python website with “Add python.exe to PATH” ticked, then open a new terminal.
              </li>
              <li>“command not found: python” (macOS or Linux): use python3 preflight.py.</li>
              <li>“not supported for this task”: install Python 3.11, 3.12 or 3.13 and run the check again.</li>
              <li>
                “public tests could not be collected”: the terminal is in the wrong folder. Open the project folder that
                contains preflight.py and run it there.
              </li>
              <li>You can paste the whole line or just the code. Trying again never creates a new attempt.</li>
            </ul>
            <p>Setup problems are never held against you.</p>
          </details>
        </li>
      </ol>
      {s.supportedEnvironments?.length ? (
        <section className="eng-list">
          <h3 className="section-label">Supported setups</h3>
          <ul>
            {s.supportedEnvironments.map((env) => {
              const [label, tone] = ENV_PILL[env.status] ?? ["Should work", "neutral" as const];
              return (
                <li key={env.label}>
                  <span className="strong">{env.label}</span> <StatusPill tone={tone}>{label}</StatusPill>{" "}
                  <span className="muted">{env.note}</span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </section>
  );
}

function ReadyPanel({ view, folder, onDone }: { view: EngView; folder: ReactNode; onDone: (v: AttemptView) => void }) {
  const step = useStep(() => engApi.start(view.attempt.id), onDone);
  useStepFocus("eng-ready");
  const a = view.attempt;
  const s = view.scenario;
  const runtime = a.preflightRuntime ? ` on ${a.preflightRuntime.replace(/python/, "Python")}` : "";
  return (
    <section className="eng-panel" aria-labelledby="eng-ready-title">
      <h2 className="eng-panel-title" id="eng-ready-title">
        Ready to start
      </h2>
      <p className="muted">Setup confirmed{runtime}.</p>
      <Facts
        rows={[
          ["Window", `${a.allowedMinutes + (a.extensionMinutes ?? 0)} minutes from when you press Start, for about ${s.targetMinutes} minutes of work`],
          ["You will submit", "Your project as a ZIP, and three short handoff answers"],
          ["Team messages", `Keep this app open. One requirement update arrives about ${s.updateAfterMinutes} minutes in`],
          ["Leaving the app", "The timer keeps running on the server. Reopening never restarts it"],
        ]}
      />
      {folder}
      <p className="muted">
        Your project files stay on your computer. Varnex saves your team messages and handoff drafts as you type, but it
        does not back up code you have not uploaded.
      </p>
      {step.error ? (
        <p className="error mt-2" role="alert">
          {step.error}
        </p>
      ) : null}
      <button type="button" className="btn lg mt-2" disabled={step.busy} onClick={() => void step.go()}>
        {step.busy ? "Starting…" : "Start the task"}
      </button>
    </section>
  );
}

type WorkTab = "brief" | "team" | "package";

function WorkingPanel({
  data,
  os,
  folder,
  onReload,
  onSignInExpired,
}: {
  data: AttemptView;
  os: "windows" | "unix";
  folder: ReactNode;
  onReload: () => Promise<void>;
  onSignInExpired: () => void;
}) {
  const v = data.view;
  const s = v.scenario;
  const [tab, setTab] = useState<WorkTab>("brief");
  const [messages, setMessages] = useState<EngMessage[]>(v.messages ?? []);
  const [ackBusy, setAckBusy] = useState(false);
  const [ackError, setAckError] = useState<string | null>(null);

  // A reload that started before a send may bring fewer messages: keep the longer list.
  useEffect(() => {
    setMessages((cur) => ((v.messages ?? []).length >= cur.length ? (v.messages ?? []) : cur));
  }, [v.messages]);

  const acknowledge = async () => {
    setAckBusy(true);
    setAckError(null);
    try {
      await engApi.acknowledgeUpdate(v.attempt.id);
      await onReload();
    } catch (e) {
      setAckError(formatError(e));
    } finally {
      setAckBusy(false);
    }
  };

  const tabs: Array<[WorkTab, string]> = [
    ["brief", "Brief"],
    ["team", `Team (${messages.length})`],
    ["package", "Package & submit"],
  ];
  const read = !!v.attempt.updateAcknowledgedAt;

  return (
    <>
      {v.update ? (
        <div className={read ? "eng-update eng-update-read" : "eng-update"} role="region" aria-label="Requirement update">
          <p className="strong">
            Requirement update from {v.update.from}: {v.update.title}
          </p>
          <p className="eng-pre">{v.update.body}</p>
          {read ? (
            <span className="muted">Read</span>
          ) : (
            <button type="button" className="btn sm" disabled={ackBusy} onClick={() => void acknowledge()}>
              {ackBusy ? "Saving…" : "Mark as read"}
            </button>
          )}
          {ackError ? (
            <p className="error" role="alert">
              {ackError}
            </p>
          ) : null}
        </div>
      ) : null}
      <TabList
        label="Task"
        idPrefix="eng"
        selected={tab}
        onSelect={setTab}
        tabs={tabs.map(([id, label]) => ({ id, label }))}
      />
      <div role="tabpanel" id={panelId("eng", tab)} aria-labelledby={tabId("eng", tab)} className="eng-tabpanel">
        {tab === "brief" ? (
          <div className="eng-brief">
            {folder}
            <List title="The task" items={s.candidateBrief ?? []} />
            <List
              title="Requirements"
              items={[...(s.initialRequirements ?? []), ...(v.update ? ["The requirement update above also applies."] : [])]}
            />
            {s.resources?.length ? (
              <section className="eng-list">
                <h3 className="section-label">In the project</h3>
                <ul>
                  {s.resources.map((r) => (
                    <li key={r.path}>
                      <span className="mono">{r.path}</span> {r.description}
                    </li>
                  ))}
                </ul>
              </section>
            ) : null}
            <section className="eng-list">
              <h3 className="section-label">Run the public tests</h3>
              <CopyCommand label="Test command" text={s.testCommands?.[os] ?? ""} />
            </section>
            {s.knownIssues?.length ? (
              <details className="eng-details">
                <summary>Known issues</summary>
                <ul>
                  {s.knownIssues.map((t, i) => (
                    <li key={i}>{t}</li>
                  ))}
                </ul>
              </details>
            ) : null}
            <details className="eng-details">
              <summary>Allowed tools and AI use</summary>
              <ul>
                {(s.aiPolicy ?? []).map((t, i) => (
                  <li key={i}>{t}</li>
                ))}
              </ul>
            </details>
          </div>
        ) : null}
        {tab === "team" ? <TeamThread view={v} messages={messages} onMessages={setMessages} /> : null}
        {tab === "package" ? <PackageTab data={data} folder={folder} onReload={onReload} onSignInExpired={onSignInExpired} /> : null}
      </div>
    </>
  );
}

function TeamThread({
  view,
  messages,
  onMessages,
}: {
  view: EngView;
  messages: EngMessage[];
  onMessages: (m: EngMessage[]) => void;
}) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const team = view.scenario.teammates ?? [];
  const sorted = [...messages].sort((a, b) => a.seq - b.seq);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: "end" });
  }, [messages.length]);

  const send = async () => {
    const body = text.trim();
    if (body === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      const list = (await engApi.sendMessage(view.attempt.id, body)) as EngMessage[];
      onMessages(Array.isArray(list) ? list : messages);
      setText("");
    } catch (e) {
      setError(formatError(e));
    } finally {
      setBusy(false);
    }
  };

  const who = (m: EngMessage) => {
    if (m.sender === "candidate") return "You";
    const mate = team.find((t) => t.id === m.teammate_id);
    return mate ? `${mate.name} · ${mate.title}` : "Team";
  };

  return (
    <div className="eng-team">
      <p className="muted">
        The team is simulated. Replies are written by the Varnex server from the task’s scenario, and your messages are
        part of what the hiring team reviews.
      </p>
      {team.length ? (
        <ul className="eng-roster">
          {team.map((t) => (
            <li key={t.id}>
              <span className="strong">{t.name}</span> · {t.title}
              {t.askAbout ? <span className="muted"> Ask about: {t.askAbout}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
      <div className="eng-thread">
        {sorted.length === 0 ? (
          <div className="empty-state" role="status">
            <p className="empty-title">No messages yet</p>
            <p className="empty-body">Your lead's kickoff appears here when the task starts.</p>
          </div>
        ) : (
          sorted.map((m) => (
            <div key={m.id} className={m.sender === "candidate" ? "eng-msg eng-msg-mine" : "eng-msg"}>
              <div className="row">
                <span className="strong">{who(m)}</span>
                {m.sender !== "candidate" ? <EvidenceTag kind="generated" label="Teammate" /> : null}
                <span className="muted">{formatHourMinute(m.created_at)}</span>
              </div>
              <p className="eng-pre">{m.body}</p>
            </div>
          ))
        )}
        <div ref={endRef} />
      </div>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="eng-composer">
        <textarea
          className="textarea"
          rows={3}
          maxLength={4000}
          placeholder="Message the team (Ctrl+Enter to send)"
          aria-label="Message to the team"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button type="button" className="btn" disabled={busy} onClick={() => void send()}>
          {busy ? "Sending…" : "Send"}
        </button>
      </div>
    </div>
  );
}
