// Draws the brand images (SVG sources in src/assets/) into the PNGs the page
// ships, with a transparent ground. Run by hand after changing a source:
//   node scripts/brand.mjs
import { chromium } from "playwright-core";
import { readFileSync } from "node:fs";
import { join } from "node:path";

const assets = new URL("../src/assets/", import.meta.url).pathname;
const images = [
  ["varnex-lockup.svg", "varnex-lockup.png", 644, 276],
  ["varnex-lockup-on-dark.svg", "varnex-lockup-on-dark.png", 644, 276],
  ["varnex-mark.svg", "varnex-mark.png", 248, 276],
];

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  for (const [svg, png, width, height] of images) {
    const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
    const markup = readFileSync(join(assets, svg), "utf8");
    await page.setContent(`<html><body style="margin:0;background:transparent">${markup}</body></html>`);
    await page.screenshot({ path: join(assets, png), omitBackground: true, clip: { x: 0, y: 0, width, height } });
    await page.close();
    console.log(`${png} ${width}x${height}`);
  }
} finally {
  await browser.close();
}
