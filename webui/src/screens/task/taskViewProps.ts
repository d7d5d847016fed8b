// What the task router hands a task view of either kind.

export interface TaskViewProps {
  attemptId: string;
  onBack: () => void;
  onSignInExpired: () => void;
  onTimer: (running: boolean) => void;
}
