"""Task report pages, opened from the Passport's work samples: an authored
work sample with its released report, its receipt and the answers sealed in
the frozen record on this computer; a standard task with its released report,
its findings' sources and the handoff from the drafts journal on disk; the
attempt's page on the web; and work samples whose task cannot be loaded."""

import hashlib
import io
import json
import os
import time
import zipfile

AUTHORED = "3d7e9f10-2a4b-4c6d-8e0f-1a2b3c4d5e6f"
STANDARD = "6a8c0e2f-4b6d-4f8a-9c0e-2b4d6f8a0c1e"
# A task the platform no longer has, and a work sample whose id names no task.
GONE = "9e1f3a5c-7b9d-4e1f-8a3c-5e7a9c1e3b5d"
NOT_A_TASK = "legacy-sample-7"
AUTHORED_SUBMISSION = "b7d9f1a3-5c7e-4a9b-8d1f-3a5c7e9b1d3f"
CLIENT_SUBMISSION = "dsk_4f2a9c7e1b3d5f7a9c1e3b5d7f9a1c3e"
SUBMITTED = "2026-12-14T15:05:00+00:00"
RELEASED = "2026-12-15T09:00:00+00:00"


def ok(body, status=200):
    return {"status": status, "json": body}


def sealed_archive():
    """The project as it was sealed: the archive kept beside the intent record, and its files."""
    files = {"rate-limiter/README.md": b"# Rate limiter\n",
             "rate-limiter/limiter.py": b"def allow(key):\n    return True\n"}
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in files.items():
            z.writestr(path, data)
    return out.getvalue(), files


ARCHIVE, ARCHIVE_FILES = sealed_archive()
ARCHIVE_SHA = hashlib.sha256(ARCHIVE).hexdigest()

AUTHORED_RECEIPT = {
    "submissionId": AUTHORED_SUBMISSION, "clientSubmissionId": CLIENT_SUBMISSION, "scenarioVersion": 3,
    "submittedAt": SUBMITTED, "late": True, "archiveSha256": ARCHIVE_SHA, "archiveBytes": len(ARCHIVE),
    "clientArchive": {"sha256": ARCHIVE_SHA, "bytes": len(ARCHIVE)},
    "files": [{"path": p[len("rate-limiter/"):], "bytes": len(d)} for p, d in ARCHIVE_FILES.items()],
    "proves": ["Varnex holds exactly the archive you sealed on this computer."],
    "doesNotProve": ["That you wrote every line yourself."],
    "execution": {
        "verified": [
            {"id": "v1", "runKind": "public_tests", "at": SUBMITTED, "runner": {"label": "Linux x64 runner"},
             "result": {"passed": 3, "total": 4, "failedPublicTests": ["test_burst"]}},
            {"id": "v2", "runKind": "evaluation", "at": SUBMITTED, "runner": {"label": "Linux x64 runner"}},
        ],
        "reported": [{"id": "r1", "via": "varnex cli", "summary": "All tests pass on my laptop", "at": None}],
    },
}

AUTHORED_VIEW = {"view": {
    "kind": "authored", "serverNow": RELEASED,
    "attempt": {"id": AUTHORED, "status": "submitted", "consentedAt": "2026-12-14T13:00:00+00:00",
                "preflightRuntime": "python 3.12", "dueAt": "2026-12-14T15:00:00+00:00", "submittedAt": SUBMITTED,
                "window": "closed", "allowedMinutes": 90, "extensionMinutes": 0},
    "role": {"title": "Backend engineer", "organizationName": "Northwind Labs"},
    "task": {"title": "Rate limiter for the public API", "summary": "Keep one key from starving the others.",
             "acceptanceCriteria": [{"id": "a1", "text": "Requests over the limit are refused"}],
             "submission": {"handoffPrompts": [{"id": "approach", "label": "Approach", "help": ""},
                                               {"id": "risks", "label": "Risks", "help": ""},
                                               {"id": "next", "label": "Next steps", "help": ""}],
                            "requirements": []}},
    "evaluation": "released",
    "receipt": AUTHORED_RECEIPT,
}}

