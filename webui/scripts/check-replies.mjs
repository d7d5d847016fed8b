// The reply contract between page and core: every command of the native
// table is called through the headless command runner against the loopback
// fake platform, in a state where it succeeds (signed in through the fake's
// account service, a joined and then active session), and each reply must
// have the JSON kind and keys that the page's command table declares for it.
// A second run of the runner over the same data folder then checks that the
// server revision of the last sync survives a restart.
//
//   node scripts/check-replies.mjs path/to/varnex-invoke path/to/fake-platform
//
// Needs a Secret Service on the session bus (the stage starts one, and sets
// VARNEX_REPLIES_NEED_KEYRING=1 so that a sign-in lost across the restart
// fails the check instead of skipping it), since the sign-in has to outlive
// the first run.
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { replyProblems } from "../src/api/reply-shape.mjs";

const [invokePath, fakePath] = process.argv.slice(2);
if (!invokePath || !fakePath) {
  console.error("usage: check-replies.mjs VARNEX_INVOKE FAKE_PLATFORM");
  process.exit(2);
}
const table = JSON.parse(readFileSync(new URL("../src/api/commands.json", import.meta.url), "utf8"));
const declared = new Map(table.map((c) => [c.name, c.reply]));

const work = mkdtempSync(join(tmpdir(), "varnex-replies-"));
const problems = [];
const checked = new Set();
let restartSkipped = "";

// --- the platform's side -------------------------------------------------
const SESSION = {
  session: { id: "s-1", status: "not_started", durationMinutes: 90, startedAt: null, endsAt: null, submittedAt: null,
    curveballPresentedAt: null, curveballAcknowledgedAt: null },
  content: { title: "Billing fix", stakeholders: [{ id: "st-1", name: "Dana", role: "Lead", simulated: true }] },
  workbench: {},
  gate: { consentPolicyVersion: "v1", consentAccepted: false, preflightOk: true, preflightLimitations: [],
    desktopRequired: true },
  state: { revision: 3, currentTaskId: null, notes: "", deliverable: null, completedTaskIds: [],
    workspace: { testCommand: ["sh", "-c", "echo '1 passed'"] } },
  messages: [],
  file_package: null,
};
const MESSAGE = { id: "m-1", thread: "st-1", sender: "candidate", stakeholderId: "st-1", body: "hi",
  createdAt: "2026-01-01T00:00:00Z" };
const json = (status, body) => ({ status, json: body });
// A standard task with its starter (one file under "shop-api").
const TASK = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
const COMMANDS = { windows: "py -m pytest", unix: "python3 -m pytest" };
const ENG_VIEW = {
  serverNow: "2026-12-15T10:00:00+00:00",
  attempt: { id: TASK, status: "started", consentedAt: null, preflightPassedAt: null, preflightRuntime: null,
    startedAt: null, dueAt: null, extensionMinutes: 0, allowedMinutes: 90, submittedAt: null, updateReleasedAt: null,
    updateAcknowledgedAt: null, window: "open" },
  role: { title: "Backend engineer" },
  scenario: { title: "t", summary: "s", testCommands: COMMANDS, setupCommands: COMMANDS, updateAfterMinutes: 30,
    kickoffFrom: "Maya", targetMinutes: 60, submissionGraceMinutes: 10, starterRoot: "shop-api" },
};
const STARTER_ZIP = "UEsDBBQAAAAAAJ2wj11Lj9VpBwAAAAcAAAASAAAAc2hvcC1hcGkvUkVBRE1FLm1kIyBTaG9wClBLAQIUAxQAAAAAAJ2wj11Lj9VpBwAA" +
  "AAcAAAASAAAAAAAAAAAAAACAAQAAAABzaG9wLWFwaS9SRUFETUUubWRQSwUGAAAAAAEAAQBAAAAANwAAAAAA";
