// The Simulations screen: engineering tasks with their invitations, and the
// invitations to timed simulations with the assignment code box.
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { api, authoredApi, engApi } from "../../api/commands";
import { EmptyState, Skeleton, Spinner, StatusPill } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { normalizeAssignmentCode, filterCodeInput } from "../../lib/assignmentCode";
import { formatError, isAuthRequired } from "../../lib/errors";
import { expiryLabel, expiryTone, formatDate, formatDateTime, formatHourMinute } from "../../lib/format";
import { taskRowStatus } from "../../lib/taskRowStatus";
import { panelId, TabList, tabId } from "./TabList";
import type { EngTaskListFull, InboxInvitation, LocalReceiptEntry } from "./types";
import "./eng.css";

export type SimTab = "tasks" | "invitations";

export interface SimulationsProps {
  initialTab?: SimTab;
  invitationCount: number | null;
  onOpenTask: (id: string, kind: string) => void;
  onSignInExpired: () => void;
  onAcceptSimInvitation: (inv: { id: string; organizationName: string; simulationTitle: string }) => void;
}

const TABS: Array<{ id: SimTab; label: string }> = [
  { id: "tasks", label: "Engineering tasks" },
  { id: "invitations", label: "Simulation invitations" },
];

/** A ref that turns true once the component is gone, so late answers are dropped. */
function useGone() {
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);
  return gone;
}

export function SimulationsScreen(props: SimulationsProps) {
  const [tab, setTab] = useState<SimTab>(props.initialTab ?? "tasks");

  return (
    <div className="page eng-sims">
      <div className="page-head">
        <h1 className="page-title">Simulations</h1>
        <p className="page-sub">
          Engineering tasks in your own editor and hiring invitations for timed simulations. Setup is never counted — the
          clock starts only when you press Start.
        </p>
      </div>
      <TabList
        label="Simulations"
        idPrefix="sim"
        selected={tab}
        onSelect={setTab}
        tabs={TABS.map((t) => ({
          id: t.id,
          label: (
            <>
              {t.label}
              {t.id === "invitations" && props.invitationCount && props.invitationCount > 0 ? (
                <span className="nav-badge" aria-label={`${props.invitationCount} invitations`}>
                  {props.invitationCount}
                </span>
              ) : null}
            </>
          ),
        }))}
      />
      <div role="tabpanel" id={panelId("sim", tab)} aria-labelledby={tabId("sim", tab)} className="eng-tabpanel">
        {tab === "tasks" ? (
          <TaskListPanel onOpenTask={props.onOpenTask} onSignInExpired={props.onSignInExpired} />
        ) : (
          <>
            <InvitationsPanel onAccept={props.onAcceptSimInvitation} />
            <CodeBox onOpenTask={props.onOpenTask} />
          </>
        )}
      </div>
    </div>
  );
}

function RefreshButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  return (
    <button type="button" className="btn ghost sm" disabled={busy} onClick={onClick}>
      {busy ? <Spinner /> : <Icon name="refresh" />}
      {busy ? "Refreshing…" : "Refresh"}
    </button>
  );
}

function SkeletonRows({ label }: { label: string }) {
  return (
    <div className="eng-rows" role="status" aria-label={label}>
      {[0, 1, 2].map((i) => (
        <div className="eng-row" key={i}>
          <Skeleton width="40%" height={14} />
          <Skeleton width="25%" height={12} />
        </div>
      ))}
    </div>
  );
}

async function readReceipts(): Promise<LocalReceiptEntry[]> {
  try {
    const list = await authoredApi.localReceipts();
    return Array.isArray(list) ? (list as LocalReceiptEntry[]) : [];
  } catch {
    return [];
  }
}

