"""Evidence screens: Home with a report to review, a real git folder connected,
reviewed and analyzed, the report with a local check and a note, the Passport,
the agent sessions of a CLI state folder, and Connections."""

import atexit
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile

from keyboard import return_on

# A real git repository with what a collection must leave out.
WORK = tempfile.mkdtemp(prefix="varnex-road-evidence-")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)
FOLDER = os.path.join(WORK, "evidence-demo")
FILES = {
    ".gitignore": "*.log\n",
    "README.md": "# Evidence demo\n",
    "src/app.ts": "export const answer = 42;\n",
    ".env": "API_TOKEN=not-for-upload\n",
    "debug.log": "noise\n",
    "node_modules/left/index.js": "module.exports = 1;\n",
}
INCLUDED = [".gitignore", "README.md", "src/app.ts"]
for rel, text in FILES.items():
    os.makedirs(os.path.dirname(os.path.join(FOLDER, rel)), exist_ok=True)
    with open(os.path.join(FOLDER, rel), "w") as f:
        f.write(text)
subprocess.run(["git", "init", "-q", FOLDER], check=True)
subprocess.run(["git", "-C", FOLDER, "add", ".gitignore", "README.md", "src/app.ts"], check=True)
subprocess.run(["git", "-C", FOLDER, "-c", "user.email=road@example.com", "-c", "user.name=Road", "commit", "-qm", "init"],
               check=True)


def sha256sum(rel):
    out = subprocess.run(["sha256sum", rel], cwd=FOLDER, check=True, capture_output=True, text=True).stdout
    return out.split()[0]


SUMS = {rel: sha256sum(rel) for rel in INCLUDED}
DIGEST = hashlib.sha256("".join(
    f"{rel}\0{len(FILES[rel].encode())}\0{SUMS[rel]}\n" for rel in INCLUDED).encode()).hexdigest()

# The companion CLI's state folder, read by the core through VARNEX_CLI_HOME;
# set before the harness starts the client.
CLI_HOME = os.path.join(WORK, "cli")
CAPTURE_ID = "5b0c7a52-8d1e-4c55-9a6f-1f7f0e9b2c31"
os.makedirs(os.path.join(CLI_HOME, "capture", "sessions", CAPTURE_ID))
with open(os.path.join(CLI_HOME, "capture", "sessions", CAPTURE_ID, "session.json"), "w") as f:
    json.dump({"version": 1, "clientSessionId": CAPTURE_ID, "serverSessionId": None, "root": FOLDER,
               "label": "Pager retry fix", "consent": {"projectFiles": True, "aiContent": False},
               "status": "stopped", "startedAt": "2026-12-14T10:00:00Z", "stoppedAt": "2026-12-14T11:00:00Z",
               "serverStopped": False, "adapters": []}, f)
os.environ["VARNEX_CLI_HOME"] = CLI_HOME

SNAPSHOT = "7d3c2a9e-5b1f-4e8a-9c0d-2f6b1a4e8c70"
REPORT = "9a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"
UPLOADED = "2c4e6a8b-1d3f-4b5a-9c7e-0f2a4c6e8b1d"
UPLOADED_REPORT = "4f6a8c0e-2b4d-4f6a-8b0c-2e4f6a8c0e2b"
FINDING = "ev_0123456789abcdef"
IMPORT_JOB = "7b9d1f3a-5c7e-4a9b-8d1f-3a5c7e9b1d3f"


def ok(body, status=200):
    return {"status": status, "json": body}


def report(project_id, repo, path):
    return {"report": {
        "project": {"id": project_id, "repoFullName": repo, "commitSha": "c0ffee1234567", "sourceKind": "upload",
                    "isLatest": True, "analyzedAt": "2026-12-14T09:00:00Z"},
        "findings": [{"id": FINDING, "claim": "Exports the answer as a constant", "path": path, "startLine": 1,
                      "endLine": 1, "methodLabel": "Read", "excerpt": ["export const answer = 42;"],
                      "citedSha256": hashlib.sha256(b"export const answer = 42;").hexdigest()}],
        "groups": [{"key": "g", "label": "Code structure", "findingIds": [FINDING]}],
        "notEvaluated": ["Runtime behaviour"],
        "versions": [{"id": project_id, "commitSha": "c0ffee1234567", "analyzedAt": "2026-12-14T09:00:00Z",
                      "findings": 1}],
        "notes": [],
    }}