const STARTER_SHA = createHash("sha256").update(Buffer.from(STARTER_ZIP, "base64")).digest("hex");
const AUTHORED_TASK = "1c6f2d2f-4b66-4e2b-8d3c-7a4a8a2f3b21";
const AUTHORED = `/api/eng/attempts/${AUTHORED_TASK}/authored`;
const AUTHORED_FILES = [{ path: "README.md", content: "# Shop\n" }];
const AUTHORED_VIEW = { attempt: { id: AUTHORED_TASK, consentedAt: "2026-01-01T00:00:00Z" },
  task: { starterFiles: AUTHORED_FILES }, workspace: { revision: 1, files: AUTHORED_FILES } };
const EVIDENCE_ID = "3f1d2c4b-5a6e-4f70-8b9c-0d1e2f3a4b5c";
const routes = [
  ["POST", "/api/auth/desktop/exchange", [json(200, { access_token: "acc-1", refresh_token: "ref-1",
    expires_at: 4102444800, user: { id: "user-1", email: "ana@example.com" } })]],
  ["POST", "/auth/v1/token?grant_type=refresh_token", [json(200, { access_token: "acc-2", token_type: "bearer",
    expires_in: 3600, refresh_token: "ref-2", user: { id: "user-1", email: "ana@example.com" } })]],
  ["GET", "/api/desktop/version", [json(200, { minimum: "0.1.0", latest: "0.2.1" })]],
  ["GET", "/api/bug-reports", [json(200, { reports: [{ id: "b-1", reference: "BR-1", surface: "desktop",
    severity: "low", status: "open", description: "d", hasScreenshot: false, createdAt: "2026-01-01T00:00:00Z" }] })]],
  ["POST", "/api/bug-reports", [json(201, { id: "b-2", reference: "BR-2", createdAt: "2026-01-01T00:00:00Z" })]],
  ["GET", "/api/sim/invitations/mine", [json(200, { invitations: [{ id: "i-1", organizationName: "Acme",
    simulationTitle: "Billing fix", roleTitle: "Engineer", candidateName: "Ana", status: "pending",
    expiresAt: "2027-01-01T00:00:00Z", token: "tok" }] })]],
  ["GET", "/api/sim/invitations/CODE", [json(200, { ok: true, reason: null, invitation: { status: "pending",
    candidateEmail: null, candidateName: null, expiresAt: "2027-01-01T00:00:00Z", organizationName: "Acme",
    simulation: { title: "Billing fix", roleTitle: "Engineer", scenarioSummary: "", durationMinutes: 90,
      toolsAvailable: [], skillsEvaluated: [] } } })]],
  ["POST", "/api/sim/invitations/CODE", [json(200, { sessionId: "s-1" })]],
  ["GET", "/api/sim/sessions/s-1", [json(200, SESSION)]],
  ["POST", "/api/sim/sessions/s-1/consent", [json(200, { consentId: "c", policyVersion: "v1" })]],
  ["POST", "/api/sim/sessions/s-1/preflight", [json(200, { ok: true, canStart: true, preflightId: "p" })]],
  ["POST", "/api/sim/sessions/s-1/start", [json(200, { startedAt: "2026-01-01T00:00:00Z",
    endsAt: "2026-01-01T01:30:00Z" })]],
  ["GET", "/api/sim/sessions/s-1/messages", [json(200, { messages: [MESSAGE] })]],
  ["POST", "/api/sim/sessions/s-1/messages", [json(200, { ok: true })]],
  ["POST", "/api/sim/sessions/s-1/events", [json(200, { id: "e-1", duplicate: false })]],
  ["GET", "/api/capture/sessions/0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10/cards", [json(200, [{ kind: "summary" }])]],
  // sync_state, sync_now; after the restart: a conflict, keep_local, and the
  // state save of the submission.
  ["PATCH", "/api/sim/sessions/s-1/state", [json(200, { revision: 5 }), json(200, { revision: 7 }),
    json(409, { conflict: { revision: 9 } }), json(200, { revision: 10 }), json(200, { revision: 11 })]],
  ["POST", "/api/sim/sessions/s-1/submit", [json(200, { submissionId: "sub-1", alreadySubmitted: false,
    receiptHash: "h" })]],
  ["GET", "/api/passport/projects", [json(200, { projects: [] })]],
  ["GET", "/api/passport/imports", [json(200, { jobs: [] })]],
  ["PUT", "/api/passport/context", [json(409, { error: "stale", current: { version: 2 } })]],
  ["GET", "/api/profile", [json(200, { hub: { profile: { displayName: "Ana" } } })]],
  ["PATCH", "/api/profile", [json(200, { profile: { displayName: "Ana", headline: "", role: "" } })]],
  ["GET", "/api/profile/overview", [json(200, { schema: "varnex.desktop-profile.v1" })]],
  ["GET", "/api/passport/export", [json(200, { owner: { displayName: "Ana" }, projects: [{}] })]],
  ["GET", "/api/integrations/github/status", [json(200, { connected: true, account_login: "ana" })]],
  ["GET", `/api/eng/attempts/${TASK}`, [json(200, { view: ENG_VIEW })]],
  ["GET", `/api/eng/attempts/${TASK}/starter`, [{ status: 200, body_base64: STARTER_ZIP,
    headers: { "Content-Type": "application/zip", "x-content-sha256": STARTER_SHA } }]],
  ["GET", AUTHORED, [json(200, { view: AUTHORED_VIEW })]],
  ["POST", AUTHORED, [json(200, { view: AUTHORED_VIEW })]],
  ["PUT", `${AUTHORED}/files`, [json(200, { revision: 2, filesSha256: "w2" })]],
  ["GET", `${AUTHORED}/report`, [json(200, { report: null })]],
  ["GET", `${AUTHORED}/collaboration`, [json(200, { collaboration: { messages: [] } })]],
  ["POST", `${AUTHORED}/team`, [json(200, { collaboration: { messages: [] } })]],
  ["POST", `${AUTHORED}/terminal`, [json(200, { run: { exitCode: 0 } })]],
  ["POST", `${AUTHORED}/public-tests`, [json(200, { run: { passed: 1 } })]],
  ["POST", `${AUTHORED}/submit`, [json(200, { receipt: { submissionId: "sub-1", files: [] } })]],
  // The evidence screens: a connected folder's collection, upload and report.
  ["GET", "/api/eng/attempts", [json(200, { attempts: [], invitations: [], inboxVerified: true })]],
  ["GET", `/api/passport/projects/${EVIDENCE_ID}/report`, [json(200, { report: { project: { id: EVIDENCE_ID } } })]],
  ["GET", `/api/passport/capability-reports?projectId=${EVIDENCE_ID}`, [json(200, { versions: [], latest: null })]],
  ["GET", `/api/passport/context?projectId=${EVIDENCE_ID}`, [json(200, { contribution: { version: 1 } })]],
  ["POST", "/api/passport/uploads", [json(200, { collect: { digest: "d" }, preview: { contentHash: "h" } })]],
];
const routesFile = join(work, "routes.json");
writeFileSync(routesFile, JSON.stringify({
  routes: routes.map(([method, path, replies]) => ({ method, path, replies })),
}));
const requestsFile = join(work, "requests.jsonl");

