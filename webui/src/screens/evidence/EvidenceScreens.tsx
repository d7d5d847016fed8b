// The shell's evidence items: which screen each one shows, with the shell's
// navigation passed through.
import type { SessionStatusView } from "../../api/types";
import type { ProjectsData } from "../projectsData";
import { AgentSessionsScreen } from "./AgentSessionsScreen";
import { AnalyticsScreen } from "./AnalyticsScreen";
import { ConnectionsScreen } from "./ConnectionsScreen";
import { HomeScreen } from "./HomeScreen";
import { PassportScreen } from "./PassportScreen";
import { ProjectPage } from "./ProjectPage";
import { ProjectsScreen } from "./ProjectsScreen";
import { ReportsScreen } from "./ReportsScreen";
import { ReportView } from "./ReportPage";
import { TaskReportPage } from "./TaskReportPage";
import "./evidence.css";

export interface EvidenceNav {
  select: (id: "home" | "projects" | "profile" | "agent-sessions" | "reports") => void;
  openAttempt: (id: string, kind: string) => void;
  openProject: (rowKey: string) => void;
  closeProject: () => void;
  openReport: (target: { projectId?: string; reportId?: string; attemptId?: string }) => void;
  closeReport: () => void;
  openInvitations: () => void;
  continueSession: () => void;
}

export function EvidenceScreen({
  item,
  projectRow,
  report,
  projects,
  session,
  email,
  nav,
}: {
  item: string;
  projectRow: string | null;
  report: { projectId?: string; reportId?: string; attemptId?: string } | null;
  projects: ProjectsData;
  session: SessionStatusView | null;
  email: string | null;
  nav: EvidenceNav;
}) {
  const openReport = (projectId: string, reportId?: string) => nav.openReport({ projectId, reportId });
  switch (item) {
    case "home":
      return (
        <HomeScreen
          session={session}
          email={email}
          projects={projects}
          nav={{
            continueSession: nav.continueSession,
            openInvitations: nav.openInvitations,
            openAttempt: nav.openAttempt,
            openPassport: () => nav.select("profile"),
            openProjects: () => nav.select("projects"),
            openProject: nav.openProject,
            openReport,
            openAgentSessions: () => nav.select("agent-sessions"),
          }}
        />
      );
    case "projects":
      return projectRow ? (
        <ProjectPage key={projectRow} rowKey={projectRow} data={projects} onBack={nav.closeProject} onOpenReport={openReport} />
      ) : (
        <ProjectsScreen data={projects} onOpen={nav.openProject} />
      );
    case "profile":
      return (
        <PassportScreen
          onOpenProjects={() => nav.select("projects")}
          onOpenReport={openReport}
          onOpenAttemptReport={(attemptId) => nav.openReport({ attemptId })}
        />
      );
    case "reports":
      return report ? (
        <ReportView
          {...report}
          onBack={nav.closeReport}
          taskReport={(attemptId) => <TaskReportPage key={attemptId} attemptId={attemptId} onBack={nav.closeReport} />}
        />
      ) : (
        <ReportsScreen projects={projects} onOpenReport={openReport} onOpenProjects={() => nav.select("projects")} />
      );
    case "agent-sessions":
      return <AgentSessionsScreen />;
    case "analytics":
      return <AnalyticsScreen projects={projects} />;
    case "connections":
      return <ConnectionsScreen />;
    default:
      return null;
  }
}