AUTHORED_REPORT = {"report": {
    "releasedAt": RELEASED, "version": 1, "summary": "Limits hold per key; bursts still slip through.",
    "acceptance": [
        {"id": "a1", "text": "Requests over the limit are refused", "state": "confirmed",
         "publicTests": [{"name": "test_per_key", "outcome": "passed"}], "evaluationChecks": {"passed": 2, "total": 3}},
        {"id": "a2", "text": "Bursts are smoothed", "state": "not_confirmed",
         "publicTests": [{"name": "test_burst", "outcome": "failed"}], "evaluationChecks": {"passed": 1, "total": 2}},
        {"id": "a3", "text": "Limits are documented", "state": "no_result", "publicTests": [],
         "evaluationChecks": {"passed": 0, "total": 0}},
        {"id": "a4", "text": "Keys expire", "state": "partly_shown", "publicTests": []},
    ],
    "criteria": [{"id": "c1", "label": "Correctness under load", "stateLabel": "Concern observed",
                  "state": "concern_observed", "explanation": "Two bursts in one window pass the limit.",
                  "rationale": "", "limitations": ["Only the public tests ran.", "One runner."]}],
    "notAssessed": ["Performance under load"],
    "limitations": ["Judged from one evaluation run."],
    "runner": {"label": "Linux x64 runner", "isolated": True},
}}

# The answers as the candidate sealed them; "next" holds only spaces.
SEALED_HANDOFF = {"approach": "A token bucket per key, refilled on read.", "next": "   ",
                  "risks": "Clock skew between nodes."}
SEALED_AI_USE = "Asked an assistant about token buckets."


def frozen_record():
    """The intent record in the core's file form: declared key order, two-space indent."""
    return {
        "clientSubmissionId": CLIENT_SUBMISSION, "attemptId": AUTHORED, "frozenAt": "2026-12-14T15:04:58+00:00",
        "archiveSha256": ARCHIVE_SHA, "archiveBytes": len(ARCHIVE), "root": "rate-limiter",
        "files": [{"path": p[len("rate-limiter/"):], "bytes": len(d), "sha256": hashlib.sha256(d).hexdigest()}
                  for p, d in ARCHIVE_FILES.items()],
        "handoff": dict(sorted(SEALED_HANDOFF.items())), "aiUse": SEALED_AI_USE, "state": "accepted",
        "sendAttempts": 1, "lastAttemptAt": SUBMITTED, "lastError": None, "receipt": AUTHORED_RECEIPT,
        "receiptMatches": True,
    }


def standard_view():
    commands = {"windows": "py -m pytest", "unix": "python3 -m pytest"}
    return {"view": {
        "serverNow": RELEASED,
        "attempt": {"id": STANDARD, "status": "submitted", "consentedAt": "2026-12-13T10:00:00+00:00",
                    "preflightPassedAt": None, "preflightRuntime": "python 3.12",
                    "startedAt": "2026-12-13T10:05:00+00:00", "dueAt": "2026-12-13T11:35:00+00:00",
                    "extensionMinutes": 0, "allowedMinutes": 90, "submittedAt": "2026-12-13T11:20:00+00:00",
                    "updateReleasedAt": None, "updateAcknowledgedAt": None, "window": "closed"},
        "role": {"title": "Backend engineer", "organizationName": "Acme Payments"},
        "scenario": {"title": "Fix the retry storm", "summary": "Charges are retried without limits.",
                     "testCommands": commands, "setupCommands": commands, "updateAfterMinutes": 30,
                     "kickoffFrom": "Maya", "targetMinutes": 60, "submissionGraceMinutes": 10,
                     "starterRoot": "shop-api",
                     "handoffPrompts": [{"field": "what_changed", "label": "What changed", "help": ""},
                                        {"field": "testing", "label": "Testing", "help": ""},
                                        {"field": "risks", "label": "Risks", "help": ""}]},
    }}


