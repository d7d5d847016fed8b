// Screen-test harness: the built page in headless Chromium, served from
// dist/ through request interception (nothing leaves the browser), with a
// stub shell channel that records every call and answers from a script.
// The stub answers in the shapes the command table declares (the "reply" of
// commands.json): a scripted answer is completed with the keys it leaves out
// and refused when it has a kind or key the core cannot send; an unscripted
// call gets the declared shape's empty value.
import { chromium } from "playwright-core";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { extname, join } from "node:path";

export const ORIGIN = "http://varnex.localhost";
const dist = new URL("../../dist/", import.meta.url).pathname;
export const artifacts = new URL("../../../test-artifacts/", import.meta.url).pathname;

const table = JSON.parse(readFileSync(new URL("../../src/api/commands.json", import.meta.url), "utf8"));
const DECLARED = Object.fromEntries(table.map((c) => [c.name, c.reply]));
// The checker runs inside the page, before the stub: the module's own text
// with its exports turned into plain functions.
// Init scripts may run inside a function scope, so the checker is put on the
// window by name.
const SHAPE_SCRIPT =
  readFileSync(new URL("../../src/api/reply-shape.mjs", import.meta.url), "utf8").replace(/^export /gm, "") +
  "\nObject.assign(window, { kindOf, replyProblems, completeReply });\n";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml", ".ttf": "font/ttf" };

