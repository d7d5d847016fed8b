// Reports: the latest Builder Report of every analysed project.
import { useMemo } from "react";
import { EmptyState, StatusPill } from "../../components/basics";
import { relativeTime } from "../../lib/evidence/time";
import { readyReports } from "../../lib/reports";
import { OPENED_REPORTS_KEY, readIdSet } from "../../lib/storage";
import type { ProjectsData } from "../projectsData";
import { PageHead, ProjectsFailure } from "./parts";

export function ReportsScreen({
  projects,
  onOpenReport,
  onOpenProjects,
}: {
  projects: ProjectsData;
  onOpenReport: (projectId: string, reportId: string) => void;
  onOpenProjects: () => void;
}) {
  const server = projects.server;
  const listed = (server ?? []).filter((s) => s.latestReport && s.status !== "stale");
  const ready = useMemo(
    () => new Set(readyReports(server ?? [], readIdSet(OPENED_REPORTS_KEY), Date.now()).map((r) => r.reportId)),
    [server],
  );
  const n = ready.size;
  return (
    <div className="page ev-reports">
      <PageHead
        title="Reports"
        sub={
          <>
            Builder reports from analysed projects on Varnex.
            {n > 0 ? ` ${n} ${n === 1 ? "report" : "reports"} ready to review` : ""}
          </>
        }
      />
      {projects.serverError ? <ProjectsFailure projects={projects} /> : null}
      {projects.loading && !server ? (
        <p className="muted" role="status">
          Loading reports…
        </p>
      ) : !server ? null : listed.length === 0 ? (
        <EmptyState
          icon="file"
          title="No reports yet"
          body="Analyse a project on Varnex to generate a Builder report."
          action={{ label: "Open projects", onClick: onOpenProjects }}
        />
      ) : (
        <ul className="ev-list">
          {listed.map((s) => (
            <li key={s.id} className="ev-item">
              <div className="ev-item-text">
                <span className="strong">{s.repoFullName}</span>
                <span className="muted">
                  Version {s.latestReport!.version ?? ""} · {relativeTime(s.latestReport!.createdAt)}
                </span>
              </div>
              {ready.has(s.latestReport!.id) ? <StatusPill tone="ready">Ready to review</StatusPill> : null}
              <button type="button" className="btn sm ghost" onClick={() => onOpenReport(s.id, s.latestReport!.id)}>
                Open
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
