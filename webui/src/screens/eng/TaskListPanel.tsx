// The engineering tasks tab: the invitations and tasks the platform lists,
// with the receipts saved on this computer when the list cannot be read.
import { useEffect, useEffectEvent, useState } from "react";
import { api, authoredApi, engApi } from "../../api/commands";
import { EmptyState } from "../../components/basics";
import { focusThen } from "../../components/stepFocus";
import { useLatestCall } from "../../components/useLatestLoad";
import { formatError } from "../../api/errors";
import { formatHourMinute } from "../../lib/format";
import { RefreshButton, SkeletonRows } from "./listParts";
import type { SimulationsProps } from "./simulationsProps";
import { SavedReceipts, WaitingInvitations, YourTasks } from "./TaskListSections";
import type { EngTaskListFull, LocalReceiptEntry } from "./types";

async function readReceipts(): Promise<LocalReceiptEntry[]> {
  try {
    const list = await authoredApi.localReceipts();
    return Array.isArray(list) ? (list as LocalReceiptEntry[]) : [];
  } catch {
    return [];
  }
}

export function TaskListPanel({ onOpenTask }: Pick<SimulationsProps, "onOpenTask">) {
  const loads = useLatestCall();
  const inboxOpens = useLatestCall();
  const accepts = useLatestCall();
  const [list, setList] = useState<EngTaskListFull | null>(null);
  const [loadedAt, setLoadedAt] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [receipts, setReceipts] = useState<LocalReceiptEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const [accepting, setAccepting] = useState<string | null>(null);

  const load = async () => {
    const live = loads.begin();
    setBusy(true);
    setError(null);
    const [found, loaded] = await Promise.all([
      readReceipts(),
      engApi.listTasks().then(
        (l) => ({ ok: l as unknown as EngTaskListFull }),
        (e: unknown) => ({ err: e }),
      ),
    ]);
    if (!live()) return;
    setReceipts(found);
    if ("ok" in loaded) {
      setList(loaded.ok);
      setLoadedAt(Date.now());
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
    const live = inboxOpens.begin();
    try {
      await api.openInboxWeb();
    } catch (e) {
      if (live()) setError(formatError(e));
    }
  };

  const accept = async (id: string) => {
    const live = accepts.begin();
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
      if (!live()) return;
      onOpenTask(attemptId, kind);
    } catch (e) {
      if (!live()) return;
      setAccepting(null);
      setError(formatError(e));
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
          <button type="button" className="btn" disabled={busy} onClick={() => void load()} {...focusThen("tasks-loaded")}>
            {busy ? "Trying again…" : "Try again"}
          </button>
        </div>
        <SavedReceipts accepted={accepted} onOpenTask={onOpenTask} />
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
      <WaitingInvitations invitations={invitations} accepting={accepting} onAccept={(id) => void accept(id)} />
      <YourTasks attempts={attempts} sealed={sealed} onOpenTask={onOpenTask} />
    </>
  );
}
