// Contrast as the candidate sees it, worked out in the page from computed
// styles: each colour is laid over the backgrounds of its ancestors, and the
// opacity of every ancestor blends its whole content with what lies behind.

// Runs in the page. Returns the text that falls short of its minimum:
// 4.5:1, or 3:1 for large text (24px, or 18.66px bold). Disabled controls
// are exempt, unless `disabledToo` (a busy button's label says what is
// going on, so it must stay readable).
function textShortfalls([rootOrSelector, disabledToo]) {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, bottom, alpha = top[3]) => [0, 1, 2].map((i) => top[i] * alpha + bottom[i] * (1 - alpha)).concat(1);
  const mix = (a, b, t) => [0, 1, 2].map((i) => a[i] * t + b[i] * (1 - t)).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  // Colour of the element's own pixel (with `ink` drawn on top, if given;
  // with `paint` in place of its own background, if given) after its
  // ancestors' backgrounds and opacities.
  const render = (el, ink, paint) => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    const step = (i, backdrop) => {
      const cs = getComputedStyle(chain[i]);
      const opacity = Number(cs.opacity);
      const own = paint && i === chain.length - 1 ? paint : parse(cs.backgroundColor);
      const ground = over(own, backdrop);
      const inner = i === chain.length - 1 ? (ink ? over(ink, ground) : ground) : step(i + 1, ground);
      return mix(inner, backdrop, opacity);
    };
    return step(0, [255, 255, 255, 1]);
  };
  window.__contrast = { parse, render, ratio };
  const root = typeof rootOrSelector === "string" ? document.querySelector(rootOrSelector) : rootOrSelector;
  if (!root) return [`no ${rootOrSelector}`];
  const out = [];
  const seen = new Set();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || seen.has(el) || n.textContent.trim() === "") continue;
    seen.add(el);
    const box = el.getBoundingClientRect();
    const cs = getComputedStyle(el);
    if (box.width === 0 || box.height === 0 || cs.visibility === "hidden" || el.closest(".sr-only")) continue;
    // The code editor dims the number of the empty line after a final line break: an inactive mark, not text.
    if (el.closest(".dimmed-line-number")) continue;
    const control = el.closest("button, input, select, textarea");
    if (control?.disabled && !disabledToo) continue;
    const ink = parse(cs.color);
    const r = ratio(render(el, ink), render(el));
    const size = parseFloat(cs.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(cs.fontWeight) >= 700);
    const min = large ? 3 : 4.5;
    if (r < min) out.push(`${n.textContent.trim().slice(0, 40)} (${r.toFixed(2)}:1, needs ${min})`);
  }
  return out;
}

/** Text in `root` (a selector) whose contrast falls short. */
export const shortfalls = (page, root = "#root") => page.evaluate(textShortfalls, [root, false]);

/** The same for one element, disabled or not (a busy button). */
export const elementShortfalls = async (locator) =>
  locator.page().evaluate(textShortfalls, [await locator.elementHandle(), true]);

/**
 * Contrast of a control or mark against what surrounds it: the better of
 * its border and its fill, each laid over its parent's pixel.
 */
export async function edgeContrast(locator) {
  await locator.page().evaluate(textShortfalls, ["body", false]);
  return locator.evaluate((el) => {
    const { parse, render, ratio } = window.__contrast;
    const outside = render(el.parentElement);
    const cs = getComputedStyle(el);
    const fill = render(el);
    const width = parseFloat(cs.borderTopWidth);
    const border = width > 0 ? render(el, null, parse(cs.borderTopColor)) : outside;
    return Math.max(ratio(fill, outside), ratio(border, outside));
  });
}

/**
 * Presses Tab `presses` times from where the focus is and returns each stop
 * outside the code editor: its label, its outline's style and width, and the
 * outline's contrast against the parent's pixel.
 */
export async function focusRings(page, presses) {
  await page.evaluate(textShortfalls, ["body", false]);  // installs the colour helpers
  const rings = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press("Tab");
    rings.push(
      await page.evaluate(() => {
        const e = document.activeElement;
        if (!e || e === document.body || e.closest(".monaco-editor")) return null;
        const { parse, render, ratio } = window.__contrast;
        const cs = getComputedStyle(e);
        return {
          label: e.getAttribute("aria-label") || e.textContent.trim().slice(0, 30),
          style: cs.outlineStyle,
          width: parseFloat(cs.outlineWidth),
          contrast: ratio(parse(cs.outlineColor), render(e.parentElement)),
        };
      }),
    );
  }
  return rings.filter(Boolean);
}

/** Fails on a stop without a visible ring of at least 3:1. */
export function assertRings(assert, stops) {
  for (const r of stops) {
    assert.ok(r.style !== "none" && r.width >= 2, `focus ring on ${r.label}`);
    assert.ok(r.contrast >= 3, `focus ring of ${r.label}: ${r.contrast.toFixed(2)}:1`);
  }
}
