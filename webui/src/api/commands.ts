// The wrapper groups: one method per native command, each sending exactly
// the command's argument keys. Wrappers never catch, trim or check (a failure
// passes `noteFailure` on its way, unchanged); callers own their busy flags
// and error lines.
import { invoke } from "./channel";
import { noteFailure } from "./signInEnded";
import type {
  AppInfo,
  AuthStatus,
  BugReportDraft,
  BugReportReceipt,
  CaptureSessionList,
  CliLinkStateView,
  ClientVersionStatus,
  DiagnosticsSummary,
  EngTaskList,
  EngineerProfileView,
  HeldEdit,
  MyBugReport,
  ProjectLinkView,
  RecoveryStatus,
  SessionStatusView,
  StorageInventory,
  WriteOutcome,
} from "./types";

type Args = Record<string, unknown>;
const call = <T = unknown>(name: string, args: Args = {}) =>
  invoke(name, args).catch((failure: unknown) => {
    noteFailure(failure);
    throw failure;
  }) as Promise<T>;

export const api = {
  getReceipt: () => call("get_receipt"),
  authCompleteLink: (url: string) => call<null>("auth_complete_link", { url }),
  authSignIn: () => call<null>("auth_sign_in"),
  authSignOut: () => call<null>("auth_sign_out"),
  authSession: () => call<AuthStatus>("auth_session"),
  joinSession: (inviteToken: string) => call<SessionStatusView>("join_session", { inviteToken }),
  acceptConsent: () => call<SessionStatusView>("accept_consent"),
  beginSession: () => call<SessionStatusView>("begin_session"),
  sessionStatus: () => call<SessionStatusView>("session_status"),
  syncState: (notes: string | null, workspaceSnapshot: unknown) =>
    call<number>("sync_state", { notes, workspaceSnapshot }),
  recoveryStatus: () => call<RecoveryStatus>("recovery_status"),
  syncStatus: () => call("sync_status"),
  syncNow: () => call("sync_now"),
  resolveSyncConflict: (strategy: string) => call("resolve_sync_conflict", { strategy }),
  checkClientVersion: () => call<ClientVersionStatus>("check_client_version"),
  diagnostics: () => call<DiagnosticsSummary>("diagnostics"),
  listFiles: () => call("list_files"),
  readFile: (path: string) => call("read_file", { path }),
  writeFile: (path: string, content: string, rev: unknown) =>
    call("write_file", { req: { path, content, rev } }),
  runTests: () => call("run_tests"),
  workspaceFingerprint: () => call<string>("workspace_fingerprint"),
  appendEvent: (kind: string, payload: unknown) => call<number>("append_event", { event: { kind, payload } }),
  getEvents: () => call("get_events"),
  submit: (handoff: unknown, externalAiDisclosed: boolean) => call("submit", { handoff, externalAiDisclosed }),
  listInvitations: () => call<unknown[]>("list_invitations"),
  acceptInvitationById: (invitationId: string, organizationName: string, simulationTitle: string) =>
    call<SessionStatusView>("accept_invitation_by_id", { invitationId, organizationName, simulationTitle }),
  listMessages: () => call("list_messages"),
  listStakeholders: () => call("list_stakeholders"),
  sendMessage: (stakeholderId: string, text: string) => call("send_message", { stakeholderId, text }),
  getPassport: () => call("get_passport"),
  openProfileWeb: () => call<null>("open_profile_web"),
  openInboxWeb: () => call<null>("open_inbox_web"),
  addProject: (repository: string, contribution: string, githubLogin?: string | null) =>
    call("add_project", { repository, contribution, githubLogin: githubLogin ?? null }),
  removeProject: (repo: string) => call("remove_project", { repo }),
  getProfile: () => call<EngineerProfileView | null>("get_profile"),
  updateProfile: (displayName: string, headline: string, role: string) =>
    call<EngineerProfileView>("update_profile", { displayName, headline, role }),
};

const sharedTaskMethods = {
  editors: () => call("eng_editors"),
  openInEditor: (attemptId: string, editor: string) => call<null>("eng_open_in_editor", { attemptId, editor }),
  openOnWeb: (attemptId: string) => call<null>("eng_open_web_attempt", { attemptId }),
};

