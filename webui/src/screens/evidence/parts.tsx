// Small pieces the evidence screens share: headers with a refresh button,
// error callouts, placeholder rows and item lists.
import type { ReactNode } from "react";
import { Icon } from "../../components/Icon";
import { focusThen, type FocusAction } from "../../components/stepFocus";
import { Skeleton, Spinner, StatusPill, type StatusTone } from "../../components/basics";
import type { ProjectsData } from "../projectsData";

export function PageHead({ title, sub, children }: { title: string; sub?: ReactNode; children?: ReactNode }) {
  return (
    <header className="page-head">
      <div>
        <h1 className="page-title">{title}</h1>
        {sub ? <p className="page-sub">{sub}</p> : null}
      </div>
      {children ? <div className="row ev-head-actions">{children}</div> : null}
    </header>
  );
}

export function RefreshButton({
  busy,
  onClick,
  label = "Refresh",
  then,
}: {
  busy: boolean;
  onClick: () => void;
  label?: string;
  /** The result the focus goes to once the refresh has loaded it. */
  then?: FocusAction;
}) {
  return (
    <button
      type="button"
      className="btn ghost"
      aria-label={label}
      disabled={busy}
      aria-busy={busy || undefined}
      onClick={onClick}
      {...(then ? focusThen(then) : {})}
    >
      {busy ? <Spinner /> : <Icon name="refresh" />}
      <span>Refresh</span>
    </button>
  );
}

export function Callout({
  title,
  children,
  action,
  tone = "error",
}: {
  title?: string;
  children?: ReactNode;
  action?: { label: string; onClick: () => void; disabled?: boolean; then?: FocusAction };
  tone?: "error" | "notice";
}) {
  return (
    <div className={tone === "error" ? "error ev-callout" : "notice ev-callout"} role={tone === "error" ? "alert" : "status"}>
      {title ? <p className="strong">{title}</p> : null}
      {children}
      {action ? (
        <div>
          <button
            type="button"
            className="btn sm ghost"
            disabled={action.disabled}
            onClick={action.onClick}
            {...(action.then ? focusThen(action.then) : {})}
          >
            {action.label}
          </button>
        </div>
      ) : null}
    </div>
  );
}

/** The platform's project list failed: its message, and a way to load it again. */
export function ProjectsFailure({ projects }: { projects: Pick<ProjectsData, "serverError" | "loading" | "reload"> }) {
  return (
    <Callout
      title="Projects on Varnex could not be loaded"
      action={{ label: projects.loading ? "Trying again…" : "Try again", disabled: projects.loading, onClick: () => void projects.reload() }}
    >
      <p>{projects.serverError}</p>
    </Callout>
  );
}

export function PlaceholderRows({ label, n = 3 }: { label: string; n?: number }) {
  return (
    <div className="ev-placeholder" role="status" aria-label={label}>
      {Array.from({ length: n }, (_, i) => (
        <Skeleton key={i} height={44} />
      ))}
    </div>
  );
}

export function Section({ title, count, children, id }: { title: string; count?: number; children: ReactNode; id: string }) {
  return (
    <section className="ev-section" aria-labelledby={id}>
      <h2 className="section-label" id={id}>
        {title}
        {count !== undefined ? <span className="ev-count"> {count}</span> : null}
      </h2>
      {children}
    </section>
  );
}

export interface ListItem {
  key: string;
  title: ReactNode;
  meta?: ReactNode;
  pill?: { label: string; tone: StatusTone } | null;
  action?: { label: string; onClick: () => void; primary?: boolean; disabled?: boolean; name?: string } | null;
}

export function ItemList({ items }: { items: ListItem[] }) {
  return (
    <ul className="ev-list">
      {items.map((it) => (
        <li key={it.key} className="ev-item">
          <div className="ev-item-text">
            <span className="strong">{it.title}</span>
            {it.meta ? <span className="muted">{it.meta}</span> : null}
          </div>
          {it.pill ? <StatusPill tone={it.pill.tone}>{it.pill.label}</StatusPill> : null}
          {it.action ? (
            <button
              type="button"
              className={it.action.primary ? "btn sm" : "btn sm ghost"}
              aria-label={it.action.name}
              disabled={it.action.disabled}
              onClick={it.action.onClick}
            >
              {it.action.label}
            </button>
          ) : null}
        </li>
      ))}
    </ul>
  );
}

export function BackBar({ label = "Back", onBack, children }: { label?: string; onBack: () => void; children?: ReactNode }) {
  return (
    <div className="row ev-backbar">
      <button type="button" className="btn quiet sm" onClick={onBack}>
        <Icon name="arrow-left" />
        <span>{label}</span>
      </button>
      {children}
    </div>
  );
}