function startFake() {
  const child = spawn(fakePath, ["--port", "0", "--routes", routesFile, "--requests", requestsFile], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    createInterface({ input: child.stdout }).once("line", (address) => resolve({ child, address: address.trim() }));
  });
}

// --- the client's side ---------------------------------------------------
class Runner {
  constructor(address) {
    this.child = spawn(invokePath, [], {
      stdio: ["pipe", "pipe", "inherit"],
      env: { ...process.env, HOME: join(work, "home"), XDG_DATA_HOME: join(work, "data"),
        VARNEX_PLATFORM_URL: address, VARNEX_SUPABASE_URL: address, VARNEX_SUPABASE_ANON_KEY: "anon-key" },
    });
    this.line = 0;
    this.waiting = new Map();
    this.watchers = [];
    createInterface({ input: this.child.stdout }).on("line", (text) => {
      const msg = JSON.parse(text);
      if ("n" in msg) {
        this.waiting.get(msg.n)?.(msg);
        this.waiting.delete(msg.n);
      } else {
        this.watchers = this.watchers.filter((w) => !w(msg));
      }
    });
  }
  // Resolves with the first event or opening line that `match` accepts.
  next(match) {
    return new Promise((resolve) => this.watchers.push((m) => (match(m) ? (resolve(m), true) : false)));
  }
  call(cmd, args = {}) {
    const n = ++this.line;
    const answered = new Promise((resolve) => this.waiting.set(n, resolve));
    this.child.stdin.write(JSON.stringify({ cmd, args }) + "\n");
    return answered;
  }
  end() {
    this.child.stdin.end();
    return new Promise((resolve) => this.child.on("exit", resolve));
  }
}