export const engApi = {
  listTasks: () => call<EngTaskList>("eng_list_tasks"),
  acceptInvitation: (invitationId: string) => call<string>("eng_accept_invitation", { invitationId }),
  redeemCode: (code: string) => call("eng_redeem_code", { code }),
  takeAssignmentLink: () => call<string | null>("assignment_link_take"),
  openAttempt: (attemptId: string) => call("eng_open_attempt", { attemptId }),
  recordConsent: (attemptId: string) => call("eng_record_consent", { attemptId }),
  prepareWorkspace: (attemptId: string) => call("eng_prepare_workspace", { attemptId }),
  confirmSetup: (attemptId: string, code: string) => call("eng_confirm_setup", { attemptId, code }),
  start: (attemptId: string) => call("eng_start", { attemptId }),
  sendMessage: (attemptId: string, body: string) => call("eng_send_message", { attemptId, body }),
  acknowledgeUpdate: (attemptId: string) => call<string | null>("eng_acknowledge_update", { attemptId }),
  saveDraft: (attemptId: string, field: string, body: string, baseRevision: number) =>
    call("eng_save_draft", { attemptId, field, body, baseRevision }),
  localDrafts: (attemptId: string) => call("eng_drafts_local", { attemptId }),
  storeDraft: (attemptId: string, field: string, body: string, baseRevision: number, accepted: boolean) =>
    call("eng_draft_store", { attemptId, field, body, baseRevision, accepted }),
  packagePreview: (attemptId: string) => call("eng_package_preview", { attemptId }),
  uploadPackage: (attemptId: string) => call("eng_upload_package", { attemptId }),
  submit: (attemptId: string, uploadId: string, answers: Record<string, string>) =>
    call("eng_submit", { attemptId, uploadId, answers }),
  getReport: (attemptId: string) => call("eng_get_report", { attemptId }),
  openWorkspace: (attemptId: string) => call<null>("eng_open_workspace", { attemptId }),
  ...sharedTaskMethods,
};


export const authoredApi = {
  view: (attemptId: string) => call("eng_authored_view", { attemptId }),
  action: (attemptId: string, action: string, continueWithoutCheck = false) =>
    call("eng_authored_action", { attemptId, action, continueWithoutCheck }),
  prepare: (attemptId: string) => call("eng_authored_prepare", { attemptId }),
  local: (attemptId: string) => call("eng_authored_local", { attemptId }),
  runTests: (attemptId: string, purpose: string) => call("eng_authored_run_tests", { attemptId, purpose }),
  terminal: (attemptId: string, input: string) => call("eng_authored_terminal", { attemptId, input }),
  collaboration: (attemptId: string) => call("eng_authored_collaboration", { attemptId }),
  sendTeam: (attemptId: string, teammateId: string, body: string, clientMsgId: string) =>
    call("eng_authored_team", { attemptId, teammateId, body, clientMsgId }),
  submit: (attemptId: string, handoff: Record<string, string>, aiUse: string) =>
    call("eng_authored_submit", { attemptId, handoff, aiUse }),
  frozen: (attemptId: string) => call("eng_authored_frozen", { attemptId }),
  localReceipts: () => call("eng_authored_local_receipts"),
  preflight: (attemptId: string, runtime: string, runtimeLabel: string, testCommand: string) =>
    call("eng_authored_preflight", { attemptId, runtime, runtimeLabel, testCommand }),
  ...sharedTaskMethods,
  report: (attemptId: string) => call("eng_authored_report", { attemptId }),
  filesStatus: (attemptId: string) => call("eng_authored_files_status", { attemptId }),
  syncFiles: (attemptId: string) => call("eng_authored_sync_files", { attemptId }),
  resolveFiles: (attemptId: string, choice: string) => call("eng_authored_resolve_files", { attemptId, choice }),
  outbox: (attemptId: string) => call("eng_authored_outbox", { attemptId }),
  saveHandoff: (attemptId: string, handoff: Record<string, string>, aiUse: string) =>
    call<string>("eng_authored_save_handoff", { attemptId, handoff, aiUse }),
  // Holds the edits beside the task in place of those held before, and answers those.
  holdEdits: (attemptId: string, edits: HeldEdit[]) => call<HeldEdit[]>("eng_authored_hold_edits", { attemptId, edits }),
};

export const simFilesApi = {
  list: (attemptId: string) => call("sim_files_list", { attemptId }),
  read: (attemptId: string, path: string) => call("sim_files_read", { attemptId, path }),
  write: (attemptId: string, path: string, content: string, baseSha256?: string | null) =>
    call("sim_files_write", { attemptId, path, content, baseSha256: baseSha256 ?? null }),
  record: (attemptId: string, event: unknown) => call<null>("sim_files_record", { attemptId, event }),
  manifest: (attemptId: string) => call("sim_files_manifest", { attemptId }),
  seal: (attemptId: string, handoff: Record<string, string>, aiUse: string, reviewed: unknown[]) =>
    call("sim_files_seal", { attemptId, handoff, aiUse, reviewed }),
};

export const captureApi = {
  listSessions: () => call<CaptureSessionList>("capture_list_sessions"),
  // The platform's cards, passed on as the value it sent (any JSON value).
  sessionCards: (serverSessionId: string) => call<unknown>("capture_session_cards", { serverSessionId }),
  cliLinkState: () => call<CliLinkStateView>("cli_link_state"),
  githubStatus: () => call("github_app_status"),
};

