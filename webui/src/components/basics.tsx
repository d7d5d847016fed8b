// Small shared pieces: status pill, evidence tag, spinner, placeholder bar,
// empty state, offline notice.
import type { ReactNode } from "react";
import { Icon } from "./Icon";

export type StatusTone = "ready" | "success" | "attention" | "error" | "muted" | "pending" | "neutral";

export function StatusPill({ tone = "neutral", children }: { tone?: StatusTone; children: ReactNode }) {
  return <span className={tone === "neutral" ? "status" : `status status-${tone}`}>{children}</span>;
}

const EVIDENCE_LABELS = { observed: "Observed", generated: "Simulated", attention: "Needs attention" } as const;

export function EvidenceTag({ kind, label }: { kind: keyof typeof EVIDENCE_LABELS; label?: string }) {
  return <span className={`tag tag-${kind}`}>{label ?? EVIDENCE_LABELS[kind]}</span>;
}

export function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}

export function Skeleton({ width = "100%", height = 12 }: { width?: number | string; height?: number | string }) {
  return <span className="skeleton" style={{ width, height }} aria-hidden="true" />;
}

export function EmptyState({
  icon = "file",
  title,
  body,
  action,
}: {
  icon?: "flask" | "chat" | "clock" | "inbox" | "folder" | "file";
  title: string;
  body?: ReactNode;
  action?: { label: string; onClick: () => void };
}) {
  return (
    <div className="empty-state" role="status">
      <span className="empty-icon">
        <Icon name={icon} size={40} />
      </span>
      <p className="empty-title">{title}</p>
      {body ? <p className="empty-body">{body}</p> : null}
      {action ? (
        <button type="button" className="btn ghost" onClick={action.onClick}>
          {action.label}
        </button>
      ) : null}
    </div>
  );
}

export const OFFLINE_DEFAULT = "Anything that needs Varnex cannot load or send until you reconnect.";

export function OfflineNotice({ online, children = OFFLINE_DEFAULT }: { online: boolean; children?: ReactNode }) {
  if (online) return null;
  return (
    <div className="notice offline-notice" role="status">
      <Icon name="wifi-off" />
      <span>
        This computer has no network connection. {children}
      </span>
    </div>
  );
}

/** The one busy line used while a screen's data is on its way. */
export function BootLine({ text }: { text: string }) {
  return (
    <div className="row muted" role="status">
      <Spinner />
      <span>{text}</span>
    </div>
  );
}