// One call that must succeed, its reply read against the declaration.
async function expectOk(runner, cmd, args) {
  const reply = await runner.call(cmd, args);
  if ("err" in reply) {
    problems.push(`${cmd}: answered an error: ${JSON.stringify(reply.err)}`);
    return undefined;
  }
  const value = "bytes" in reply ? [...Buffer.from(reply.bytes, "base64")] : reply.ok;
  const decl = declared.get(cmd);
  if (!decl) problems.push(`${cmd}: the page declares no reply for it`);
  else problems.push(...replyProblems(decl, value, cmd));
  checked.add(cmd);
  return value;
}

const listing = await new Promise((resolve, reject) => {
  const child = spawn(invokePath, ["--list-commands"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  child.on("exit", (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`--list-commands: ${code}`))));
});
const native = new Set(listing.map((c) => c.name));

// A connected git folder through the commands of the evidence screens.
async function evidenceCommands(runner) {
  const folder = join(work, "evidence-project");
  mkdirSync(join(folder, "src"), { recursive: true });
  writeFileSync(join(folder, ".gitignore"), "*.log\n");
  writeFileSync(join(folder, "src", "a.ts"), "export const a = 1;\n");
  spawnSync("git", ["init", "-q", folder]);
  const link = await expectOk(runner, "projects_connect", { folder, name: "evidence" });
  if (!link?.id) return;
  const linkId = link.id;
  const file = { path: "src/a.ts", size: 20, sha256: createHash("sha256").update("export const a = 1;\n").digest("hex") };
  const digest = createHash("sha256").update(`${file.path}\0${file.size}\0${file.sha256}\n`).digest("hex");
  const manifest = JSON.stringify({ version: "varnex-collect-v1", createdAt: "2026-01-01T00:00:00.000Z",
    root: { name: "evidence" }, files: [file], skipped: [], skippedTotal: 0, digest: { algorithm: "sha256", value: digest },
    git: null, projectRoots: [] });
  const steps = [
    ["projects_links"], ["collect_list", { linkId }], ["collect_read", { linkId, path: "src/a.ts" }],
    ["collect_git", { linkId, selected: ["src/a.ts"], attributePaths: [] }], ["projects_baseline", { linkId }],
    ["projects_set_exclusions", { linkId, exclusions: ["docs/"] }],
    ["projects_save_check", { linkId, check: { at: "2026-01-01T00:00:00Z", digest, added: 0, changed: 1, removed: 0 } }],
    ["projects_rename", { linkId, name: "evidence two" }],
    ["projects_upload", { linkId, name: "evidence", manifest, intent: "preview", contentHash: null }],
    ["projects_clear_pending", { linkId }], ["eng_list_tasks"],
    ["report_local_folder", { projectId: EVIDENCE_ID }], ["report_project", { projectId: EVIDENCE_ID }],
    ["projects_report_versions", { projectId: EVIDENCE_ID }], ["projects_context", { projectId: EVIDENCE_ID }],
    ["projects_unlink", { linkId }],
  ];
  for (const [cmd, args] of steps) await expectOk(runner, cmd, args);
}

