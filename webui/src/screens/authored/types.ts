// Shapes of the authored task replies as the page reads them. Both the task
// view and the workbench read these, so they live beside both.
import type { ReactNode } from "react";

export interface AuthoredAttempt {
  id: string;
  status: string;
  consentedAt?: string | null;
  preflightRuntime?: string | null;
  dueAt?: string | null;
  window?: string | null;
  allowedMinutes: number;
  extensionMinutes?: number | null;
}

export interface AuthoredEnvironment {
  label: string;
  runtime: string;
  testCommand: string;
  publicTestCommand?: string | null;
  setupCommands: string[];
  setupMinutes: number;
  taskMinutes: number;
}

export interface HandoffPrompt {
  id: string;
  label: string;
  help?: string | null;
}

export interface AuthoredTask {
  title: string;
  summary: string;
  specialtyTrack?: string | null;
  scenarioKey?: string | null;
  context?: string | null;
  task?: string | null;
  outcomes: string[];
  acceptanceCriteria: { id: string; text: string }[];
  constraints: string[];
  outOfScope: string[];
  aiPolicy: string;
  interface?: string | null;
  howReviewed: { label: string; explanation: string }[];
  accommodations?: { label: string; explanation?: string }[] | null;
  setupInstructions?: string | null;
  environment: AuthoredEnvironment;
  submission: { handoffPrompts: HandoffPrompt[]; requirements: string[] };
}

export interface PublicRuns {
  used: number;
  limit: number;
  minGapSeconds: number;
  latest?: unknown;
}

export interface AuthoredView {
  serverNow: string;
  attempt: AuthoredAttempt;
  role: { title: string; organizationName?: string | null };
  task: AuthoredTask;
  publicRuns: PublicRuns;
  evaluation?: string | null;
  receipt?: Record<string, unknown> | null;
}

// eng_authored_local
export interface AuthoredLocalView {
  local: Record<string, unknown> | null;
  plannedProjectDir: string;
  folderState: "not_created" | "ready" | "missing";
  lastAccepted: { revision: number; acceptedAt: string } | null;
}

// eng_authored_terminal
export interface TerminalResult {
  outcome: string;
  message?: string | null;
  allowed?: string[] | null;
  stdout?: string | null;
  stderr?: string | null;
  exitCode?: number | null;
  durationMs?: number | null;
  isolated?: boolean | null;
  truncated?: boolean | null;
}

// The activity-log entry of sim_files_record
export type SimActivityEvent = Record<string, unknown> & { kind: string };

/** What the stages that need the project folder in place are handed. */
export interface FolderStageProps {
  view: AuthoredView;
  folder: ReactNode;
  folderReady: boolean;
  onDone: (v: AuthoredView) => void;
}
