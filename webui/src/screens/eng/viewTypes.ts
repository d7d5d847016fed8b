// Shapes of the standard task view as the core sends it.

export interface EngLocalState {
  attemptId: string;
  projectDir: string;
  starterRoot: string;
  starterSha256: string;
  materializedAt: string;
  starterFiles: Array<{ path: string }>;
  lastPackage?: unknown;
  receipt?: unknown;
}

export interface EngMessage {
  id: string;
  seq: number;
  sender: string;
  teammate_id?: string | null;
  body: string;
  created_at: string;
}

export interface EngCommands {
  windows: string;
  unix: string;
}

export interface EngScenario {
  title: string;
  summary: string;
  candidateBrief: string[];
  initialRequirements: string[];
  resources: Array<{ path: string; description: string }>;
  testCommands: EngCommands;
  setupCommands: EngCommands;
  updateAfterMinutes: number;
  stack: string[];
  targetMinutes: number;
  submissionGraceMinutes: number;
  prerequisites: string[];
  supportedEnvironments: Array<{ label: string; status: string; note: string }>;
  aiPolicy: string[];
  packaging: string[];
  accommodations: string[];
  knownIssues: string[];
  teammates: Array<{ id: string; name: string; title: string; askAbout?: string | null }>;
  handoffPrompts: Array<{ field: string; label: string; help: string }>;
}

export interface EngView {
  serverNow: string;
  attempt: {
    id: string;
    status: string;
    consentedAt?: string | null;
    preflightRuntime?: string | null;
    dueAt?: string | null;
    allowedMinutes: number;
    extensionMinutes: number;
    updateAcknowledgedAt?: string | null;
    window: string;
    submittedAt?: string | null;
  };
  role: { title: string; organizationName: string };
  scenario: EngScenario;
  update?: { from: string; title: string; body: string } | null;
  messages: EngMessage[];
  drafts: Record<string, { body: string; revision: number }>;
  uploads: unknown[];
  receipt?: unknown;
}

export interface AttemptView {
  view: EngView;
  local: EngLocalState | null;
  plannedProjectDir: string;
  os: string;
}
