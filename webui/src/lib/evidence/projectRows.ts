// Connected folders and the platform's analysed snapshots, merged into the
// rows of the Projects screen, with their states and import jobs.
import type { ProjectLinkView, ServerSnapshot } from "../../api/types";
import type { StatusTone } from "../../components/basics";
import { projectDisplayName } from "../reports";
import { instant, newestFirst } from "./time";

export interface Snapshot extends ServerSnapshot {
  sourceKind?: string;
  commitSha?: string;
  revisionRef?: string | null;
  analysisStatus?: string;
  coverage?: { analyzedFiles?: number; totalFiles?: number };
  findings?: number;
}

export interface ProjectRow {
  key: string;
  name: string;
  link: ProjectLinkView | null;
  snapshots: Snapshot[];
  current: Snapshot | null;
  source: string;
}

function pickCurrent(snapshots: Snapshot[]): Snapshot | null {
  return snapshots.find((s) => s.status !== "stale") ?? snapshots[0] ?? null;
}

/** The latest of a row's times as an instant; unreadable ones count as none. */
function rowTime(row: ProjectRow): number {
  const times = [row.current?.analyzedAt, row.link?.lastUpload?.at, row.link?.linkedAt].map(instant);
  const known = times.filter((t) => !Number.isNaN(t));
  return known.length ? Math.max(...known) : NaN;
}

export function buildProjectRows(links: ProjectLinkView[], server: Snapshot[]): ProjectRow[] {
  const groups = new Map<string, Snapshot[]>();
  for (const s of server) {
    const name = s.repoFullName ?? "";
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name)!.push(s);
  }
  const used = new Set<string>();
  const rows: ProjectRow[] = [];
  for (const link of links) {
    const ids = new Set<string>();
    if (link.lastUpload?.projectId) ids.add(link.lastUpload.projectId);
    for (const h of link.history ?? []) if (h.projectId) ids.add(h.projectId);
    const names = new Set<string>();
    for (const s of server) if (ids.has(s.id)) names.add(s.repoFullName ?? "");
    if (link.projectKey) names.add(link.projectKey);
    const snapshots: Snapshot[] = [];
    for (const n of names) {
      if (used.has(n)) continue;
      used.add(n);
      snapshots.push(...(groups.get(n) ?? []));
    }
    rows.push({ key: `link:${link.id}`, name: link.name, link, snapshots, current: null, source: "local" });
  }
  for (const [name, snapshots] of groups) {
    if (used.has(name)) continue;
    rows.push({
      key: `server:${name}`,
      name: projectDisplayName(name),
      link: null,
      snapshots,
      current: null,
      source: snapshots[0]?.sourceKind ?? "",
    });
  }
  for (const row of rows) {
    row.snapshots = [...row.snapshots].sort((a, b) => newestFirst(a.analyzedAt, b.analyzedAt));
    row.current = pickCurrent(row.snapshots);
  }
  return rows
    .map((row, i) => ({ row, i, t: rowTime(row) }))
    .sort((a, b) => {
      if (Number.isNaN(a.t) || Number.isNaN(b.t)) return Number.isNaN(a.t) ? (Number.isNaN(b.t) ? a.i - b.i : 1) : -1;
      return b.t - a.t || a.i - b.i;
    })
    .map((x) => x.row);
}

export type ProjectStateKind =
  | "interrupted"
  | "uploading"
  | "folder_missing"
  | "failed"
  | "not_analyzed"
  | "changed"
  | "analyzed";

export interface ProjectState {
  kind: ProjectStateKind;
  label: string;
  tone: StatusTone;
  partial: boolean;
}

const STATES: Record<ProjectStateKind, [string, StatusTone]> = {
  interrupted: ["Upload interrupted", "error"],
  uploading: ["Upload not finished", "pending"],
  folder_missing: ["Folder not found", "attention"],
  failed: ["Analysis failed", "error"],
  not_analyzed: ["Not analyzed yet", "neutral"],
  changed: ["Changed since last report", "attention"],
  analyzed: ["Analyzed", "success"],
};

function state(kind: ProjectStateKind, partial = false): ProjectState {
  const [label, tone] = STATES[kind];
  return { kind, label: partial ? "Partly analyzed" : label, tone, partial };
}

export function projectState(row: ProjectRow): ProjectState {
  const link = row.link;
  if (link?.pending?.error) return state("interrupted");
  if (link?.pending && link.pending.stage !== "previewed") return state("uploading");
  if (link && link.folderExists === false) return state("folder_missing");
  if (row.current?.status === "failed") return state("failed");
  if (!row.current) return state("not_analyzed");
  const check = link?.lastCheck;
  if (check && (check.added || check.changed || check.removed) && check.digest !== link?.lastUpload?.digest) {
    return state("changed");
  }
  return state("analyzed", row.current.analysisStatus === "partial" || row.current.status === "partial");
}

export function snapshotLabel(s: Snapshot): string {
  const sha = (s.commitSha ?? "").slice(0, 7);
  return s.sourceKind === "upload" ? `content ${sha}` : `commit ${sha}`;
}

export interface ImportJob {
  id: string;
  repository?: string;
  state?: string;
  stage?: string;
  needsWorker?: boolean;
  retryable?: boolean;
  error?: string | null;
  createdAt?: string;
}

const STAGES: Record<string, string> = {
  reading: "Reading repository files",
  cloning: "Cloning repository",
  indexing: "Indexing files",
  uploading: "Sending to Varnex",
  analyzing: "Starting analysis",
};

export function importStageLabel(stage: string | undefined): string {
  const s = stage ?? "";
  return Object.hasOwn(STAGES, s) ? STAGES[s]! : s.replaceAll("_", " ");
}

const DONE = new Set(["failed", "succeeded", "cancelled"]);

export function importsNeedingAttention(jobs: ImportJob[]): ImportJob[] {
  const newest = new Map<string, ImportJob>();
  for (const job of [...jobs].sort((a, b) => newestFirst(a.createdAt, b.createdAt))) {
    const repo = job.repository ?? "";
    if (!newest.has(repo)) newest.set(repo, job);
  }
  return [...newest.values()].filter(
    (j) => j.state === "failed" || (j.needsWorker === true && j.state !== "succeeded" && j.state !== "cancelled"),
  );
}

export function importAction(job: ImportJob): { action: "resume" | "retry"; label: string } | null {
  if (job.needsWorker && job.state !== "failed") return { action: "resume", label: "Resume import" };
  if (job.state === "failed" && job.retryable) return { action: "retry", label: "Try again" };
  return null;
}

export function importInProgress(job: ImportJob): boolean {
  return !DONE.has(job.state ?? "") && job.needsWorker === true;
}

/** At least two letters, digits, ".", "_" or "-" once trimmed. */
export function validProjectName(name: string): boolean {
  return name.trim().replace(/[^A-Za-z0-9._-]/g, "").length >= 2;
}

export function proposedName(folder: string): string {
  const parts = folder.split(/[\\/]/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? "";
}

/** An address without the user name and password some remotes embed. */
export function remoteWithoutUserinfo(remote: string): string {
  return remote.replace(/^([a-z][a-z0-9+.-]*:\/\/)[^/@]*@/i, "$1");
}
