// What the lists of the Simulations screen share: the refresh button and the
// skeleton rows shown while a list loads.
import { Skeleton, Spinner } from "../../components/basics";
import { Icon } from "../../components/Icon";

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