# One finding cites every kind of source: (citation, its text in the panel, whether set as code); "commit" is
# a kind this client does not know, left out.
CITATIONS = [
    ({"kind": "file", "path": "shop-api/retry.py", "lineStart": 12, "lineEnd": 20}, "shop-api/retry.py:12-20", True),
    ({"kind": "file", "path": "shop-api/README.md"}, "shop-api/README.md", False),
    ({"kind": "public_check", "id": "p1", "title": "test_retry_cap", "outcome": "passed"},
     "Public check: test_retry_cap (Passed)", False),
    ({"kind": "hidden_check", "outcome": "failed"}, "Evaluation check (Failed)", False),
    ({"kind": "handoff", "field": "testing"}, "Your handoff: testing", False),
    ({"kind": "message", "messageId": "m2"}, "A team message", False),
    ({"kind": "commit", "sha": "abc1234"}, None, False),
]
SHOWN_CITES = [[text, code] for _, text, code in CITATIONS if text]

STANDARD_REPORT = {"report": {
    "version": 2, "releasedAt": RELEASED, "rubricVersion": "retry-v1", "changeReason": None,
    "summary": "Retries now back off and stop after three tries.",
    "dimensions": [{"label": "Correctness", "level": "Strong", "rationale": "The cap holds."}],
    "criteria": [{"id": "c1", "label": "Retries back off", "requirement": "Each retry waits longer.", "state": "Met",
                  "stateKey": "met", "observed": "Exponential delay in retry.py", "rationale": "Seen in the code.",
                  "notCovered": "Jitter between clients"},
                 {"id": "c2", "label": "Retries stop", "requirement": "At most three tries.", "state": "Not met",
                  "stateKey": "not_met", "rationale": "A fourth try was seen in the logs.", "notCovered": ""}],
    "strengths": ["Small, focused change"], "gaps": ["No test for the third try"],
    "limitations": ["Only the public tests ran on the platform."], "notAssessed": ["Performance under load"],
    "findings": [{"id": "f1", "dimension": "Correctness", "kind": "strength", "basis": "observed_in_code",
                  "statement": "The loop stops after three tries.", "citations": [c for c, _, _ in CITATIONS]},
                 {"id": "f2", "dimension": "Testing", "kind": "gap", "basis": "not_observed",
                  "statement": "No test covers the third try.", "citations": []}],
    "publicChecks": [{"id": "p1", "title": "test_retry_cap", "outcome": "passed"},
                     {"id": "p2", "title": "test_backoff", "outcome": "error"}],
    "hiddenChecks": {"passed": 4, "total": 5},
    "improvements": [{"criterionId": "c2", "label": "Test the cap", "observation": "No test covers the third try.",
                      "whyItMatters": "A later change could lift the cap unnoticed.",
                      "nextStep": "Add a test that fails on a fourth try.",
                      "recheck": "Run the public tests with a fourth try forced.",
                      "limit": "Judged from the public tests only."}],
    "versions": [{"version": 2, "releasedAt": RELEASED, "changeReason": None, "current": True}],
    "responses": [],
}}

# The answers as the candidate typed them during the task, kept in the drafts journal.
DRAFTS = {"what_changed": "Capped retries at three with exponential backoff.",
          "testing": "Ran the public tests; added one for the backoff.", "risks": "   "}

WORK_SAMPLES = [
    {"id": "w-authored", "attemptId": AUTHORED, "title": "Rate limiter for the public API",
     "checks": ["3 of 4 public tests passed"], "releasedAt": RELEASED, "status": "Released", "tone": "success"},
    {"id": "w-standard", "attemptId": STANDARD, "title": "Fix the retry storm",
     "checks": ["Retries back off"], "releasedAt": RELEASED, "status": "Released", "tone": "success"},
    {"id": "w-gone", "attemptId": GONE, "title": "Cache warm-up", "summary": "Removed by the employer.",
     "status": "Submitted", "tone": "neutral"},
    {"id": "w-legacy", "attemptId": NOT_A_TASK, "title": "Queue drain", "summary": "From an earlier format.",
     "status": "Submitted", "tone": "neutral"},
]

