// The terminal's props and what it needs of the public tests: the panel and
// the line handling both read them, so they live apart from both.
import type { SimActivityEvent, TerminalResult } from "../types";

// What the terminal needs of the public tests controller.
export interface TerminalTestsRun {
  status: string;
  output: string;
  statusText: string;
}

export interface TerminalTests {
  // The refusal text (busy, no runs left, a wait), or null when a run may start.
  refusal: () => string | null;
  // Runs the public tests (purpose `workspace`); null when no run started.
  run: () => Promise<TerminalTestsRun | null>;
  busy: boolean;
}

export interface TerminalPanelProps {
  attemptId: string;
  testCommand: string;
  environment: "python-stdlib" | "node-stdlib" | null;
  tests: TerminalTests;
  dirtyCount: number;
  onSaveAll: () => void;
  terminal: (attemptId: string, input: string) => Promise<TerminalResult>;
  record: (attemptId: string, event: SimActivityEvent) => Promise<unknown>;
}