const fake = await startFake();
try {
  const first = new Runner(fake.address);
  await expectOk(first, "auth_session");
  const opened = first.next((m) => "open" in m);
  await expectOk(first, "auth_sign_in");
  const state = new URL((await opened).open).searchParams.get("state");
  const signedIn = first.next((m) => m.event === "auth-changed" && m.payload?.signed_in === true);
  await expectOk(first, "auth_complete_link", { url: `varnex://auth/callback?code=code-1&state=${state}` });
  await signedIn;

  const steps = [
    ["auth_session"], ["settings_info"], ["check_client_version"], ["assignment_link_take"], ["diagnostics"],
    ["recovery_status"], ["session_status"], ["list_invitations"], ["bug_report_list"],
    ["bug_report_submit", { draft: { description: "d", steps: "s", expected: "e", severity: "low", screen: "home",
      screenshotBase64: null } }],
    ["join_session", { inviteToken: "CODE" }], ["accept_consent"], ["begin_session"],
    ["session_status"], ["list_stakeholders"], ["list_messages"], ["send_message", { stakeholderId: "st-1", text: "hi" }],
    ["write_file", { req: { path: "src/a.txt", content: "one", rev: 0 } }], ["read_file", { path: "src/a.txt" }],
    ["list_files"], ["append_event", { event: { kind: "brief_opened", payload: {} } }], ["get_events"],
    ["sync_state", { notes: null, workspaceSnapshot: null }], ["sync_status"], ["sync_now"], ["diagnostics"],
    ["workspace_fingerprint"], ["run_tests"], ["sample_checks"], ["sample_run_tests", { content: "export {};\n" }],
    ["eng_editors"],
    ["cli_link_state"], ["capture_list_sessions"],
    ["capture_session_cards", { serverSessionId: "0B5E1C1E-3A55-4D1A-9C2B-6F3F7F1E2A10" }],
    ["projects_server_list"], ["projects_imports"], ["get_profile"], ["profile_overview"], ["get_passport"],
    ["update_profile", { displayName: " Ana ", headline: "", role: "" }], ["github_app_status"],
    ["projects_save_contribution", { projectId: "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10", expectedVersion: 1,
      contribution: null }],
    ["settings_storage"], ["settings_clear_collections"], ["eng_authored_local_receipts"],
    ["eng_authored_frozen", { attemptId: "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10" }],
    ["eng_prepare_workspace", { attemptId: TASK }], ["eng_package_preview", { attemptId: TASK }],
    ["eng_authored_view", { attemptId: AUTHORED_TASK }],
    ["eng_authored_action", { attemptId: AUTHORED_TASK, action: "consent" }],
    ["eng_authored_prepare", { attemptId: AUTHORED_TASK }], ["eng_authored_local", { attemptId: AUTHORED_TASK }],
    ["eng_authored_outbox", { attemptId: AUTHORED_TASK }],
    ["eng_authored_save_handoff", { attemptId: AUTHORED_TASK, handoff: { risks: "none" }, aiUse: "" }],
    ["eng_authored_hold_edits", { attemptId: AUTHORED_TASK, edits: [{ path: "src/a.py", content: "x", baseSha256: null }] }],
    ["eng_authored_hold_edits", { attemptId: AUTHORED_TASK, edits: [] }],
    ["eng_authored_files_status", { attemptId: AUTHORED_TASK }],
    ["eng_authored_sync_files", { attemptId: AUTHORED_TASK }],
    ["eng_authored_resolve_files", { attemptId: AUTHORED_TASK, choice: "keep_local" }],
    ["eng_authored_report", { attemptId: AUTHORED_TASK }], ["eng_authored_collaboration", { attemptId: AUTHORED_TASK }],
    ["eng_authored_team", { attemptId: AUTHORED_TASK, teammateId: "t1", body: "hi", clientMsgId: "c1" }],
    ["eng_authored_terminal", { attemptId: AUTHORED_TASK, input: "ls" }],
    ["eng_authored_run_tests", { attemptId: AUTHORED_TASK, purpose: "workspace" }],
    ["sim_files_list", { attemptId: AUTHORED_TASK }], ["sim_files_read", { attemptId: AUTHORED_TASK, path: "README.md" }],
    ["sim_files_write", { attemptId: AUTHORED_TASK, path: "notes/todo.md", content: "- tests\n", baseSha256: null }],
    ["sim_files_record", { attemptId: AUTHORED_TASK, event: { kind: "terminal_command", command: "ls", outcome: "ran" } }],
    ["sim_files_manifest", { attemptId: AUTHORED_TASK }],
    // Nothing reviewed: the seal answers with the changed paths; after the
    // submit it answers with the accepted record.
    ["sim_files_seal", { attemptId: AUTHORED_TASK, handoff: { risks: "none" }, aiUse: "", reviewed: [] }],
    ["eng_authored_submit", { attemptId: AUTHORED_TASK, handoff: { risks: "none" }, aiUse: "" }],
    ["sim_files_seal", { attemptId: AUTHORED_TASK, handoff: { risks: "none" }, aiUse: "", reviewed: [] }],
  ];
  for (const [cmd, args] of steps) await expectOk(first, cmd, args);
  await evidenceCommands(first);
  await first.end();

  // A restart: the resumed session knows the revision of its last sync and
  // pushes from it.
  const second = new Runner(fake.address);
  const kept = (await second.call("auth_session")).ok?.signed_in === true;
  if (!kept) {
    restartSkipped = "no Secret Service here kept the sign-in across the restart";
    // The test stage starts a keyring of its own: there the skip is a fault.
    if (process.env.VARNEX_REPLIES_NEED_KEYRING === "1") problems.push(`restart check: ${restartSkipped}`);
    await second.end();
  }
  const recovered = kept ? await expectOk(second, "recovery_status") : undefined;
  if (!kept) {
    // nothing more to run without a kept sign-in
  } else if (recovered?.kind !== "resume_active" || recovered?.server_revision !== 7) {
    problems.push(`after a sync to revision 7 and a restart, recovery_status answered ${JSON.stringify(recovered)}`);
  }
  if (kept) {
    await expectOk(second, "write_file", { req: { path: "src/a.txt", content: "two", rev: 1 } });
    const conflict = await expectOk(second, "sync_now");
    if (conflict?.phase !== "conflict") problems.push(`the push after the restart met no conflict: ${JSON.stringify(conflict)}`);
    await expectOk(second, "resolve_sync_conflict", { strategy: "keep_local" });
    await expectOk(second, "submit", { handoff: { summary: "done" }, externalAiDisclosed: false });
    await expectOk(second, "get_receipt");
    await expectOk(second, "auth_sign_out");
    await second.end();
  }

  const pushes = readFileSync(requestsFile, "utf8").trim().split("\n").map((l) => JSON.parse(l))
    .filter((r) => r.method === "PATCH" && r.target.startsWith("/api/sim/"));
  const bases = pushes.map((r) => JSON.parse(r.body).baseRevision);
  if (JSON.stringify(bases) !== JSON.stringify(kept ? [3, 5, 7, 9, 10] : [3, 5])) {
    problems.push(`base revisions sent [${bases}], expected [3,5,7,9,10] (the push after the restart from 7)`);
  }
} finally {
  fake.child.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}

// Commands whose succeeding state this check does not reach yet are named,
// never counted as agreeing.
const notCalled = [...native].filter((name) => !checked.has(name));
const notBuilt = table.map((c) => c.name).filter((n) => !native.has(n));
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
if (restartSkipped) console.log(`restart check not run: ${restartSkipped}`);
if (notCalled.length) console.log(`native commands not reached by this check: ${notCalled.join(", ")}`);
console.log(`replies agree with the page's declarations (${checked.size} native commands called; ` +
  `${notBuilt.length} declared commands not built natively yet: ${notBuilt.join(", ")})`);
