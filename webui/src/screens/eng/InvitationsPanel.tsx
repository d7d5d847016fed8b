// The simulation invitations tab: the invitations to timed simulations in the
// user's inbox, each accepted from here.
import { useEffect, useEffectEvent, useState } from "react";
import { api } from "../../api/commands";
import { EmptyState } from "../../components/basics";
import { useLatestCall } from "../../components/useLatestLoad";
import { formatError } from "../../api/errors";
import { expiryLabel, expiryTone } from "../../lib/format";
import { RefreshButton, SkeletonRows } from "./listParts";
import type { SimulationsProps } from "./simulationsProps";
import type { InboxInvitation } from "./types";

export function InvitationsPanel({ onAccept }: { onAccept: SimulationsProps["onAcceptSimInvitation"] }) {
  const loads = useLatestCall();
  const [list, setList] = useState<InboxInvitation[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);

  const load = async () => {
    const live = loads.begin();
    setBusy(true);
    try {
      const l = await api.listInvitations();
      if (!live()) return;
      setList(Array.isArray(l) ? (l as InboxInvitation[]) : []);
      setError(null);
    } catch (e) {
      if (live()) setError(formatError(e));
    } finally {
      if (live()) setBusy(false);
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