ROUTES = [
    ("GET", "/api/passport/projects", [ok({"projects": [{
        "id": SNAPSHOT, "repoFullName": "road/pager", "sourceKind": "github", "commitSha": "abc1234def",
        "status": "complete", "analysisStatus": "complete", "analyzedAt": "2026-12-14T09:00:00Z",
        "coverage": {"analyzedFiles": 10, "totalFiles": 10}, "findings": 1,
        "latestReport": {"id": REPORT, "version": 1, "createdAt": "2026-12-14T09:30:00Z"}}]})]),
    ("GET", f"/api/passport/projects/{REPORT}/report", [ok(report(SNAPSHOT, "road/pager", "src/app.ts"))]),
    ("GET", f"/api/passport/projects/{UPLOADED_REPORT}/report",
     [ok(report(UPLOADED, "upload/evidence-demo", "src/app.ts"))]),
    ("POST", "/api/passport/uploads", [
        ok({"collect": {"digest": DIGEST}, "preview": {"contentHash": "content-hash-1"}}),
        ok({"projectId": UPLOADED, "collect": {"digest": DIGEST}, "reusedExistingVersion": False}),
    ]),
    ("GET", f"/api/passport/capability-reports?projectId={UPLOADED}",
     [ok({"versions": [{"id": UPLOADED_REPORT, "version": 1, "createdAt": "2026-12-15T10:00:00Z"}], "stale": False,
          "latest": {"id": UPLOADED_REPORT}})]),
    ("POST", "/api/passport/corrections", [ok({"ok": True, "id": "5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b"})]),
] + [
    # The report's questions, whichever of the road's reports is open.
    ("POST", f"/api/passport/projects/{project}/ask",
     [ok({"answer": "The pager reads the constant on every retry [1].",
          "citations": [{"id": FINDING, "kind": "finding"}]})])
    for project in (REPORT, UPLOADED, UPLOADED_REPORT, SNAPSHOT)
] + [
    ("GET", "/api/profile/overview", [ok({
        "schema": "varnex.desktop-profile.v1",
        "identity": {"displayName": "Ana Road", "handle": "ana", "headline": "Backend engineer"},
        "visibility": {"publicAddress": None, "liveShares": 0},
        "stats": {"projects": 1, "findings": 1, "languages": ["TypeScript"], "evaluations": 1},
        "projects": [{"key": "pager", "title": "pager", "snapshotId": SNAPSHOT,
                      "latestReport": {"id": REPORT, "version": 1}}],
        "evaluations": {"items": [{"id": "e1", "title": "Billing fix", "organization": "Acme", "status": "Released",
                                   "tone": "success"}], "released": 1, "unreleased": 0},
    })]),
    ("GET", "/api/integrations/github/status", [ok({"connected": True, "account_login": "ana"})]),
    ("GET", "/api/passport/imports", [ok({"jobs": [{
        "id": IMPORT_JOB, "repository": "road/queue", "state": "failed", "retryable": True,
        "error": "the clone timed out", "createdAt": "2026-12-15T08:00:00Z"}]})]),
    # The platform refuses the retry and says nothing more.
    ("POST", f"/api/passport/imports/{IMPORT_JOB}", [ok({}, status=409)]),
]


def form_part(body, name):
    """The value of one text part of a multipart body."""
    m = re.search(r'name="' + name + r'"\r\n(?:[^\r\n]+\r\n)*\r\n(.*?)\r\n--', body, re.S)
    return m.group(1) if m else None


def nav(road, label):
    road.click_text(label, css="nav .nav-item")


def click_containing(road, css, text):
    """A real click on the first element of `css` whose text contains `text`."""
    road.s.wait_until(
        "const [css, text] = arguments; document.querySelectorAll('[data-road-row]').forEach((e) => "
        "e.removeAttribute('data-road-row')); const hit = [...document.querySelectorAll(css)]"
        ".find((e) => e.innerText.includes(text)); if (hit) hit.setAttribute('data-road-row', '1'); return !!hit;",
        css, text, timeout=15)
    road.s.click("[data-road-row]")


