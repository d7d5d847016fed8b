import type { AuthoredLocalView, AuthoredView } from "../types";

// The full-window work surface of an authored task while its timer runs.
export interface WorkbenchProps {
  view: AuthoredView;
  local: AuthoredLocalView | null;
  // The server's current time in milliseconds, ticking every second.
  serverNowMs: number;
  refreshError: string | null;
  onBack: () => void;
  onRefresh: () => void;
  onReloadLocal: () => void;
}

export function Workbench(props: WorkbenchProps) {
  return (
    <main className="workbench">
      <button type="button" onClick={props.onBack}>
        Tasks
      </button>
      <h1>{props.view.task.title}</h1>
    </main>
  );
}