function TaskListPanel({ onOpenTask, onSignInExpired }: Pick<SimulationsProps, "onOpenTask" | "onSignInExpired">) {
  const gone = useGone();
  const [list, setList] = useState<EngTaskListFull | null>(null);
  const [loadedAt, setLoadedAt] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [receipts, setReceipts] = useState<LocalReceiptEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const [accepting, setAccepting] = useState<string | null>(null);

  const load = async () => {
    setBusy(true);
    setError(null);
    const [found, loaded] = await Promise.all([
      readReceipts(),
      engApi.listTasks().then(
        (l) => ({ ok: l as unknown as EngTaskListFull }),
        (e: unknown) => ({ err: e }),
      ),
    ]);
    if (gone.current) return;
    setReceipts(found);
    if ("ok" in loaded) {
      setList(loaded.ok);
      setLoadedAt(Date.now());
    } else if (isAuthRequired(loaded.err)) {
      onSignInExpired();
    } else {
      setError(formatError(loaded.err));
    }
    setBusy(false);
  };

  const loadOnShow = useEffectEvent(() => void load());
  useEffect(() => {
    loadOnShow();
  }, []);

  const openInbox = async () => {
    try {
      await api.openInboxWeb();
    } catch (e) {
      if (!gone.current) setError(formatError(e));
    }
  };

  const accept = async (id: string) => {
    setAccepting(id);
    setError(null);
    try {
      const attemptId = await engApi.acceptInvitation(id);
      let kind = "standard";
      try {
        const again = (await engApi.listTasks()) as unknown as EngTaskListFull;
        if (again?.attempts?.find((a) => a.id === attemptId)?.kind === "authored") kind = "authored";
      } catch {
        // Without a list the task opens as a standard one.
      }
      if (gone.current) return;
      onOpenTask(attemptId, kind);
    } catch (e) {
      if (gone.current) return;
      setAccepting(null);
      if (isAuthRequired(e)) onSignInExpired();
      else setError(formatError(e));
    }
  };

  const toolbar = (
    <div className="row eng-toolbar">
      <RefreshButton busy={busy} onClick={() => void load()} />
      {!busy && loadedAt !== null ? <span className="muted">Updated {formatHourMinute(loadedAt)}</span> : null}
    </div>
  );

  if (!list && !error) {
    return (
      <>
        {toolbar}
        <SkeletonRows label="Loading engineering tasks" />
      </>
    );
  }

  if (!list) {
    const accepted = receipts.filter((r) => r.state === "accepted");
    return (
      <>
        {toolbar}
        <div className="eng-state" role="alert">
          <p className="strong">Your tasks could not be loaded</p>
          <p>{error}</p>
          <button type="button" className="btn" disabled={busy} onClick={() => void load()}>
            {busy ? "Trying again…" : "Try again"}
          </button>
        </div>
        {accepted.length > 0 ? (
          <section className="eng-section" aria-label="Receipts saved on this computer">
            <h2 className="section-label">
              Receipts saved on this computer <span className="muted">{accepted.length}</span>
            </h2>
            <p className="muted">These open without a connection.</p>
            <div className="eng-rows">
              {accepted.map((r) => (
                <div className="eng-row" key={r.clientSubmissionId}>
                  <div className="eng-row-main">
                    <span className="mono">{r.submissionId || r.clientSubmissionId}</span>
                    <span className="muted">
                      {r.submittedAt ? `Submitted ${formatDateTime(r.submittedAt)}` : "Submitted"}
                    </span>
                  </div>
                  <StatusPill tone="success">Received by Varnex</StatusPill>
                  <button type="button" className="btn ghost sm" onClick={() => onOpenTask(r.attemptId, "authored")}>
                    Receipt
                  </button>
                </div>
              ))}
            </div>
          </section>
        ) : null}
      </>
    );
  }

  const attempts = list.attempts ?? [];
  const invitations = list.invitations ?? [];
  const sealed = new Set(
    receipts.filter((r) => r.state === "frozen" || r.state === "interrupted").map((r) => r.attemptId),
  );

  return (
    <>
      {toolbar}
      {error ? (
        <div className="error eng-callout" role="alert">
          <p className="strong">The list could not be refreshed</p>
          <p>
            {error}
            {loadedAt !== null ? ` Showing the list loaded at ${formatHourMinute(loadedAt)}.` : ""}
          </p>
        </div>
      ) : null}
      {list.inboxVerified === false ? (
        <div className="notice eng-callout">
          <p className="strong">Confirm your email to see invitations</p>
          <p>
            Varnex e-mails a 6-digit code to the address you signed in with. Enter it once on the Varnex website, then
            refresh this list. Tasks you have already accepted stay available below.
          </p>
          <div className="row">
            <button type="button" className="btn sm" onClick={() => void openInbox()}>
              Open the Varnex website
            </button>
            <button type="button" className="btn ghost sm" disabled={busy} onClick={() => void load()}>
              I’ve confirmed, refresh
            </button>
          </div>
        </div>
      ) : null}
      {attempts.length === 0 && invitations.length === 0 ? (
        <EmptyState
          icon="flask"
          title="No engineering tasks yet"
          body="When an employer invites you to an engineering task, it appears here. Invitations go to the email you signed in with."
          action={busy ? undefined : { label: "Refresh", onClick: () => void load() }}
        />
      ) : null}
      {invitations.length > 0 ? (
        <section className="eng-section" aria-label="Waiting for you">
          <h2 className="section-label">
            Waiting for you <span className="muted">{invitations.length}</span>
          </h2>
          <p className="muted">Accepting opens the preparation screen. Nothing is timed until you press Start.</p>
          <div className="eng-rows">
            {invitations.map((inv) => (
              <div className="eng-row" key={inv.id}>
                <div className="eng-row-main">
                  <span className="strong">{inv.roleTitle}</span>
                  <span className="muted">
                    {inv.organizationName || "Employer"} · {inv.allowedMinutes} min once started ·{" "}
                    <span className={expiryTone(inv.expiresAt) === "soon" ? "tag tag-attention" : undefined}>
                      {expiryLabel(inv.expiresAt)}
                    </span>
                  </span>
                </div>
                <button
                  type="button"
                  className="btn sm"
                  disabled={accepting !== null}
                  aria-label={`Accept ${inv.roleTitle}${inv.organizationName ? ` from ${inv.organizationName}` : ""}`}
                  onClick={() => void accept(inv.id)}
                >
                  {accepting === inv.id ? (
                    <>
                      <Spinner />
                      Accepting…
                    </>
                  ) : (
                    "Accept"
                  )}
                </button>
              </div>
            ))}
          </div>
        </section>
      ) : null}
      {attempts.length > 0 ? (
        <section className="eng-section" aria-label="Your tasks">
          <h2 className="section-label">
            Your tasks <span className="muted">{attempts.length}</span>
          </h2>
          <div className="eng-rows">
            {attempts.map((a) => {
              const row = taskRowStatus(a.status, a.reportReleased, a.dueAt);
              return (
                <div className="eng-row" key={a.id}>
                  <div className="eng-row-main">
                    <span className="strong">{a.roleTitle}</span>
                    <span className="muted">
                      {a.organizationName || "Employer"} · {a.allowedMinutes} min window
                      {a.submittedAt ? ` · Submitted ${formatDate(a.submittedAt)}` : ""}
                    </span>
                  </div>
                  <div className="row">
                    {a.kind === "authored" && a.status === "in_progress" && sealed.has(a.id) ? (
                      <StatusPill tone="attention">Sealed, not yet sent</StatusPill>
                    ) : null}
                    <StatusPill tone={row.tone}>{row.label}</StatusPill>
                    <button
                      type="button"
                      className={row.open ? "btn sm" : "btn ghost sm"}
                      aria-label={`${row.action}: ${a.roleTitle}`}
                      onClick={() => onOpenTask(a.id, a.kind)}
                    >
                      {row.action}
                    </button>
                  </div>
                </div>
              );
            })}
          </div>
        </section>
      ) : null}
    </>
  );
}

