// The workbench's panel sizes: fitting them to the window for display, and
// keeping them per scenario in the page's local storage.
import { type KeyValueStore, pageStorage, readText, removeText, writeText } from "../../../lib/storage";
import type { ProfileLayout } from "./profile";

export interface WorkbenchLayout {
  left: number;
  right: number;
  bottom: number;
  leftCollapsed: boolean;
  rightCollapsed: boolean;
  bottomCollapsed: boolean;
}

export type LayoutRanges = Pick<ProfileLayout, "left" | "right" | "bottom" | "centerMin">;

// The rail's collapsed width, reserved in any case; the top bar's height;
// the room the bottom panel leaves for the view above it.
export const RAIL_COLLAPSED = 56;
export const TOP_BAR = 52;
export const VIEW_ABOVE_MIN = 160;

export function defaultLayout(ranges: LayoutRanges): WorkbenchLayout {
  return {
    left: ranges.left.initial,
    right: ranges.right.initial,
    bottom: ranges.bottom.initial,
    leftCollapsed: false,
    rightCollapsed: false,
    bottomCollapsed: false,
  };
}

const clamp = (v: number, r: { min: number; max: number }) => Math.round(Math.min(r.max, Math.max(r.min, v)));

/** Clamps the sizes into their ranges and, given a viewport, shrinks the dock and then the rail to fit. */
export function fitLayout(
  state: WorkbenchLayout,
  ranges: LayoutRanges,
  viewport?: { width: number; height: number },
): WorkbenchLayout {
  let left = clamp(state.left, ranges.left);
  let right = clamp(state.right, ranges.right);
  let bottom = clamp(state.bottom, ranges.bottom);
  if (viewport) {
    let overflow =
      RAIL_COLLAPSED + (state.leftCollapsed ? 0 : left) + (state.rightCollapsed ? 0 : right) + ranges.centerMin - viewport.width;
    if (overflow > 0 && !state.rightCollapsed) {
      const give = Math.min(overflow, right - ranges.right.min);
      right -= give;
      overflow -= give;
    }
    if (overflow > 0 && !state.leftCollapsed) {
      left -= Math.min(overflow, left - ranges.left.min);
    }
    bottom = Math.min(bottom, Math.max(ranges.bottom.min, viewport.height - TOP_BAR - VIEW_ABOVE_MIN));
  }
  return { ...state, left, right, bottom };
}

export function loadLayout(key: string, ranges: LayoutRanges, store: KeyValueStore | null = pageStorage()): WorkbenchLayout {
  const base = defaultLayout(ranges);
  const text = readText(key, store);
  if (text === null) return base;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return base;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return base;
  const s = stored as Record<string, unknown>;
  const size = (k: "left" | "right" | "bottom") => (typeof s[k] === "number" && Number.isFinite(s[k]) ? (s[k] as number) : base[k]);
  const flag = (k: "leftCollapsed" | "rightCollapsed" | "bottomCollapsed") => (typeof s[k] === "boolean" ? (s[k] as boolean) : base[k]);
  return fitLayout(
    {
      left: size("left"),
      right: size("right"),
      bottom: size("bottom"),
      leftCollapsed: flag("leftCollapsed"),
      rightCollapsed: flag("rightCollapsed"),
      bottomCollapsed: flag("bottomCollapsed"),
    },
    ranges,
  );
}

export function saveLayout(key: string, state: WorkbenchLayout, store: KeyValueStore | null = pageStorage()): void {
  writeText(key, JSON.stringify(state), store);
}

export function resetLayout(key: string, ranges: LayoutRanges, store: KeyValueStore | null = pageStorage()): WorkbenchLayout {
  removeText(key, store);
  return defaultLayout(ranges);
}
