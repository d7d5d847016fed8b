"""The fake platform's routes of one simulation session "s-1" from its
invitation "CODE" to its start, with the sign-in's renewal of user-1, for
scripts that drive a client through join_session, accept_consent and
begin_session (fake-platform --routes takes {"routes": routes()})."""

SESSION = {
    "session": {"id": "s-1", "status": "not_started", "durationMinutes": 90, "startedAt": None, "endsAt": None,
                "submittedAt": None, "curveballPresentedAt": None, "curveballAcknowledgedAt": None},
    "content": {"title": "Billing fix", "stakeholders": []},
    "workbench": {},
    "gate": {"consentPolicyVersion": "v1", "consentAccepted": False, "preflightOk": True,
             "preflightLimitations": [], "desktopRequired": True},
    "state": {"revision": 3, "currentTaskId": None, "notes": "", "deliverable": None, "workspace": {},
              "completedTaskIds": []},
    "messages": [],
    "file_package": None,
}
PREVIEW = {"ok": True, "reason": None, "invitation": {
    "status": "pending", "candidateEmail": None, "candidateName": None, "expiresAt": "2027-01-01T00:00:00Z",
    "organizationName": "Acme", "simulation": {"title": "Billing fix", "roleTitle": "Engineer", "scenarioSummary": "",
                                               "durationMinutes": 90, "toolsAvailable": [], "skillsEvaluated": []}}}

# The sign-in the keyring holds for these routes.
KEYRING_RECORD = '{"refresh_token":"stored-refresh","email":"ana@example.com","user_id":"user-1"}'


def route(method, path, *replies):
    return {"method": method, "path": path, "replies": [{"status": s, "json": b} for s, b in replies]}


def routes(*more):
    """The session's routes from its invitation to its start, then `more`."""
    return [
        route("POST", "/auth/v1/token?grant_type=refresh_token",
              (200, {"access_token": "access-1", "refresh_token": "refresh-2", "expires_in": 3600,
                     "token_type": "bearer", "user": {"id": "user-1", "email": "ana@example.com"}})),
        route("GET", "/api/sim/invitations/CODE", (200, PREVIEW)),
        route("POST", "/api/sim/invitations/CODE", (200, {"sessionId": "s-1"})),
        route("GET", "/api/sim/sessions/s-1", (200, SESSION)),
        route("GET", "/api/sim/sessions/s-1/messages", (200, {"messages": []})),
        route("POST", "/api/sim/sessions/s-1/consent", (200, {"consentId": "c", "policyVersion": "v1"})),
        route("POST", "/api/sim/sessions/s-1/preflight", (200, {"ok": True, "canStart": True, "preflightId": "p"})),
        route("POST", "/api/sim/sessions/s-1/start",
              (200, {"startedAt": "2026-01-01T00:00:00Z", "endsAt": "2026-01-01T01:30:00Z"})),
        route("POST", "/api/sim/sessions/s-1/events", (200, {"id": "e-1", "duplicate": False})),
        *more,
    ]


def event_log_line(seq):
    """One line of a session log as the client's file saves write it."""
    return ('{"seq":%d,"ts":"2026-01-01T00:00:00.250+00:00","kind":"file_saved","payload":{"bytes":12,'
            '"path":"src/a.txt","rev":3,"sha256":"%s"}}\n' % (seq, "ab" * 32))


def append_event_log(path, size):
    """Appends lines to the log at `path` until it holds `size` bytes; the number of lines."""
    n = 0
    with open(path, "a") as f:
        while f.tell() < size:
            n += 1
            f.write(event_log_line(n + 1000))
    return n
