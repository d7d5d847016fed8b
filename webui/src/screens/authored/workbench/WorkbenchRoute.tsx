// Opens an authored task straight into its workbench while it is in
// progress; any other state shows the loading page until the task view
// takes over.
import { useCallback, useEffect, useState } from "react";
import { authoredApi } from "../../../api/commands";
import { formatError } from "../../../lib/errors";
import { serverOffset } from "../../../lib/engTask";
import { PendingPage } from "../../Pending";
import type { AuthoredLocalView, AuthoredView } from "../types";
import { Workbench } from "./Workbench";

export function WorkbenchRoute({ attemptId, onBack }: { attemptId: string; onBack: () => void }) {
  const [view, setView] = useState<AuthoredView | null>(null);
  const [local, setLocal] = useState<AuthoredLocalView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [offset, setOffset] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const refresh = useCallback(() => {
    authoredApi.view(attemptId).then(
      (v) => {
        const got = v as AuthoredView | null;
        if (!got?.attempt) return;
        setView(got);
        setOffset(serverOffset(got.serverNow, Date.now()));
        setError(null);
      },
      (e: unknown) => setError(formatError(e)),
    );
  }, [attemptId]);
  const reloadLocal = useCallback(() => {
    authoredApi.local(attemptId).then(
      (l) => setLocal(l as AuthoredLocalView),
      () => {},
    );
  }, [attemptId]);
  useEffect(() => {
    refresh();
    reloadLocal();
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [refresh, reloadLocal]);
  if (!view || view.attempt.status !== "in_progress") return <PendingPage title="Engineering task" />;
  return (
    <Workbench
      view={view}
      local={local}
      serverNowMs={now + offset}
      refreshError={error}
      onBack={onBack}
      onRefresh={refresh}
      onReloadLocal={reloadLocal}
    />
  );
}
