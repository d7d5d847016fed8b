// Analytics: plain counts of projects on Varnex and capture sessions here.
import { useState } from "react";
import { captureApi, projectsApi } from "../../api/commands";
import type { CaptureSessionSummary } from "../../api/types";
import { Skeleton } from "../../components/basics";
import { formatError } from "../../api/errors";
import type { Snapshot } from "../../lib/evidence/projectRows";
import { pendingCaptureEvents } from "../../lib/evidence/sessions";
import type { ProjectsData } from "../projectsData";
import { Callout, PageHead, ProjectsFailure, RefreshButton } from "./parts";
import { useLatestLoad } from "../../components/useLatestLoad";

export function projectCounts(server: Snapshot[]) {
  return {
    total: server.length,
    analysed: server.filter((s) => s.status !== "stale" && !!s.analyzedAt).length,
    partial: server.filter((s) => s.analysisStatus === "partial" || s.status === "partial").length,
    failed: server.filter((s) => s.status === "failed").length,
    complete: server.filter((s) => s.status === "complete" && s.analysisStatus === "complete").length,
  };
}

export function AnalyticsScreen({ projects }: { projects: ProjectsData }) {
  const { value: list, error, loading, load } = useLatestLoad(captureApi.listSessions);
  const sessions: CaptureSessionSummary[] | null = list ? (list.sessions ?? []) : null;
  const [webError, setWebError] = useState<string | null>(null);

  const c = projectCounts((projects.server ?? []) as Snapshot[]);
  // Without the platform's list there is nothing to count: no figure reads 0.
  const counted = projects.server !== null;
  const pending = sessions ? pendingCaptureEvents(sessions) : 0;
  const figures = [
    {
      label: "Projects on Varnex",
      value: counted ? String(c.total) : "—",
      hint: counted ? `${c.analysed} with an analysis snapshot` : "Could not read your projects on Varnex",
    },
    {
      label: "Validation complete",
      value: counted ? String(c.complete) : "—",
      hint: counted ? `${c.partial} partial · ${c.failed} failed` : "Could not read your projects on Varnex",
    },
    {
      label: "Capture sessions (CLI)",
      value: sessions && !error ? String(sessions.length) : "—",
      hint: error
        ? "Could not read CLI sessions on this computer"
        : pending > 0
          ? `${pending} events waiting to send`
          : "Read from this computer's CLI state folder",
    },
    { label: "Connected folders", value: String(projects.links?.length ?? 0), hint: "Folders linked on this device" },
  ];
  return (
    <div className="page ev-analytics">
      <PageHead title="Analytics" sub="Counts from your real projects and capture sessions — no scores or rankings.">
        <RefreshButton busy={loading} onClick={() => void load()} />
        <button
          type="button"
          className="btn ghost"
          onClick={() => {
            setWebError(null);
            projectsApi.openWeb("analytics").catch((e) => setWebError(formatError(e)));
          }}
        >
          Open full analytics on web
        </button>
      </PageHead>
      {projects.serverError ? <ProjectsFailure projects={projects} /> : null}
      {error ? <Callout>{error}</Callout> : null}
      {webError ? <Callout>{webError}</Callout> : null}
      <p className="notice">
        Per-project analysis history on the web may still be rolling out. If a project page shows “analysis history not
        available yet”, that is an honest empty state — not missing data on your device.
      </p>
      {projects.loading && !projects.server ? (
        <Skeleton height={100} />
      ) : (
        <dl className="ev-figures">
          {figures.map((f) => (
            <div key={f.label} className="ev-figure">
              <dt>{f.label}</dt>
              <dd className="ev-figure-value">{f.value}</dd>
              <dd className="muted">{f.hint}</dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
