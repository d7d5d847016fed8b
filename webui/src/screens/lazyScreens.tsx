// The screen families, each loaded on first use: the frame, sign-in and the
// command layer stay in the entry chunk, so the window answers sooner and
// holds less until a family is opened.
import { type ComponentType, lazy } from "react";
import { BootLine } from "../components/basics";

// A lazy component keeps a failed load for good; a screen whose load failed
// is given a fresh one when the candidate tries again.
const failedLoads = new Set<() => void>();

/** Makes every screen whose code failed to load ask for it again on its next render. */
export function retryFailedScreens() {
  for (const renew of [...failedLoads]) renew();
  failedLoads.clear();
}

export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const make = () =>
    lazy(() =>
      load().then(
        (screen) => ({ default: screen }),
        (e: unknown) => {
          failedLoads.add(renew);
          throw e;
        },
      ),
    );
  let current = make();
  function renew() {
    current = make();
  }
  function Screen(props: P) {
    const Loaded = current as ComponentType<P>;
    return <Loaded {...props} />;
  }
  return Screen;
}

export const SimulationWorkspace = lazyScreen(() => import("./simulation/SimulationWorkspace").then((m) => m.SimulationWorkspace));
export const ProvisioningScreen = lazyScreen(() => import("./simulation/ProvisioningScreen").then((m) => m.ProvisioningScreen));
export const ReceiptScreen = lazyScreen(() => import("./simulation/ReceiptScreen").then((m) => m.ReceiptScreen));
export const SimulationsScreen = lazyScreen(() => import("./eng/SimulationsScreen").then((m) => m.SimulationsScreen));
export const EngTaskView = lazyScreen(() => import("./eng/EngTaskView").then((m) => m.EngTaskView));
export const AuthoredTaskView = lazyScreen(() => import("./authored/AuthoredTaskView").then((m) => m.AuthoredTaskView));
export const EvidenceScreen = lazyScreen(() => import("./evidence/EvidenceScreens").then((m) => m.EvidenceScreen));

/** What the frame shows while a screen's code arrives. */
export function ScreenLoading() {
  return (
    <div className="page" aria-busy="true">
      <BootLine text="Loading…" />
    </div>
  );
}
