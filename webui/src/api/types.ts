// Records the frame, sign-in, onboarding and settings read. Fields the page
// does not touch are left out; every field may be missing in practice.

export interface AuthStatus {
  signed_in: boolean;
  email: string | null;
  expires_at: number | null;
}

export type ClientVersionStatus =
  | { kind: "current"; update_available: boolean; latest: string | null; download_url: string | null }
  | { kind: "blocked"; current: string; minimum: string; download_url: string | null }
  | { kind: "unknown" };

export interface SessionStatusView {
  status: "idle" | "joined" | "active" | "submitted" | string;
  platform_session_id?: string | null;
  title?: string | null;
  organization?: string | null;
  duration_minutes?: number | null;
  ends_at?: string | null;
  started_at?: string | null;
  consent_accepted?: boolean;
  scenario_id?: string | null;
  scenario_version?: string | number | null;
}

/** Why the workspace's snapshot left an entry out. */
export type LeftOutReason = "link" | "not_text" | "name" | "too_deep" | "too_large" | "tool_folder";

/** One entry the workspace's snapshot left out: its path ("/" between names; a folder left out whole ends in "/"). */
export interface LeftOutEntry {
  path: string;
  reason: LeftOutReason | string;
}

export interface RecoveryStatus {
  kind: "none" | "locked" | "resume_joined" | "workspace_missing" | "resume_active" | string;
  pid?: number | null;
  session_id?: string | null;
  unsynced_paths?: string[];
  server_revision?: number | null;
}

export interface EngineerProfileView {
  displayName?: string | null;
  headline?: string | null;
  role?: string | null;
}

export interface EngTaskList {
  attempts?: Array<{ id?: string; kind?: string }>;
  invitations?: unknown[];
  inboxVerified?: boolean;
}

export interface RecentError {
  ts: string;
  code: string;
  ref: string;
  message: string;
}

export interface DiagnosticsSummary {
  app_version: string;
  os: string;
  arch: string;
  platform_host: string;
  session: {
    status: string;
    has_platform_session: boolean;
    server_revision: number;
    sync_phase: string;
    unsynced_files: number;
  };
  file_count: number;
  event_count: number;
  recent_errors: RecentError[];
}

export interface StorageItem {
  id: string;
  label: string;
  path?: string | null;
  bytes: number;
  files: number;
  removable?: boolean;
}

export interface StorageInventory {
  items: StorageItem[];
  unsentSubmissions: number;
}

export interface AppInfo {
  serverUrl: string;
  appVersion: string;
  dataFolder: string | null;
}

export interface PendingUpload {
  stage?: string;
  startedAt?: string;
  error?: string | null;
}

export interface CheckRecord {
  at: string;
  digest: string;
  added: number;
  changed: number;
  removed: number;
}

export interface ProjectLinkView {
  id: string;
  base?: string;
  account?: string | null;
  name: string;
  folder: string;
  folderExists?: boolean;
  exclusions?: string[];
  linkedAt?: string;
  projectKey?: string | null;
  pending?: PendingUpload | null;
  lastUpload?: { digest?: string; projectId?: string; at?: string } | null;
  history?: Array<{ projectId?: string; at?: string }>;
  lastCheck?: CheckRecord | null;
  rootName?: string;
  remote?: string | null;
  hasBaseline?: boolean;
}

export interface ReportFolderView {
  folder: string;
  source: "connected" | "chosen";
  exists: boolean;
}

export interface CitedLinesCheck {
  state: "no_folder" | "missing_file" | "same_snapshot" | "lines_match" | "older_snapshot";
  detail: string;
  localLinesSha256: string | null;
  fileMatchesSnapshot: boolean | null;
}

/** A write sent on to the platform: ok with the body, or the refusal's status and error. */
/** An edit the workbench could not write to the project folder, held beside the task. */
export interface HeldEdit {
  path: string;
  content: string;
  baseSha256: string | null;
}

export interface WriteOutcome {
  ok: boolean;
  status: number;
  body?: unknown;
  error?: string | null;
  current?: unknown;
}

export interface ServerSnapshot {
  id: string;
  repoFullName: string;
  status?: string;
  analyzedAt?: string;
  latestReport?: { id: string; version?: number | string; createdAt?: string } | null;
}

export interface BugReportDraft {
  description: string;
  steps: string;
  expected: string;
  severity: string;
  screen: string;
  screenshotBase64: string | null;
}

export interface BugReportReceipt {
  id: string;
  reference: string;
  createdAt: string;
}

export interface MyBugReport {
  id: string;
  reference: string;
  status: string;
  description: string;
  hasScreenshot: boolean;
  createdAt: string;
}

// The companion CLI's capture sessions, as capture_list_sessions and
// cli_link_state answer them.
export interface CliLinkStateView {
  cliStateRoot: string | null;
  captureFolderPresent: boolean;
  sessionCount: number;
  note: string;
}

export interface CaptureAdapterView {
  adapter: string;
  adapterVersion: string;
  toolVersion: string | null;
}

export interface CaptureCoverage {
  source: "manifest_file" | "local_estimate";
  coverageStatus: string | null;
  countsByCategory: Record<string, number>;
  unsupportedEventsCount: number | null;
  missingEventSignals: string[];
  blindSpots: string[];
}

export interface CaptureSessionSummary {
  clientSessionId: string;
  serverSessionId: string | null;
  status: string;
  label: string;
  rootDisplay: string;
  startedAt: string;
  stoppedAt: string | null;
  adapters: CaptureAdapterView[];
  consent: { projectFiles: boolean; aiContent: boolean };
  eventsInOutbox: number;
  eventsSentTotal: number;
  droppedOnClient: Record<string, number>;
  pendingUpload: boolean;
  uploadStatus: string;
  serverStopped: boolean;
  coverage: CaptureCoverage;
}

export interface CaptureSessionList {
  cliStateRoot: string | null;
  sessions: CaptureSessionSummary[];
  disclosureNote: string;
}
