// What the lists of the Simulations screen share: the guard against answers
// that arrive after the panel is gone, the refresh button and the skeleton
// rows shown while a list loads.
import { useEffect, useRef } from "react";
import { Skeleton, Spinner } from "../../components/basics";
import { Icon } from "../../components/Icon";

/** A ref that turns true once the component is gone, so late answers are dropped. */
export function useGone() {
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);
  return gone;
}

export function RefreshButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  return (
    <button type="button" className="btn ghost sm" disabled={busy} onClick={onClick}>
      {busy ? <Spinner /> : <Icon name="refresh" />}
      {busy ? "Refreshing…" : "Refresh"}
    </button>
  );
}

export function SkeletonRows({ label }: { label: string }) {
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
