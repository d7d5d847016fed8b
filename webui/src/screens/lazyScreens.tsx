// The screen families, each loaded on first use: the frame, sign-in and the
// command layer stay in the entry chunk, so the window answers sooner and
// holds less until a family is opened.
import { lazy } from "react";
import { BootLine } from "../components/basics";

export const SimulationWorkspace = lazy(() => import("./simulation/SimulationWorkspace").then((m) => ({ default: m.SimulationWorkspace })));
export const ProvisioningScreen = lazy(() => import("./simulation/ProvisioningScreen").then((m) => ({ default: m.ProvisioningScreen })));
export const ReceiptScreen = lazy(() => import("./simulation/ReceiptScreen").then((m) => ({ default: m.ReceiptScreen })));
export const SimulationsScreen = lazy(() => import("./eng/SimulationsScreen").then((m) => ({ default: m.SimulationsScreen })));
export const EngTaskView = lazy(() => import("./eng/EngTaskView").then((m) => ({ default: m.EngTaskView })));
export const AuthoredTaskView = lazy(() => import("./authored/AuthoredTaskView").then((m) => ({ default: m.AuthoredTaskView })));
export const EvidenceScreen = lazy(() => import("./evidence/EvidenceScreens").then((m) => ({ default: m.EvidenceScreen })));

/** What the frame shows while a screen's code arrives. */
export function ScreenLoading() {
  return (
    <div className="page" aria-busy="true">
      <BootLine text="Loading…" />
    </div>
  );
}
