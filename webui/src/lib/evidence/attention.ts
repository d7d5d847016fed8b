// What Home lists under "Needs attention", in the order it lists them.
import type { ProjectLinkView } from "../../api/types";
import type { ImportJob } from "./projectRows";
import { plural } from "./time";

export type AttentionKind = "upload" | "import" | "offline_buffer" | "capture" | "sync" | "changed" | "verify";

export interface AttentionItem {
  kind: AttentionKind;
  key: string;
  title: string;
  meta: string;
  tone: "error" | "attention";
  linkId?: string;
  rowKey?: string;
}

export interface SyncView {
  phase?: string;
  dirty_paths?: unknown[];
  last_error?: string | null;
}

export function syncText(sync: SyncView): string | null {
  const phase = sync.phase ?? "";
  const dirty = Array.isArray(sync.dirty_paths) ? sync.dirty_paths.length : 0;
  if (phase === "sync_failed" && sync.last_error) return `Sync failed — ${sync.last_error}`;
  if (phase === "conflict") return "Sync conflict — review before continuing";
  if (dirty > 0) return `${plural(dirty, "file")} not yet synced`;
  if (phase === "sync_failed") return "Sync failed";
  return null;
}

export interface AttentionInputs {
  links: ProjectLinkView[];
  failedImports: ImportJob[];
  changed: { key: string; name: string }[];
  sync: SyncView | null;
  simulationActive: boolean;
  inboxVerified: boolean | null;
  capturePending: number;
  bufferedUploads: number;
  websiteName: string;
}

export function attentionItems(input: AttentionInputs): AttentionItem[] {
  const items: AttentionItem[] = [];
  for (const l of input.links) {
    if (!l.pending?.error) continue;
    items.push({
      kind: "upload",
      key: `up-${l.id}`,
      title: `${l.name}: upload interrupted`,
      meta: l.pending.error,
      tone: "error",
      linkId: l.id,
      rowKey: `link:${l.id}`,
    });
  }
  for (const j of input.failedImports) {
    items.push({
      kind: "import",
      key: `imp-${j.id}`,
      title: `${j.repository ?? ""}: import ${j.state === "failed" ? "failed" : "stopped"}`,
      meta: j.error || "The import did not finish.",
      tone: "error",
    });
  }
  const n = input.bufferedUploads;
  if (n > 0) {
    items.push({
      kind: "offline_buffer",
      key: "offline-upload",
      title: "Uploads waiting for network",
      meta: `${n} connected ${n === 1 ? "project" : "projects"} have work not sent yet.`,
      tone: "attention",
    });
  }
  const e = input.capturePending;
  if (e > 0) {
    items.push({
      kind: "capture",
      key: "capture-pending",
      title: "CLI capture events not sent",
      meta: `${e} ${e === 1 ? "event" : "events"} waiting in the CLI outbox on this computer.`,
      tone: "attention",
    });
  }
  // A sync state only matters while there is a simulation to save.
  const sync = input.simulationActive && input.sync ? syncText(input.sync) : null;
  if (sync) {
    items.push({ kind: "sync", key: "sync", title: "Simulation work not saved to Varnex", meta: sync, tone: "error" });
  }
  for (const c of input.changed) {
    items.push({
      kind: "changed",
      key: `chg-${c.key}`,
      title: `${c.name} changed since its last report`,
      meta: "Review the changes before analyzing again.",
      tone: "attention",
      rowKey: c.key,
    });
  }
  if (input.inboxVerified === false) {
    items.push({
      kind: "verify",
      key: "verify",
      title: "Confirm your email to receive invitations",
      meta: `Enter the 6-digit code Varnex emailed you on ${input.websiteName}`,
      tone: "attention",
    });
  }
  return items;
}