function InvitationsPanel({ onAccept }: { onAccept: SimulationsProps["onAcceptSimInvitation"] }) {
  const gone = useGone();
  const [list, setList] = useState<InboxInvitation[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);

  const load = async () => {
    setBusy(true);
    try {
      const l = await api.listInvitations();
      if (gone.current) return;
      setList(Array.isArray(l) ? (l as InboxInvitation[]) : []);
      setError(null);
    } catch (e) {
      if (!gone.current) setError(formatError(e));
    } finally {
      if (!gone.current) setBusy(false);
    }
  };
  const loadOnShow = useEffectEvent(() => void load());
  useEffect(() => {
    loadOnShow();
  }, []);

  return (
    <>
      <div className="row eng-toolbar">
        <RefreshButton busy={busy} onClick={() => void load()} />
      </div>
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
      {list === null ? (
        error ? null : <SkeletonRows label="Loading invitations" />
      ) : list.length === 0 ? (
        <EmptyState
          icon="inbox"
          title="No pending invitations"
          body="When an employer invites you to a work simulation, it appears here with the role, the assignment, and its expiry."
          action={{ label: "Refresh", onClick: () => void load() }}
        />
      ) : (
        <div className="eng-rows">
          {list.map((inv) => (
            <div className="eng-row" key={inv.id}>
              <div className="eng-row-main">
                <span className="eyebrow">{inv.organizationName}</span>
                <span className="strong">{inv.simulationTitle}</span>
                <span className="row muted">
                  {inv.roleTitle ? <span className="chip">{inv.roleTitle}</span> : null}
                  <span className={expiryTone(inv.expiresAt) === "soon" ? "tag tag-attention" : undefined}>
                    {expiryLabel(inv.expiresAt)}
                  </span>
                  {inv.status === "opened" ? <span>· opened</span> : null}
                </span>
              </div>
              <button
                type="button"
                className="btn sm"
                disabled={chosen !== null}
                onClick={() => {
                  setChosen(inv.id);
                  onAccept({ id: inv.id, organizationName: inv.organizationName, simulationTitle: inv.simulationTitle });
                }}
              >
                {chosen === inv.id ? "Accepting…" : "Accept"}
              </button>
            </div>
          ))}
        </div>
      )}
    </>
  );
}

