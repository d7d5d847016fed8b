// Which views, bottom tabs and panel sizes a task's workbench gets, by its
// specialty track, and the storage key its layout is kept under.

export const SPECIALTY_TRACKS: Record<string, string> = {
  backend: "Backend engineering",
  frontend: "Frontend engineering",
  full_stack: "Full-stack engineering",
  mobile: "Mobile engineering",
  applied_ai_llm: "Applied AI / LLM engineering",
  ml_systems: "ML systems / model engineering",
  data: "Data engineering",
  platform_infra: "Platform and infrastructure",
  security: "Security engineering",
  devtools_systems: "Developer tools and systems",
  embedded_firmware: "Embedded and firmware",
  test_quality: "Test and quality engineering",
  game_graphics: "Game and graphics engineering",
};

export type NavId = "inbox" | "tasks" | "code" | "resources" | "team";
export type BottomTab = "terminal" | "tests";

export interface SizeRange {
  initial: number;
  min: number;
  max: number;
}

export interface ProfileLayout {
  nav: NavId[];
  defaultNav: NavId;
  bottomTabs: string[];
  defaultBottomTab: string;
  left: SizeRange;
  right: SizeRange;
  bottom: SizeRange;
  centerMin: number;
}

export interface ProfileCapabilities {
  editor: boolean;
  terminal: boolean;
  publicTests: boolean;
  browserPreview: boolean;
  coworkers: boolean;
}

export interface WorkbenchProfileSpec {
  layout: ProfileLayout;
  capabilities: ProfileCapabilities;
}

export const DEFAULT_WORKBENCH_PROFILE: WorkbenchProfileSpec = {
  layout: {
    nav: ["inbox", "tasks", "code", "resources", "team"],
    defaultNav: "code",
    bottomTabs: ["terminal", "tests"],
    defaultBottomTab: "tests",
    left: { initial: 248, min: 200, max: 420 },
    right: { initial: 340, min: 280, max: 520 },
    bottom: { initial: 240, min: 140, max: 520 },
    centerMin: 420,
  },
  capabilities: { editor: true, terminal: true, publicTests: true, browserPreview: false, coworkers: true },
};

type Override = { layout?: Partial<ProfileLayout>; capabilities?: Partial<ProfileCapabilities> };
const WITH_PREVIEW: Override = {
  layout: { bottomTabs: ["terminal", "tests", "preview"] },
  capabilities: { browserPreview: true },
};
const TRACK_OVERRIDES: Record<string, Override> = { frontend: WITH_PREVIEW, full_stack: WITH_PREVIEW };

export interface WorkbenchProfile {
  track: string | null;
  specialtyLabel: string | null;
  storageKey: string;
  layout: Omit<ProfileLayout, "bottomTabs" | "defaultBottomTab"> & { bottomTabs: BottomTab[]; defaultBottomTab: BottomTab };
  capabilities: ProfileCapabilities;
  // Tabs the track asks for that this window cannot show.
  unavailableTabs: string[];
}

export const LAYOUT_KEY_PREFIX = "varnex.sim.layout.v1";

export function resolveWorkbenchProfile(track: string | null | undefined, scenarioKey: string | null | undefined): WorkbenchProfile {
  const known = track && Object.hasOwn(SPECIALTY_TRACKS, track) ? track : null;
  const over = (known && TRACK_OVERRIDES[known]) || {};
  const layout = { ...DEFAULT_WORKBENCH_PROFILE.layout, ...over.layout };
  const capabilities = { ...DEFAULT_WORKBENCH_PROFILE.capabilities, ...over.capabilities };
  const holds = (tab: string) =>
    tab === "terminal" ? capabilities.terminal : tab === "tests" ? capabilities.publicTests : capabilities.browserPreview;
  const kept = layout.bottomTabs.filter(holds);
  const bottomTabs = kept.filter((t): t is BottomTab => t === "terminal" || t === "tests");
  const unavailableTabs = kept.filter((t) => t !== "terminal" && t !== "tests");
  const nav = layout.nav.filter((n) => (n === "code" ? capabilities.editor : n === "team" ? capabilities.coworkers : true));
  const defaultNav = nav.includes(layout.defaultNav) ? layout.defaultNav : (nav[0] ?? "tasks");
  const defaultBottomTab = bottomTabs.includes(layout.defaultBottomTab as BottomTab)
    ? (layout.defaultBottomTab as BottomTab)
    : (bottomTabs[0] ?? "tests");
  const keyPart = scenarioKey || track || "default";
  return {
    track: known,
    specialtyLabel: known ? SPECIALTY_TRACKS[known]! : null,
    storageKey: `${LAYOUT_KEY_PREFIX}:${keyPart}`,
    layout: { ...layout, nav, defaultNav, bottomTabs, defaultBottomTab },
    capabilities,
    unavailableTabs,
  };
}
