// Which analysed reports are new to the candidate.
import type { ServerSnapshot } from "../api/types";

export interface ReadyReport {
  projectId: string;
  reportId: string;
  name: string;
  version: number | string | undefined;
  createdAt: string | undefined;
}

export function projectDisplayName(repoFullName: string): string {
  if (repoFullName.startsWith("upload/")) return repoFullName.slice("upload/".length);
  const parts = repoFullName.split("/");
  return parts[parts.length - 1] ?? repoFullName;
}

const DAY = 24 * 3600_000;

export function readyReports(
  snapshots: ServerSnapshot[],
  opened: Set<string>,
  now: number,
  days = 14,
): ReadyReport[] {
  const oldest = now - days * DAY;
  const ready: ReadyReport[] = [];
  for (const s of snapshots) {
    const r = s.latestReport;
    if (s.status === "stale" || !r || opened.has(r.id)) continue;
    const created = new Date(r.createdAt ?? "").getTime();
    if (!Number.isFinite(created) || created < oldest) continue;
    ready.push({
      projectId: s.id,
      reportId: r.id,
      name: projectDisplayName(s.repoFullName ?? ""),
      version: r.version,
      createdAt: r.createdAt,
    });
  }
  return ready.sort((a, b) => new Date(b.createdAt!).getTime() - new Date(a.createdAt!).getTime());
}
