// The Builder Report as the page reads it, and the pure parts of its page:
// locations, comparisons, the side panel's width.
import { readText, writeText, type KeyValueStore, pageStorage } from "../storage";
import { newestFirst } from "./time";

export interface ReportFinding {
  id: string;
  claim?: string;
  path?: string;
  startLine?: number;
  endLine?: number;
  methodLabel?: string;
  areaLabel?: string;
  status?: string;
  narrowedBecause?: string[];
  excerpt?: string[];
  limitations?: string[];
  citedSha256?: string;
  fileBlobSha?: string | null;
}

export interface ReportNote {
  id: string;
  findingId?: string;
  kindLabel?: string;
  text?: string;
  proposedInterpretation?: string | null;
  status?: string;
  resolutionNote?: string | null;
  createdAt?: string;
  withdrawnAt?: string | null;
}

export interface ReportVersion {
  id: string;
  commitSha?: string;
  analyzedAt?: string;
  findings?: number;
}

export interface BuilderReport {
  project?: {
    id?: string;
    repoFullName?: string;
    commitSha?: string;
    revisionRef?: string | null;
    analyzedAt?: string;
    sourceKind?: string;
    isLatest?: boolean;
    latestId?: string;
    coverageLine?: string;
  };
  findings?: ReportFinding[];
  groups?: { key: string; label: string; findingIds: string[] }[];
  overview?: string[];
  notEvaluated?: string[];
  limitations?: string[];
  execution?: { notes?: string[]; reported?: { id: string; summary?: string; via?: string; at?: string }[] };
  contribution?: { stated?: boolean; relationship?: string; collaboration?: string; lines?: { label: string; text: string }[] };
  decisions?: { id: string; title?: string; choice?: string }[];
  requirements?: {
    id: string;
    role?: string;
    label?: string;
    coverage?: string;
    coverageLabel?: string;
    why?: string;
    whatWouldCount?: string;
  }[];
  nextSteps?: {
    id: string;
    title?: string;
    observation?: string;
    nextStep?: string;
    evidenceIds?: string[];
    limit?: string;
    action?: { kind?: string; label?: string; findingId?: string; detail?: string } | null;
  }[];
  versions?: ReportVersion[];
  notes?: ReportNote[];
}

export interface ReportComparison {
  base?: ReportVersion;
  target?: ReportVersion;
  added?: ReportFinding[];
  removed?: ReportFinding[];
  changed?: { before: ReportFinding; after: ReportFinding }[];
  unchanged?: number;
}

export function locationText(f: { path?: string; startLine?: number; endLine?: number }): string {
  const end = f.endLine !== undefined && f.startLine !== undefined && f.endLine > f.startLine ? `-${f.endLine}` : "";
  return `${f.path ?? ""}:${f.startLine ?? ""}${end}`;
}

export function compareSummary(c: ReportComparison): string {
  const parts: string[] = [];
  const added = c.added?.length ?? 0;
  const removed = c.removed?.length ?? 0;
  const changed = c.changed?.length ?? 0;
  if (added) parts.push(`${added} new`);
  if (removed) parts.push(`${removed} no longer found`);
  if (changed) parts.push(`${changed} moved or reworded`);
  const unchanged = c.unchanged ?? 0;
  if (parts.length === 0) return `No findings changed between these versions (${unchanged} unchanged).`;
  return `${parts.join(", ")}; ${unchanged} unchanged.`;
}

/** The version a comparison starts with: the next older, else the next newer. */
export function defaultCompareTarget(versions: ReportVersion[], currentId: string): string | null {
  const sorted = [...versions].sort((a, b) => newestFirst(a.analyzedAt, b.analyzedAt));
  const at = sorted.findIndex((v) => v.id === currentId);
  if (at >= 0) return sorted[at + 1]?.id ?? sorted[at - 1]?.id ?? null;
  return sorted.find((v) => v.id !== currentId)?.id ?? null;
}

export const PANEL_MIN = 320;
export const MAIN_MIN = 400;
export const PANEL_STEP = 32;
export const PANE_WIDTH_KEY = "varnex.reports.paneWidth";

export function clampPanelWidth(width: number, paneWidth: number): number {
  const max = Math.max(PANEL_MIN, paneWidth - MAIN_MIN);
  return Math.min(max, Math.max(PANEL_MIN, Math.round(width)));
}

export function readPaneWidth(store: KeyValueStore | null = pageStorage()): number | null {
  const n = Number(readText(PANE_WIDTH_KEY, store) ?? "");
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function writePaneWidth(width: number, store: KeyValueStore | null = pageStorage()): void {
  writeText(PANE_WIDTH_KEY, String(width), store);
}

/** The panel's width: the stored one clamped, else 45 percent, else the minimum before measuring. */
export function panelWidth(stored: number | null, paneWidth: number | null): number {
  if (paneWidth === null) return PANEL_MIN;
  return clampPanelWidth(stored ?? paneWidth * 0.45, paneWidth);
}