def home_offers_the_report(road):
    road.wait_text("Ready to review")
    road.wait_text("Report version 1")
    road.expect("Some information is unavailable" not in road.s.execute("return document.body.innerText;"),
                "Home lists unavailable information")
    road.screenshot("road-evidence-home")


def connect_review_analyze_and_open_the_report(road):
    # The folder dialog is native; the page's channel connects the folder the
    # way the dialog's answer does, and the screen is then checked.
    linked = road.call("projects_connect", {"folder": FOLDER, "name": "evidence-demo"})
    road.expect("ok" in linked, f"projects_connect: {linked}")
    nav(road, "Projects")
    road.click_shown("button[aria-label='Refresh projects']")
    road.wait_text(FOLDER)
    road.screenshot("road-evidence-projects")
    click_containing(road, "button.ev-row", FOLDER)
    return_on(road, "button", "Review and analyze")
    road.wait_text("Analyze this revision", timeout=30)
    road.s.execute("document.querySelectorAll('.ev-review details').forEach((d) => { d.open = true; });")
    for label in ("credential or environment file", "left out by .gitignore or .varnexignore",
                  "dependency, build or editor folder"):
        road.wait_text(label)
    road.wait_text(DIGEST)
    road.screenshot("road-evidence-review")
    return_on(road, "button", "Analyze this revision")
    road.wait_text("Varnex confirmed digest", timeout=30)
    uploads = [r for r in road.requests() if r["method"] == "POST" and r["path"] == "/api/passport/uploads"]
    for r in uploads:
        # A multipart body with the zip is recorded as base64.
        r["body"] = r.get("body") or base64.b64decode(r.get("body_base64", "")).decode("latin-1")
    road.expect(len(uploads) == 2, f"{len(uploads)} upload requests")
    for request, intent in zip(uploads, ["preview", "save"]):
        road.expect(form_part(request["body"], "intent") == intent, f"the upload is not a {intent}")
        manifest = json.loads(form_part(request["body"], "manifest"))
        road.expect(manifest["digest"]["value"] == DIGEST, "the manifest's digest is not that of sha256sum's lines")
        road.expect({f["path"]: f["sha256"] for f in manifest["files"]} == SUMS,
                    f"the files sent are not the included ones with their sha256sum: {manifest['files']}")
        left_out = {e["path"]: e["reason"] for e in manifest["skipped"]}
        road.expect(left_out.get(".env") == "possible_secret" and left_out.get("debug.log") == "ignored"
                    and left_out.get("node_modules/") == "dependency_or_build", f"left out: {left_out}")
    road.expect(form_part(uploads[1]["body"], "contentHash") == "content-hash-1", "the save lacks the preview's hash")
    road.click_text("Open report")
    click_containing(road, "button.ev-finding", "Exports the answer as a constant")
    road.wait_text("· connected in Projects")
    road.wait_text(FOLDER)
    road.s.wait_until("return !!document.querySelector('.ev-panel') && "
                      "!document.querySelector('.ev-panel').innerText.includes('Comparing with the snapshot');",
                      timeout=15)
    road.screenshot("road-evidence-report")
    return_on(road, "button", "Add context")
    road.s.execute(
        "const t = document.querySelector('.ev-noteform textarea');"
        "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
        "set.call(t, 'The constant is read by the pager.'); t.dispatchEvent(new Event('input', {bubbles: true}));")
    road.click_text("Preview note")
    return_on(road, "button", "Save note")
    road.s.wait_until("return !document.querySelector('.ev-noteform');", timeout=15)
    notes = [r for r in road.requests() if r["method"] == "POST" and r["path"] == "/api/passport/corrections"]
    road.expect(len(notes) == 1 and "The constant is read by the pager." in notes[0]["body"], "the note was not sent")

    # A question typed into the panel gets its answer, and the page stays on screen.
    road.click_text("Ask about this report")
    road.s.wait_until("return !!document.querySelector('.ev-report textarea, textarea[placeholder^=\"Ask about\"]');",
                      timeout=15)
    road.s.execute(
        "const t = document.querySelector('textarea[placeholder^=\"Ask about\"]');"
        "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
        "set.call(t, 'How does the pager read it?'); t.dispatchEvent(new Event('input', {bubbles: true}));")
    return_on(road, "button", "Ask")
    road.wait_text("The pager reads the constant on every retry", timeout=30)
    road.wait_text("How does the pager read it?")
    # Each source reads as the place of the finding it cites.
    sources = road.s.execute(
        "return [...document.querySelectorAll('.ev-answer .ev-sublist li')].map((li) => li.innerText.trim());")
    road.expect(sources == ["src/app.ts:1 · finding"], f"the answer's sources read {sources}")
    road.expect(bool(road.s.execute("return !!document.querySelector('nav.sidebar');")), "the page went blank")
    asked = [r for r in road.requests() if r["method"] == "POST" and r["path"].endswith("/ask")]
    road.expect(len(asked) == 1 and "How does the pager read it?" in asked[0]["body"], f"questions sent: {asked}")
    road.screenshot("road-evidence-question")