# The one overview of a whole run: the evidence road reads its identity, project and evaluations.
OVERVIEW = {
    "schema": "varnex.desktop-profile.v1",
    "identity": {"displayName": "Ana Road", "handle": "ana", "headline": "Backend engineer"},
    "visibility": {"publicAddress": None, "liveShares": 0},
    "stats": {"projects": 1, "findings": 1, "languages": ["TypeScript"], "evaluations": 1},
    "projects": [{"key": "pager", "title": "pager", "snapshotId": "7d3c2a9e-5b1f-4e8a-9c0d-2f6b1a4e8c70",
                  "latestReport": {"id": "9a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "version": 1}}],
    "workSamples": WORK_SAMPLES,
    "evaluations": {"items": [{"id": "e1", "title": "Billing fix", "organization": "Acme", "status": "Released",
                               "tone": "success"}], "released": 1, "unreleased": 0},
}

ROUTES = [
    ("GET", "/api/profile/overview", [ok(OVERVIEW)]),
    ("GET", f"/api/eng/attempts/{AUTHORED}/authored", [ok(AUTHORED_VIEW)]),
    ("GET", f"/api/eng/attempts/{AUTHORED}/authored/report", [ok(AUTHORED_REPORT)]),
    ("GET", f"/api/eng/attempts/{STANDARD}", [ok(standard_view())]),
    ("GET", f"/api/eng/attempts/{STANDARD}/report", [ok(STANDARD_REPORT)]),
    ("GET", f"/api/eng/attempts/{GONE}/authored", [ok({"error": "Task not found"}, 404)]),
    ("GET", f"/api/eng/attempts/{GONE}", [ok({"error": "Task not found"}, 404)]),
]

SIZES = [(1440, 900), (1100, 700)]


def state_folder(road):
    return os.path.join(road.data_home, "ai.varnex.desktop", "eng")


def open_sample_report(road, title):
    road.click_text("Passport", css="nav .nav-item")
    road.wait_text(f"Work samples · {len(WORK_SAMPLES)}")
    road.s.wait_until(
        "const [title] = arguments; document.querySelectorAll('[data-road-sample]').forEach((e) =>"
        " e.removeAttribute('data-road-sample')); const item = [...document.querySelectorAll('li.ev-item')]"
        ".find((e) => e.innerText.includes(title)); const b = item && [...item.querySelectorAll('button')]"
        ".find((e) => e.innerText.trim() === 'Open report'); if (b) b.setAttribute('data-road-sample', '1');"
        " return !!b;", title, timeout=15)
    # Scrolled to the middle, as a user would, clear of a toast in the corner.
    road.s.execute("document.querySelector('[data-road-sample]').scrollIntoView({block: 'center'});")
    road.s.click("[data-road-sample]")


def report_head(road, title):
    road.s.wait_until("return [...document.querySelectorAll('.ev-report h1')].some((h) => h.innerText === arguments[0]);",
                      title, timeout=20)
    return road.s.execute("return document.querySelector('.ev-report .page-sub').innerText;")


def sections(road):
    """Each section of the report by its heading: its text and its pills as (text, class)."""
    return dict(road.s.execute(
        "return [...document.querySelectorAll('.ev-report section.ev-section')].map((s) => ["
        " s.querySelector('h2').innerText, {text: s.innerText,"
        " pills: [...s.querySelectorAll('.status')].map((p) => [p.innerText, p.className])}]);"))


def expect_in(road, text, wanted, where):
    for w in wanted:
        road.expect(w in text, f"{where} lacks {w!r}: {text}")


def screenshots(road, name):
    """The page at the window's two sizes, from its top."""
    try:
        for width, height in SIZES:
            road.s._call("POST", f"/session/{road.s.id}/window/rect", {"width": width, "height": height})
            road.s.wait_until("return window.innerWidth <= arguments[0] + 40;", width, timeout=10)
            road.s.execute("document.querySelector('.ev-report').scrollIntoView({block: 'start'});")
            road.screenshot(f"{name}-{width}x{height}")
    finally:
        road.s._call("POST", f"/session/{road.s.id}/window/rect", {"width": 1440, "height": 900})


def scrolled_screenshot(road, section_title, name):
    road.s.execute("const h = [...document.querySelectorAll('.ev-report h2')].find((e) => e.innerText === arguments[0]);"
                   "h.scrollIntoView({block: 'start'});", section_title)
    road.screenshot(name)


def opened_links(road):
    """What the browser was asked to open, as the opener probe wrote it down."""
    try:
        with open(os.path.join(road.data_home, "opened-links.txt")) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def requested(road, path):
    return [r for r in road.requests() if r["method"] == "GET" and r["path"] == path]


def an_authored_sample_shows_its_report_receipt_and_sealed_answers(road):
    # The frozen submission as the hand-in left it on this computer: the archive and its intent record.
    folder = os.path.join(state_folder(road), f"{AUTHORED}.submission")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "archive.zip"), "wb") as f:
        f.write(ARCHIVE)
    with open(os.path.join(folder, "intent.json"), "w") as f:
        f.write(json.dumps(frozen_record(), indent=2))
    sealed = road.call("eng_authored_frozen", {"attemptId": AUTHORED}).get("ok") or {}
    road.expect(sealed.get("handoff") == dict(sorted(SEALED_HANDOFF.items())), f"the core read the record as {sealed}")
    with open(os.path.join(folder, "archive.zip"), "rb") as f:
        on_disk = hashlib.sha256(f.read()).hexdigest()
    road.expect(sealed.get("archiveSha256") == on_disk, "the record's digest is not that of the archive beside it")

    open_sample_report(road, "Rate limiter for the public API")
    byline = report_head(road, "Rate limiter for the public API")
    road.expect(byline.startswith("Simulation report · Northwind Labs · submitted ") and byline.endswith(" · late"),
                f"byline: {byline}")
    shown = sections(road)
    road.expect(list(shown) == ["Status", "What passed and what did not", "Results and where they came from",
                                "Reviewed criteria", "Your handoff", "What the receipt proves",
                                "Not evaluated and limits", "Questions from the employer"],
                f"sections: {list(shown)}")
    status = shown["Status"]
    road.expect(status["pills"] == [["Report released", "status status-success"]], f"status pill: {status['pills']}")
    expect_in(road, status["text"], [
        "The employer released this report.",
        f"Receipt {AUTHORED_SUBMISSION} · archive {on_disk[:7]}. Submitted results are fixed; nothing here can "
        "change them.",
        "Limits hold per key; bursts still slip through."], "Status")
    checks = shown["What passed and what did not"]
    road.expect(checks["pills"] == [["Confirmed by tests", "status status-success"],
                                    ["Not confirmed", "status status-attention"],
                                    ["No test result", "status"], ["partly shown", "status"]],
                f"outcome pills: {checks['pills']}")
    expect_in(road, checks["text"], [
        "Requests over the limit are refused", "test_per_key", "Passed · public test", "test_burst",
        "Failed · public test", "Evaluation checks: 2 of 3 passed. Their contents are not shown to candidates.",
        "Evaluation checks: 1 of 2 passed.",
        "All evaluation checks: 3 of 5 passed. Varnex does not show their contents to candidates."], "the checks")
    road.expect("Public checks" not in checks["text"], "an authored report lists its public tests twice")
    runs = shown["Results and where they came from"]["text"]
    expect_in(road, runs, [
        "Varnex-verified", "Public tests, run by Varnex", "3 of 4 passed", "Linux x64 runner · ",
        "Failed public tests: test_burst", "Evaluation run by Varnex",
        "Result shown once the employer releases the report", "Reported by you", "All tests pass on my laptop",
        "via varnex cli. Varnex did not run this."], "the runs")
    criteria = shown["Reviewed criteria"]
    road.expect(criteria["pills"] == [["Concern observed", "status status-attention"]], f"criteria: {criteria}")
    expect_in(road, criteria["text"], ["Correctness under load", "Two bursts in one window pass the limit.",
                                       "Not covered: Only the public tests ran. One runner."], "the criteria")
    handoff = shown["Your handoff"]["text"]
    expect_in(road, handoff, ["Your answers · As sealed on this computer when you submitted",
                              "Approach", SEALED_HANDOFF["approach"], "Risks", SEALED_HANDOFF["risks"],
                              "AI use", SEALED_AI_USE], "the handoff")
    road.expect("Next steps" not in handoff, "an answer of only spaces is shown")
    expect_in(road, shown["What the receipt proves"]["text"], AUTHORED_RECEIPT["proves"] + ["What it does not prove"]
              + AUTHORED_RECEIPT["doesNotProve"], "the receipt's proof")
    expect_in(road, shown["Not evaluated and limits"]["text"], [
        "Not assessed: Performance under load", "Judged from one evaluation run.",
        "Tests ran on Linux x64 runner (isolated)."], "the limits")
    # An authored task is loaded as one; the standard task's loads are never sent for it.
    road.expect(requested(road, f"/api/eng/attempts/{AUTHORED}") == [], "the authored task was also opened as standard")
    screenshots(road, "road-task-report-authored")
    scrolled_screenshot(road, "Your handoff", "road-task-report-authored-handoff")


def a_standard_task_shows_its_report_sources_and_journal_answers(road):
    # The answers reach the journal on disk the way the page stores them while the candidate types.
    for field, body in DRAFTS.items():
        stored = road.call("eng_draft_store", {"attemptId": STANDARD, "field": field, "body": body,
                                               "baseRevision": 1, "accepted": True})
        road.expect("ok" in stored, f"eng_draft_store {field}: {stored}")
    with open(os.path.join(state_folder(road), f"{STANDARD}.drafts.json")) as f:
        journal = json.load(f)
    road.expect({k: v["body"] for k, v in journal["fields"].items()} == DRAFTS, f"journal: {journal}")

    open_sample_report(road, "Fix the retry storm")
    byline = report_head(road, "Fix the retry storm")
    road.expect(byline.startswith("Simulation report · Acme Payments · submitted ") and "late" not in byline,
                f"byline: {byline}")
    shown = sections(road)
    road.expect(list(shown) == ["Status", "What passed and what did not", "Reviewed criteria", "Findings",
                                "Your handoff", "Not evaluated and limits", "What to improve next",
                                "Questions from the employer"], f"sections: {list(shown)}")
    road.expect(shown["Status"]["pills"] == [["Report released", "status status-success"]], "not released")
    expect_in(road, shown["Status"]["text"], ["The employer released this report.",
                                              "Retries now back off and stop after three tries."], "Status")
    road.expect("Receipt" not in shown["Status"]["text"], "a standard report shows a receipt")
    expect_in(road, shown["What passed and what did not"]["text"], [
        "Public checks", "test_retry_cap Passed", "test_backoff Errored",
        "All evaluation checks: 4 of 5 passed. Varnex does not show their contents to candidates."], "the checks")
    criteria = shown["Reviewed criteria"]
    road.expect(criteria["pills"] == [["Met", "status status-success"], ["Not met", "status status-attention"]],
                f"criteria pills: {criteria['pills']}")
    expect_in(road, criteria["text"], ["Exponential delay in retry.py", "Not covered: Jitter between clients",
                                       "A fourth try was seen in the logs."], "the criteria")
    expect_in(road, shown["Findings"]["text"], [
        "The loop stops after three tries.", f"observed in code · {len(SHOWN_CITES)} sources",
        "No test covers the third try.", "not observed · 0 sources"], "the findings")
    handoff = shown["Your handoff"]["text"]
    expect_in(road, handoff, ["Your answers · As saved on this computer", "What changed", DRAFTS["what_changed"],
                              "Testing", DRAFTS["testing"]], "the handoff")
    road.expect("Risks" not in handoff, "an answer of only spaces is shown")
    expect_in(road, shown["Not evaluated and limits"]["text"], ["Not assessed: Performance under load",
                                                                "Only the public tests ran on the platform."],
              "the limits")
    road.expect("Tests ran on" not in shown["Not evaluated and limits"]["text"], "a standard report names a runner")
    expect_in(road, shown["What to improve next"]["text"], [
        "Test the cap", "Add a test that fails on a fourth try.",
        "How it would be checked again: Run the public tests with a fourth try forced.",
        "Judged from the public tests only."], "the improvements")
    screenshots(road, "road-task-report-standard")

    road.s.execute("document.querySelector('button.ev-finding').scrollIntoView({block: 'center'});")
    road.s.click("button.ev-finding")
    cites = road.s.wait_until(
        "const p = document.querySelector('.ev-panel'); return p && [...p.querySelectorAll('ul li')]"
        ".map((li) => [li.innerText, li.classList.contains('mono')]);", timeout=10)
    road.expect(cites == SHOWN_CITES, f"the sources shown: {cites}")
    road.expect(road.s.execute("return document.querySelector('button.ev-finding').getAttribute('aria-pressed');")
                == "true", "the open finding is not marked as selected")
    road.screenshot("road-task-report-standard-sources")
    road.s.click("button[aria-label='Close evidence panel']")
    road.s.wait_until("return !document.querySelector('.ev-panel');", timeout=10)

    # The attempt's page on the website, in the browser.
    before = len(opened_links(road))
    road.s.execute("window.scrollTo(0, 0);")
    road.click_text("Open on the web")
    wanted = f"{road.fake_url}/assess/{STANDARD}"
    # One click, one call: once every call the page made to open the web has
    # been answered and its link is down, nothing more can open.
    sent = road.s.wait_until(
        "const p = window.__windowTest.posts.filter((c) => c.name === 'report_open_web');"
        "return p.length && p.every((c) => c.answered) && p.map((c) => c.args);", timeout=10)
    road.expect(sent == [{"target": "attempt", "id": STANDARD}], f"the page asked to open {sent}")
    deadline = time.monotonic() + 10
    while len(opened_links(road)) == before and time.monotonic() < deadline:
        time.sleep(0.1)
    road.expect(opened_links(road)[before:] == [wanted], f"opened {opened_links(road)[before:]}, not {wanted}")


def work_samples_without_a_task_say_so(road):
    # (work sample, title, text, whether the page offers another try)
    cases = [
        ("Queue drain", "Report not found", "This task is not on your account.", False),
        ("Cache warm-up", "The report did not load", "load task: Task not found", True),
    ]
    for sample, title, text, retry in cases:
        open_sample_report(road, sample)
        road.s.wait_until("return !!document.querySelector('.ev-error-block h1');", timeout=20)
        block = road.s.execute(
            "const b = document.querySelector('.ev-error-block'); return {title: b.querySelector('h1').innerText,"
            " text: b.querySelector('p').innerText, buttons: [...b.querySelectorAll('button')].map((x) => x.innerText)};")
        road.expect(block["title"] == title and text in block["text"], f"{sample}: {block}")
        road.expect(block["buttons"] == (["Try again", "Back"] if retry else ["Back"]), f"{sample}: {block}")
        road.screenshot(f"road-task-report-{'missing' if not retry else 'failed'}")
        road.click_text("Back", css=".ev-error-block button")
        road.wait_text("Engineering Passport")


CHECKS = [
    ("an authored work sample's report from the Passport: outcomes with their state pills, public tests, evaluation "
     "checks, the runs by where they came from, criteria, the receipt of the frozen record on disk, the sealed "
     "answers without an empty one, what the receipt proves and the limits",
     an_authored_sample_shows_its_report_receipt_and_sealed_answers),
    ("a standard task's report from the Passport: checks, criteria, findings and the sources of one in the panel "
     "(an unknown kind left out), improvements, the answers of the drafts journal on disk, and the attempt's page "
     "opened in the browser", a_standard_task_shows_its_report_sources_and_journal_answers),
    ("a work sample that names no task shows Report not found without another try; one the platform no longer "
     "has offers Try again", work_samples_without_a_task_say_so),
]