function CodeBox({ onOpenTask }: { onOpenTask: SimulationsProps["onOpenTask"] }) {
  const gone = useGone();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const code = normalizeAssignmentCode(text);

  const redeem = async () => {
    if (!code || busy) return;
    setBusy(true);
    setError(null);
    try {
      const out = (await engApi.redeemCode(code)) as { attemptId: string; kind: string };
      if (gone.current) return;
      setText("");
      onOpenTask(out.attemptId, out.kind);
    } catch (e) {
      if (!gone.current) setError(formatError(e));
    } finally {
      if (!gone.current) setBusy(false);
    }
  };

  return (
    <section className="eng-codebox" aria-labelledby="eng-code-title">
      <h2 className="section-label" id="eng-code-title">
        Have an assignment code?
      </h2>
      <p className="muted">
        Enter the code from the employer’s email, like VRX-ABCD-2345. It works only for the email address it was sent
        to. Entering it opens the task; the timer starts only when you press Start.
      </p>
      <div className="row">
        <input
          className="input mono eng-code-input"
          placeholder="VRX-XXXX-XXXX"
          aria-label="Assignment code"
          spellCheck={false}
          autoComplete="off"
          value={text}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? "eng-code-error" : undefined}
          onChange={(e) => {
            setText(filterCodeInput(e.target.value));
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void redeem();
            }
          }}
        />
        <button type="button" className="btn" disabled={!code || busy} onClick={() => void redeem()}>
          {busy ? "Checking…" : "Open task"}
        </button>
      </div>
      {error ? (
        <p className="error mt-2" role="alert" id="eng-code-error">
          {error}
        </p>
      ) : null}
    </section>
  );
}