export async function launch() {
  if (!existsSync(join(dist, "index.html"))) throw new Error("dist/ is missing: run npm run build first");
  // playwright gives every launch a fresh, temporary profile of its own.
  return chromium.launch({
    timeout: DEADLINE_MS,
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Runs in the page before its own scripts: the stub of the shell's transport.
function stubShell(config) {
  const calls = [];
  const held = {};
  let listenIds = 0;
  const scripted = config.replies || {};
  const declared = config.declared || {};
  const violations = [];
  // The empty value of a declared shape, for calls no test scripted.
  const emptyOf = (decl) => {
    const kinds = Array.isArray(decl.kind) ? decl.kind : [decl.kind];
    if (kinds.includes("null") || kinds.includes("any")) return null;
    if (kinds.includes("array") || kinds.includes("bytes")) return [];
    if (kinds.includes("object")) return completeReply(decl, {}).value;
    if (kinds.includes("number")) return 0;
    if (kinds.includes("string")) return "";
    return false;
  };
  const shaped = (name, r) => {
    const decl = declared[name];
    if (!decl || !("ok" in r)) return r;
    const done = completeReply(decl, r.ok, name);
    if (done.value !== undefined) return { ok: done.value };
    violations.push(...done.problems);
    const text = `stub reply breaks the command table: ${done.problems.join("; ")}`;
    setTimeout(() => {
      throw new Error(text);
    });
    return { err: text };
  };
  const storage = config.storage || {};
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  const defaults = (name) => {
    if (name === "plugin:event|listen") return { ok: ++listenIds };
    if (name === "auth_session") return { ok: { signed_in: false, email: null, expires_at: null } };
    if (name === "recovery_status") return { ok: { kind: "none" } };
    if (name === "session_status") return { ok: { status: "idle" } };
    if (name === "get_profile") return { ok: { displayName: "Casey Rivera", headline: "", role: "" } };
    if (name === "list_invitations" || name === "projects_links" || name === "bug_report_list") return { ok: [] };
    if (name === "projects_server_list") return { ok: { projects: [] } };
    if (name === "projects_imports") return { ok: { jobs: [] } };
    if (declared[name]) return { ok: emptyOf(declared[name]) };
    return { ok: null };
  };
  const shell = {
    post(m) {
      // `drawn`: whether the page had put anything on screen when it asked.
      const drawn = document.getElementById("root")?.hasChildNodes() ?? false;
      calls.push({ name: m.name, args: m.args, at: Date.now(), drawn });
      // Commands a real core answers, through the function openPage exposed.
      if ((config.forward || []).includes(m.name)) {
        window.__core(m.name, m.args ?? {}).then((answer) => shell.receive({ id: m.id, ...answer }));
        return;
      }
      let r = scripted[m.name];
      // {when: [[argsSubset, reply], ...], otherwise}: a reply chosen by the call's arguments.
      if (r && r.when) {
        const hit = r.when.find(([want]) => Object.entries(want).every(([k, v]) => JSON.stringify(m.args?.[k]) === JSON.stringify(v)));
        r = hit ? hit[1] : r.otherwise;
      }
      if (r && r.seq) r = r.seq.length > 1 ? r.seq.shift() : r.seq[0];
      if (!r) r = defaults(m.name);
      if (r.hold) {
        (held[m.name] ||= []).push(m.id);
        return;
      }
      const answer = shaped(m.name, r);
      const reply = "err" in answer ? { id: m.id, err: answer.err } : { id: m.id, ok: answer.ok };
      Promise.resolve().then(() => shell.receive(reply));
    },
  };
  window.__VARNEX__ = shell;
  window.__stub = {
    calls,
    violations,
    names: () => calls.map((c) => c.name).filter((n) => !n.startsWith("plugin:event|")),
    held: (name) => (held[name] || []).length,
    answer(name, reply) {
      const id = (held[name] || []).shift();
      if (id === undefined) throw new Error(`no held call of ${name}`);
      shell.receive({ id, ...shaped(name, reply) });
    },
    // Answers the newest held call of `name`: answers released out of order.
    answerLast(name, reply) {
      const id = (held[name] || []).pop();
      if (id === undefined) throw new Error(`no held call of ${name}`);
      shell.receive({ id, ...shaped(name, reply) });
    },
    emit: (event, payload) => shell.receive({ event, payload }),
  };
}

/**
 * Opens the page with the given scripted replies; returns the page. `core`
 * (name, args) → {ok} or {err} answers the calls named in config.forward.
 */
export async function openPage(browser, config = {}, { clock = false, root = dist, requests = [], core = null } = {}) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
  context.setDefaultTimeout(DEADLINE_MS);
  // The page's own timers, kept before a controlled clock replaces them, for
  // the checks that run inside the page on timers of their own (axe.mjs, a
  // wait for drawn frames), and its own performance timeline (below).
  await context.addInitScript(() => {
    window.__nativeTimers = {
      setTimeout: window.setTimeout.bind(window),
      clearTimeout: window.clearTimeout.bind(window),
      requestAnimationFrame: window.requestAnimationFrame.bind(window),
      performance: window.performance,
    };
  });
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    requests.push(url.pathname);
    let path = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
    if (!existsSync(join(root, path)) || path.includes("..")) path = "index.html";
    return route.fulfill({
      status: 200,
      body: readFileSync(join(root, path)),
      headers: { "content-type": TYPES[extname(path)] || "application/octet-stream" },
    });
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.errors = errors;
  if (core) await page.exposeFunction("__core", core);
  // A controlled clock stands still from before the page loads: only the
  // test moves it (runFor, fastForward, pauseAt), so a check of "nothing
  // before N ms" cannot depend on how long the machine takes. It is
  // installed an hour early because it runs until paused, and pausing at a
  // time it has already passed is refused; the page never sees that hour.
  if (clock) {
    const time = config.now ?? Date.parse("2025-03-15T10:00:00Z");
    await page.clock.install({ time: time - 3600_000 });
    await page.clock.pauseAt(time);
    // The clock's stand-in for `performance` finds no entry by name, and the
    // code editor reads back each measure it makes (a keystroke's latency, on
    // a timer after the key): once the clock ran that timer it threw. The
    // timeline stays the browser's own; only now() is the clock's.
    await page.addInitScript(() => {
      const own = window.__nativeTimers.performance;
      for (const key of ["mark", "measure", "clearMarks", "clearMeasures", "getEntries", "getEntriesByName", "getEntriesByType"]) {
        performance[key] = own[key].bind(own);
      }
    });
  }
  await page.addInitScript({ content: SHAPE_SCRIPT });
  await page.addInitScript(stubShell, { ...config, declared: DECLARED });
  await page.goto(`${ORIGIN}/${config.query ?? ""}`);
  return page;
}

export async function calls(page) {
  return page.evaluate(() => window.__stub.calls.filter((c) => !c.name.startsWith("plugin:event|")));
}

export async function screenshot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, name), animations: "disabled" });
}