def a_refused_import_retry_stays_under_its_job(road):
    nav(road, "Projects")
    road.wait_text("Import failed: the clone timed out", timeout=30)
    click_containing(road, ".ev-item button", "Try again")
    road.wait_text("Varnex answered HTTP 409")
    road.wait_text("Import failed: the clone timed out")
    sent = [json.loads(r["body"]) for r in road.requests()
            if r["method"] == "POST" and r["path"] == f"/api/passport/imports/{IMPORT_JOB}"]
    road.expect(sent == [{"action": "retry"}], f"retries sent: {sent}")
    road.screenshot("road-evidence-import-refused")


def passport_shows_the_profile(road):
    nav(road, "Passport")
    road.wait_text("Engineering Passport")
    road.wait_text("Ana Road")
    road.wait_text("Evaluations · 1 released, 0 not released yet")
    road.wait_text("Builder Report, version 1")
    road.screenshot("road-evidence-passport")


def agent_sessions_read_the_cli_folder(road):
    nav(road, "Agent sessions")
    road.wait_text("Pager retry fix")
    road.wait_text("Not on Varnex yet")
    road.wait_text(CLI_HOME)
    road.screenshot("road-evidence-agent-sessions")


def connections_disconnect_the_folder(road):
    nav(road, "Connections")
    road.wait_text("Account ana")
    road.wait_text(FOLDER)
    road.screenshot("road-evidence-connections")
    road.click_text("Disconnect")
    return_on(road, "[role=dialog] button", "Disconnect")
    road.wait_text("No folders connected")
    links = road.call("projects_links")
    road.expect(links.get("ok") == [], f"links after disconnecting: {links}")


READ_IN_PAGE = r"""
const done = arguments[arguments.length - 1];
window.__windowTest.call("collect_read", arguments[0]).then(async (m) => {
  const bytes = m.ok;
  if (!(bytes instanceof Uint8Array)) return done({ err: m.err, type: Object.prototype.toString.call(bytes) });
  const sum = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))];
  done({ length: bytes.length, sha256: sum.map((b) => b.toString(16).padStart(2, "0")).join("") });
});
"""


