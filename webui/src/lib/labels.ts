// Labels and texts that several screens share.
import type { ClientVersionStatus, DiagnosticsSummary } from "../api/types";

const SYNC_PHASE_LABELS: Record<string, string> = {
  saved_local: "Saved on this device",
  syncing: "Syncing…",
  synced: "Saved remotely",
  sync_failed: "Sync failed",
  conflict: "Sync conflict — review",
};

export function syncPhaseLabel(phase: string): string {
  return Object.hasOwn(SYNC_PHASE_LABELS, phase) ? SYNC_PHASE_LABELS[phase]! : "";
}

export function syncStateLabel(phase: string, unsynced: number): string {
  const label = syncPhaseLabel(phase);
  if (phase === "saved_local" && unsynced > 0) {
    return `${label} · ${unsynced} ${unsynced > 1 ? "files" : "file"} not yet synced`;
  }
  return label;
}

export const PROVISION_STEPS = [
  { id: "version", label: "Checking app version" },
  { id: "preflight", label: "Checking this device" },
  { id: "fetch", label: "Downloading assignment" },
  { id: "runtime", label: "Checking test runner" },
  { id: "start", label: "Starting your session" },
  { id: "materialize", label: "Preparing workspace" },
] as const;

export function provisionStepLabel(step: string): string {
  return PROVISION_STEPS.find((s) => s.id === step)?.label ?? step;
}

export function versionNotice(status: ClientVersionStatus | null | undefined): string | null {
  if (!status) return null;
  if (status.kind === "blocked") {
    return `This app (v${status.current}) is below the minimum version the platform supports (v${status.minimum}). Update Varnex to start your assessment — your invite and progress are unaffected.`;
  }
  if (status.kind === "current" && status.update_available) {
    const latest = status.latest ? ` (v${status.latest})` : "";
    return `A newer Varnex version${latest} is available. You can finish this assessment first — updating never restarts it without your consent.`;
  }
  return null;
}

export function diagnosticsText(d: DiagnosticsSummary): string {
  const s = d.session;
  const lines = [
    "Varnex diagnostics",
    `app_version: ${d.app_version}`,
    `os: ${d.os} arch: ${d.arch}`,
    `platform_host: ${d.platform_host}`,
    `session_status: ${s.status}`,
    `has_platform_session: ${s.has_platform_session}`,
    `server_revision: ${s.server_revision}`,
    `sync_phase: ${s.sync_phase}`,
    `unsynced_files: ${s.unsynced_files}`,
    `file_count: ${d.file_count}`,
    `event_count: ${d.event_count}`,
    "recent_errors:",
  ];
  if (d.recent_errors.length === 0) lines.push("  (none)");
  for (const e of d.recent_errors) lines.push(`  [${e.ts}] ${e.ref} (${e.code}): ${e.message}`);
  lines.push("note: diagnostics never include your code, tokens, or message bodies");
  return lines.join("\n");
}
