// What the task router hands a task view of either kind.
import type { ResumeTarget, SignInExpired } from "../../lib/resume";

export interface TaskViewProps {
  attemptId: string;
  onBack: () => void;
  onSignInExpired: SignInExpired;
  onTimer: (running: boolean) => void;
  /** Where the task stood when the sign-in ended in it, when it is opened again after signing in. */
  resume?: Extract<ResumeTarget, { kind: "task" }>;
}
