// What the Simulations screen is handed, in a file of its own: the screen's
// panels take parts of it, and the screen imports the panels.

export type SimTab = "tasks" | "invitations";

export interface SimulationsProps {
  initialTab?: SimTab;
  invitationCount: number | null;
  onOpenTask: (id: string, kind: string) => void;
  onAcceptSimInvitation: (inv: { id: string; organizationName: string; simulationTitle: string }) => void;
}