export const projectsApi = {
  links: () => call<ProjectLinkView[]>("projects_links"),
  pickFolder: () => call<string | null>("projects_pick_folder"),
  connect: (folder: string, name: string) => call<ProjectLinkView>("projects_connect", { folder, name }),
  unlink: (linkId: string) => call<null>("projects_unlink", { linkId }),
  setExclusions: (linkId: string, exclusions: string[]) =>
    call<ProjectLinkView>("projects_set_exclusions", { linkId, exclusions }),
  rename: (linkId: string, name: string) => call<ProjectLinkView>("projects_rename", { linkId, name }),
  saveCheck: (linkId: string, check: unknown) => call<null>("projects_save_check", { linkId, check }),
  baseline: (linkId: string) => call("projects_baseline", { linkId }),
  uploadPreview: (linkId: string, name: string, manifest: string) =>
    call("projects_upload", { linkId, name, manifest, intent: "preview", contentHash: null }),
  uploadSave: (linkId: string, name: string, manifest: string, contentHash: string | null) =>
    call("projects_upload", { linkId, name, manifest, intent: "save", contentHash }),
  clearPending: (linkId: string) => call<null>("projects_clear_pending", { linkId }),
  serverList: () => call<{ projects?: unknown[] }>("projects_server_list"),
  imports: () => call<{ jobs?: unknown[] }>("projects_imports"),
  importAction: (jobId: string, action: string) => call<WriteOutcome>("projects_import_action", { jobId, action }),
  context: (projectId: string) => call("projects_context", { projectId }),
  saveContribution: (projectId: string, expectedVersion: number, contribution: unknown) =>
    call("projects_save_contribution", { projectId, expectedVersion, contribution }),
  reportVersions: (projectId: string) => call("projects_report_versions", { projectId }),
  openWeb: (target: string, projectId?: string | null) =>
    call<null>("projects_open_web", { target, projectId: projectId ?? null }),
  openFolder: (linkId: string, withApp: string) => call<null>("projects_open_folder", { linkId, with: withApp }),
};

export const settingsApi = {
  storage: () => call<StorageInventory>("settings_storage"),
  clearCollections: () => call<number>("settings_clear_collections"),
  info: () => call<AppInfo>("settings_info"),
};

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  return new Uint8Array(0);
}

export const collectApi = {
  list: async (linkId: string) => {
    const r = (await call<Record<string, unknown>>("collect_list", { linkId })) ?? {};
    return { rootName: r.rootName, files: r.files, skipped: r.skipped, attributePaths: r.attributePaths };
  },
  read: async (linkId: string, path: string) => toBytes(await call("collect_read", { linkId, path })),
  git: (linkId: string, selected: Set<string>, attributePaths: Set<string>) =>
    call("collect_git", { linkId, selected: [...selected], attributePaths: [...attributePaths] }),
};

export const profileApi = {
  overview: () => call("profile_overview"),
};

export const reportsApi = {
  project: (projectId: string) => call("report_project", { projectId }),
  compare: (projectId: string, otherId: string) => call("report_compare", { projectId, otherId }),
  addNote: (projectId: string, repo: string, findingId: string, kind: string, reason: string, proposed: string) =>
    call("report_add_note", { projectId, repo, findingId, kind, reason, proposed }),
  withdrawNote: (noteId: string) => call("report_withdraw_note", { noteId }),
  ask: (projectId: string, question: string, history: unknown[]) => call("report_ask", { projectId, question, history }),
  openWeb: (target: string, id?: string | null) => call<null>("report_open_web", { target, id: id ?? null }),
  localFolder: (projectId: string) => call("report_local_folder", { projectId }),
  pickFolder: (projectId: string) => call("report_pick_folder", { projectId }),
  forgetFolder: (projectId: string) => call("report_forget_folder", { projectId }),
  checkLocal: (
    projectId: string,
    path: string,
    startLine: number,
    endLine: number,
    citedSha256: string,
    fileBlobSha?: string | null,
  ) => call("report_check_local", { projectId, path, startLine, endLine, citedSha256, fileBlobSha: fileBlobSha ?? null }),
  openInEditor: (projectId: string, editor: string, path: string, line: number) =>
    call<null>("report_open_in_editor", { projectId, editor, path, line }),
};

export const bugReportApi = {
  submit: (draft: BugReportDraft) => call<BugReportReceipt>("bug_report_submit", { draft }),
  mine: () => call<MyBugReport[]>("bug_report_list"),
};

// The sample workspace's two native commands. Kept out of `api`, whose
// methods the sample replaces while it is open.
export const sampleApi = {
  checks: () => call<{ runtime: boolean; storage: boolean; version: string | null }>("sample_checks"),
  runTests: (content: string) =>
    call<{ stdout: string; stderr: string; exit_code: number | null; duration_ms: number }>("sample_run_tests", { content }),
};

export const groups = {
  api,
  engApi,
  authoredApi,
  simFilesApi,
  captureApi,
  projectsApi,
  settingsApi,
  collectApi,
  profileApi,
  reportsApi,
  bugReportApi,
};
