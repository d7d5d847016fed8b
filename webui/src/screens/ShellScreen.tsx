// The screen of the shell's selected item: Privacy & settings, the
// Simulations screen or an open task, or one of the evidence screens. The
// screen families load on first use (lazyScreens).
import type { SessionStatusView } from "../api/types";
import type { ResumeTarget, SignInExpired } from "../lib/resume";
import type { ProjectsData } from "./projectsData";
import { SettingsScreen } from "./Settings";
import type { SimTab } from "./eng/simulationsProps";
import { AuthoredTaskView, EngTaskView, EvidenceScreen, SimulationsScreen } from "./lazyScreens";
import type { NavId } from "./Sidebar";

export interface ReportTarget {
  projectId?: string;
  reportId?: string;
  attemptId?: string;
}

/** The open task; `resume` when it was opened again after a sign-in ended in it. */
export interface ShellAttempt {
  id: string;
  kind: string;
  resume?: Extract<ResumeTarget, { kind: "task" }>;
}

/** What the shell lets its screens do. */
export interface ShellCallbacks {
  openAttempt: (id: string, kind: string) => void;
  closeAttempt: () => void;
  openProject: (key: string) => void;
  openReport: (target: ReportTarget) => void;
  closeReport: () => void;
  openInvitations: () => void;
  acceptSimInvitation: (inv: { id: string; organizationName: string; simulationTitle: string }) => void;
  continueSession: () => void;
  signInExpired: SignInExpired;
  taskTimer: (running: boolean) => void;
  reportBug: () => void;
  signOut: () => void;
}

export function ShellScreen({
  selected,
  email,
  session,
  bugListKey,
  attempt,
  simTab,
  invitationCount,
  projectRow,
  report,
  projects,
  callbacks,
  select,
  closeProject,
}: {
  selected: NavId;
  email: string | null;
  session: SessionStatusView | null;
  bugListKey: number;
  attempt: ShellAttempt | null;
  simTab: string;
  invitationCount: number | null;
  projectRow: string | null;
  report: (ReportTarget & { from: NavId }) | null;
  projects: ProjectsData;
  callbacks: ShellCallbacks;
  select: (id: NavId) => void;
  closeProject: () => void;
}) {
    switch (selected) {
      case "settings":
        return (
          <SettingsScreen
            email={email}
            onSignOut={callbacks.signOut}
            onReportBug={callbacks.reportBug}
            bugListKey={bugListKey}
          />
        );
      case "simulations":
        if (attempt?.kind === "standard") {
          return (
            <EngTaskView
              key={attempt.id}
              attemptId={attempt.id}
              onBack={callbacks.closeAttempt}
              onSignInExpired={callbacks.signInExpired}
              onTimer={callbacks.taskTimer}
            />
          );
        }
        if (attempt) {
          return (
            <AuthoredTaskView
              key={attempt.id}
              attemptId={attempt.id}
              resume={attempt.resume}
              onBack={callbacks.closeAttempt}
              onSignInExpired={callbacks.signInExpired}
              onTimer={callbacks.taskTimer}
            />
          );
        }
        return (
          <SimulationsScreen
            key={simTab}
            initialTab={simTab as SimTab}
            invitationCount={invitationCount}
            onOpenTask={callbacks.openAttempt}
            onAcceptSimInvitation={callbacks.acceptSimInvitation}
          />
        );
      default:
        return (
          <EvidenceScreen
            item={selected}
            projectRow={projectRow}
            report={report}
            projects={projects}
            session={session}
            email={email}
            nav={{ ...callbacks, select, closeProject }}
          />
        );
    }
}
