import { Suspense, useCallback, useEffect, useState } from "react";
import { OverAll } from "../components/layers";
import { ScreenBoundary } from "../components/ScreenBoundary";
import type { TopState } from "../lib/routing";
import { AppFlow } from "./AppFlow";
import { lazyScreen, retryFailedScreens } from "./lazyScreens";
import { PendingScreen } from "./Pending";
import { SAMPLE_OPEN_EVENT } from "./SignIn";
import { UpdatePrompt } from "./UpdatePrompt";

const SampleExperience = lazyScreen(() => import("./SampleExperience").then((m) => m.default));

export function Root() {
  const [sampleOpen, setSampleOpen] = useState(false);
  const [top, setTop] = useState<TopState>("loading");
  const [taskTimer, setTaskTimer] = useState(false);

  useEffect(() => {
    const open = () => setSampleOpen(true);
    window.addEventListener(SAMPLE_OPEN_EVENT, open);
    return () => window.removeEventListener(SAMPLE_OPEN_EVENT, open);
  }, []);

  const onStateChange = useCallback((s: TopState) => setTop(s), []);
  const onTaskTimer = useCallback((running: boolean) => setTaskTimer(running), []);

  if (sampleOpen) {
    return (
      <ScreenBoundary onRetry={retryFailedScreens}>
        <Suspense fallback={<PendingScreen text="Loading the sample workspace…" />}>
          <SampleExperience onExit={() => setSampleOpen(false)} />
        </Suspense>
      </ScreenBoundary>
    );
  }
  const heldBack = top === "provisioning" || top === "workspace" || (top === "home" && taskTimer);
  return (
    <>
      <AppFlow onStateChange={onStateChange} onTaskTimer={onTaskTimer} />
      <OverAll corner>
        <UpdatePrompt heldBack={heldBack} />
      </OverAll>
    </>
  );
}
