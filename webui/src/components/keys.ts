// Keys the page tells apart where WebKitGTK names them differently from
// other engines.

/**
 * Tab, with or without Shift. WebKitGTK reports Shift+Tab as key
 * "Unidentified" with code "Tab" (X sends the keysym ISO_Left_Tab), so a test
 * of `key` alone never sees the backward step.
 */
export function isTabKey(e: { key: string; code: string }): boolean {
  return e.key === "Tab" || e.code === "Tab";
}

/**
 * The step Arrow Right / Arrow Left take along a row of tabs: 1, -1, or 0
 * for any other key.
 */
export function rowStep(e: { key: string }): 1 | -1 | 0 {
  return e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
}