// Local storage of a candidate who has seen the onboarding on this computer.
export const ONBOARDED = { "varnex-onboarding-casey@example.test": '{"skipped":true}' };
// The two window sizes every screen is shot and checked at.
export const SIZES = [
  { width: 1440, height: 900 },
  { width: 1100, height: 700 },
];
// Lets the page handle what it was just given: an answer's promise chain and
// the render it schedules both run before two more message tasks come round
// (those are not on the controlled clock). After this, a count or an absence
// says what the page did with every answer released so far.
export const settle = (page) =>
  page.evaluate(async () => {
    for (let i = 0; i < 2; i++) {
      await new Promise((done) => {
        const c = new MessageChannel();
        c.port1.onmessage = () => done();
        c.port2.postMessage(0);
      });
    }
  });
// A deadline, not a pace, for each condition a test waits for and each
// action it takes (the page's default too): on a machine loaded with other
// work a lazily loaded screen or a single click has taken over 30 s, so the
// deadline only catches a page that will never get there.
export const DEADLINE_MS = 180_000;
export const visible = async (locator, timeout = DEADLINE_MS) => locator.waitFor({ state: "visible", timeout });
/** Waits until the keyboard focus is on the heading whose text is `name`. */
export const focusOnHeading = (page, name) =>
  page.waitForFunction(
    (n) => {
      const e = document.activeElement;
      return !!e && /^H[1-6]$/.test(e.tagName) && e.textContent.trim() === n;
    },
    name,
    { timeout: DEADLINE_MS },
  );
// The elements matching `selector` that are not wholly in view: outside the
// window, or clipped by an ancestor that scrolls or hides its overflow.
export const cutOff = (page, selector) =>
  page.evaluate((sel) => {
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      const r = el.getBoundingClientRect();
      const boxes = [{ left: 0, top: 0, right: innerWidth, bottom: innerHeight }];
      for (let a = el.parentElement; a; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.overflowX === "visible" && cs.overflowY === "visible") continue;
        const o = a.getBoundingClientRect();
        const left = o.left + a.clientLeft;
        const top = o.top + a.clientTop;
        boxes.push({ left, top, right: left + a.clientWidth, bottom: top + a.clientHeight });
      }
      const cut = boxes.some((b) => r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 || r.bottom > b.bottom + 0.5);
      if (cut) out.push(`${el.textContent.trim().slice(0, 40) || el.outerHTML.slice(0, 60)} at ${Math.round(r.top)}–${Math.round(r.bottom)}`);
    }
    return out;
  }, selector);

// The elements matching `selector` taller than one line of their text.
export const wrapped = (page, selector) =>
  page.evaluate((sel) => {
    const px = (v) => parseFloat(v) || 0;
    return [...document.querySelectorAll(sel)]
      .filter((el) => {
        const cs = getComputedStyle(el);
        const line = px(cs.lineHeight) || px(cs.fontSize) * 1.25;
        const inner = el.getBoundingClientRect().height - px(cs.paddingTop) - px(cs.paddingBottom) - px(cs.borderTopWidth) - px(cs.borderBottomWidth);
        return inner > line * 1.5;
      })
      .map((el) => el.textContent.trim());
  }, selector);

// An element whose text is cut ends in an ellipsis and holds the whole text in its title.
export const cutWithoutTitle = (page, selector) =>
  page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) return `no ${sel}`;
    const cs = getComputedStyle(el);
    const cut = el.scrollWidth > el.clientWidth + 1;
    if (!cut) return "not cut";
    if (cs.textOverflow !== "ellipsis") return `cut without an ellipsis: ${el.textContent}`;
    if (el.getAttribute("title") !== el.textContent.trim()) return `title ${el.getAttribute("title")} for ${el.textContent}`;
    return "";
  }, selector);
// A time `ms` from now, as the platform writes it.
export const soon = (ms) => new Date(Date.now() + ms).toISOString();

export const signedIn = (email = "casey@example.test") => ({
  auth_session: { ok: { signed_in: true, email, expires_at: 1900000000 } },
});
