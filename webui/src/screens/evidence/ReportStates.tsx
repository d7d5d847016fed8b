// What a report page shows before it has a report: the skeleton while it
// loads, and the block of a report that is missing, failed or offline.
import { Skeleton } from "../../components/basics";
import { Icon } from "../../components/Icon";
import { BackBar } from "./parts";

/** The error block of a report that did not load: missing, failed or offline. */
export function ReportError({
  missing,
  message,
  missingText,
  online,
  onRetry,
  onBack,
}: {
  missing: boolean;
  message: string;
  missingText: string;
  online: boolean;
  onRetry: () => void;
  onBack: () => void;
}) {
  const title = missing ? "Report not found" : online ? "The report did not load" : "You are offline";
  const text = missing ? missingText : online ? message : "Reports are read from Varnex. Reconnect and try again.";
  return (
    <div className="page">
      <BackBar onBack={onBack} />
      <div className="ev-error-block" role="alert">
        {!missing && !online ? <Icon name="wifi-off" /> : null}
        <h1 className="page-title">{title}</h1>
        <p>{text}</p>
        <div className="row">
          {!missing ? (
            <button type="button" className="btn" onClick={onRetry}>
              Try again
            </button>
          ) : null}
          <button type="button" className="btn ghost" onClick={onBack}>
            Back
          </button>
        </div>
      </div>
    </div>
  );
}

export function ReportLoading({ onBack }: { onBack: () => void }) {
  return (
    <div className="page">
      <BackBar onBack={onBack} />
      <div className="ev-placeholder" role="status" aria-label="Loading report">
        <Skeleton height={32} width="50%" />
        <Skeleton height={120} />
        <Skeleton height={120} />
      </div>
    </div>
  );
}