def raw_bytes_reach_the_page_unchanged(road):
    folder = os.path.join(WORK, "binary")
    os.makedirs(folder, exist_ok=True)
    # Every byte value, NULs and invalid UTF-8 included; one empty file; one
    # at the read limit.
    cases = {"every-byte.bin": bytes(range(256)) * 3, "empty.bin": b"",
             "large.bin": hashlib.sha256(b"seed").digest() * (1_048_576 // 32)}
    for name, data in cases.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    linked = road.call("projects_connect", {"folder": folder, "name": "binary"})
    road.expect("ok" in linked, f"projects_connect: {linked}")
    try:
        for name, data in cases.items():
            got = road.s.execute_async(READ_IN_PAGE, {"linkId": linked["ok"]["id"], "path": name})
            want = {"length": len(data), "sha256": hashlib.sha256(data).hexdigest()}
            road.expect(got == want, f"{name}: the page got {got}, the file is {want}")
    finally:
        road.call("projects_unlink", {"linkId": linked["ok"]["id"]})


# Runs in the page: the calls one after another, each awaited, timed together.
CALLS_IN_PAGE = r"""
const done = arguments[arguments.length - 1];
const calls = arguments[0];
(async () => {
  const started = performance.now();
  let bytes = 0;
  for (const [name, args] of calls) {
    const m = await window.__windowTest.call(name, args);
    if ("err" in m) return done({ err: m.err, name, args });
    if (m.ok instanceof Uint8Array) bytes += m.ok.length;
  }
  done({ ms: performance.now() - started, bytes });
})();
"""


def benchmark_a_large_collection(road):
    """Not a timed test: prints the in-window collection of 2,000 files beside git and sha256sum."""
    import time
    big = os.path.join(WORK, "bench")
    for i in range(2000):
        path = os.path.join(big, f"pkg{i % 40}", f"mod{i}.ts")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"export const value{i} = {i};\n" * 20)
    subprocess.run(["git", "init", "-q", big], check=True)
    t0 = time.monotonic()
    subprocess.run("git ls-files -co --exclude-standard -z | xargs -0 sha256sum > /dev/null", shell=True, cwd=big,
                   check=True)
    tools = time.monotonic() - t0
    linked = road.call("projects_connect", {"folder": big, "name": "bench"})
    road.expect("ok" in linked, f"projects_connect: {linked}")
    try:
        nav(road, "Projects")
        road.click_shown("button[aria-label='Refresh projects']")
        road.wait_text(big)
        click_containing(road, "button.ev-row", big)
        road.wait_text("Checked just now", timeout=120)
        t1 = time.monotonic()
        road.click_text("Review and analyze")
        road.wait_text("Analyze this revision", timeout=120)
        window = time.monotonic() - t1
        # The floor under the figure: the same 2,000 reads, one at a time, with nothing else on the page's side.
        paths = [os.path.relpath(os.path.join(d, n), big) for d, _, names in os.walk(big)
                 if os.path.relpath(d, big).split(os.sep)[0] != ".git"
                 for n in names]
        reads = road.s.execute_async(CALLS_IN_PAGE, [["collect_read", {"linkId": linked["ok"]["id"], "path": p}]
                                                     for p in paths])
        road.expect("ms" in reads, f"a read failed: {reads}")
        # The channel's own floor: as many calls of a command that reads nothing.
        calls = road.s.execute_async(CALLS_IN_PAGE, [["auth_session", {}]] * len(paths))
        road.expect("ms" in calls, f"a call failed: {calls}")
        print(f"      collection of 2,000 files: window {window:.2f} s, git ls-files | sha256sum {tools:.2f} s "
              f"({window / max(tools, 1e-3):.1f}x); the reads alone {reads['ms'] / 1000:.2f} s "
              f"({reads['ms'] / len(paths):.2f} ms each, {reads['bytes']} bytes); as many calls that read nothing "
              f"{calls['ms'] / 1000:.2f} s ({calls['ms'] / len(paths):.2f} ms each)", flush=True)
    finally:
        road.call("projects_unlink", {"linkId": linked["ok"]["id"]})


CHECKS = [
    ("Home offers the analysed report to review", home_offers_the_report),
    ("a real git folder is connected, reviewed with what is left out, analyzed in two checked sends, and its "
     "report checks a finding against the folder, takes a note and answers a question",
     connect_review_analyze_and_open_the_report),
    ("a retry of a failed import that Varnex refuses shows its answer under the job",
     a_refused_import_retry_stays_under_its_job),
    ("the Passport shows the profile overview", passport_shows_the_profile),
    ("Agent sessions list the CLI state folder's session", agent_sessions_read_the_cli_folder),
    ("Connections show the GitHub App and disconnect the folder", connections_disconnect_the_folder),
    ("a file's raw bytes reach the page as one byte array, unchanged", raw_bytes_reach_the_page_unchanged),
]
# A figure to read, not a check: its time depends on the machine, so it runs
# only when asked for (VARNEX_WINDOW_BENCH=1).
if os.environ.get("VARNEX_WINDOW_BENCH") == "1":
    CHECKS.append(("benchmark: a 2,000-file folder collected in the window beside git and sha256sum",
                   benchmark_a_large_collection))
