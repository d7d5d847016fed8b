"""The page's views in the real window: the sample's four views, a project
list that fails and then loads on Analytics and Reports, a refused code and
the bug dialog at the smallest window, the workspace's rail and Timeline
scrolled by keys, and the palette's highlighted result."""

from axe_check import SMALLEST, resize_page
from keyboard import key_lands, press, wait_focus
from roads.road_keyboard import exit_sample_workspace, open_sample_workspace


def ok(body, status=200):
    return {"status": status, "json": body}


class Switch:
    """A route that fails while the road has it switched on: every poke of
    /road/switch/{name} turns it from answering as before to `failing` and back."""

    # How many times each switch can be turned on.
    ROUNDS = 12

    def __init__(self, name, method, path, failing, fallback):
        self.name = name
        self.pokes = 0
        trigger = f"/road/switch/{name}"
        self.trigger = trigger

        def replies(before):
            answer = (before or [fallback])[-1]
            return [answer, failing] * self.ROUNDS + [answer]

        self.route = (method, path, replies, {"advance_on": f"GET {trigger}"})

    def flip(self, road):
        road.poke(self.trigger)
        self.pokes += 1

    def on(self, road):
        if self.pokes % 2 == 0:
            self.flip(road)

    def off(self, road):
        if self.pokes % 2 == 1:
            self.flip(road)


class Choice:
    """A route several roads share, each with a reply of its own (the invitation
    routes: the session or task an accepted invitation leads to). The replies of
    every road that lists the route take turns, one poke of /road/choice{path}
    each, and a road chooses its own before the client asks (`choose`), so what
    it gets does not hang on which roads ran before it or on their module's
    state. A route's plain replies of an earlier road take their turn too."""

    ROUNDS = 20

    def __init__(self, method, path, own):
        self.method = method
        self.path = path
        self.own = own
        self.trigger = f"/road/choice{path}"

        def replies(before):
            turn = []
            for reply in [*before, own]:
                if reply not in turn:
                    turn.append(reply)
            return turn * self.ROUNDS

        self.route = (method, path, replies, {"advance_on": f"GET {self.trigger}"})

    def choose(self, road):
        self.choose_reply(road, self.own)

    def choose_reply(self, road, reply):
        replies = road.replies_of(self.method, self.path)
        road.expect(reply in replies, f"{self.method} {self.path} has no turn with {reply}")
        for _ in range(len(replies)):
            seen = len([r for r in road.requests() if r["method"] == "GET" and r["path"] == self.trigger])
            if replies[min(seen, len(replies) - 1)] == reply:
                return
            road.poke(self.trigger)
        raise AssertionError(f"{self.method} {self.path} came to no turn with {reply}")


class ChoiceSwitch(Choice):
    """A failure switched on and off on a route where other roads choose replies
    of their own (a `Choice`): off is the route's first reply, the one it had
    before any road put a turn on it."""

    def on(self, road):
        self.choose(road)

    def off(self, road):
        self.choose_reply(road, road.replies_of(self.method, self.path)[0])


# The project list also carries the report the toast road announces, a turn of its own.
PROJECTS = ChoiceSwitch("GET", "/api/passport/projects", {"status": 500, "json": {"error": "database is away"}})
REDEEM = Switch("redeem", "POST", "/api/eng/assignments/redeem",
                {"status": 404, "json": {"error": "No assignment matches this code for your email."}},
                ok({"error": "unrouted"}, 404))

ROUTES = [PROJECTS.route, REDEEM.route]

# Whether an element lies inside the window and every scrolling box around it.
IN_VIEW = r"""
const el = typeof arguments[0] === "string" ? document.querySelector(arguments[0]) : arguments[0];
if (!el) return "missing";
const r = el.getBoundingClientRect();
for (let p = el.parentElement; p; p = p.parentElement) {
  if (!/(auto|scroll)/.test(getComputedStyle(p).overflowY)) continue;
  const b = p.getBoundingClientRect();
  if (r.top < b.top - 1 || r.bottom > b.bottom + 1) return `${Math.round(r.top)}-${Math.round(r.bottom)} px, outside its scroller's ${Math.round(b.top)}-${Math.round(b.bottom)} px`;
}
if (r.top < -1 || r.bottom > innerHeight + 1) return `${Math.round(r.top)}-${Math.round(r.bottom)} px of a ${innerHeight} px page`;
return "in view";
"""


def expect_in_view(road, target, what):
    where = road.s.execute(IN_VIEW, target)
    road.expect(where == "in view", f"{what} is not in view: {where}")


def shown(css):
    return f"const e = document.querySelector({css!r}); return !!e && e.getClientRects().length > 0;"


def sample_view(road, view):
    road.click_text(view, css="nav[aria-label='Sample views'] button")


def the_samples_four_views_are_home_workspace_setup_and_the_passport(road):
    open_sample_workspace(road)
    try:
        sample_view(road, "home")
        road.s.wait_until("return [...document.querySelectorAll('h1')].some((h) => h.innerText.trim() === 'Home'"
                          "  && h.getClientRects().length > 0);", timeout=30)
        road.wait_text("Your projects, assignments and reports.")
        road.wait_text("Make service retries predictable")
        road.expect("This view is not part of the sample yet." not in road.s.execute("return document.body.innerText;"),
                    "the sample still shows a placeholder")
        road.screenshot("road-views-sample-home")
        # Home's way back into the session leads to the sample's workspace.
        road.click_text("Return to task")
        road.s.wait_until(shown(".sim-topbar"), timeout=30)
        sample_view(road, "profile")
        road.s.wait_until("return [...document.querySelectorAll('h1')].some((h) => h.innerText.trim()"
                          "  === 'Engineering Passport' && h.getClientRects().length > 0);", timeout=30)
        road.s.wait_until("return !document.querySelector('[aria-label=\"Loading Engineering Passport\"]');", timeout=30)
        road.screenshot("road-views-sample-passport")
        sample_view(road, "setup")
        road.wait_text("Ready when you are.")
        road.expect(not road.s.execute(shown(".sim-topbar")), "the workspace is still shown over the setup")
    finally:
        exit_sample_workspace(road)


FIGURE = r"""
const f = [...document.querySelectorAll('.ev-figure')].find((d) => d.querySelector('dt').innerText.trim() === arguments[0]);
return f ? f.querySelector('.ev-figure-value').innerText.trim() : null;
"""


def boot_with_the_project_list_failing(road):
    PROJECTS.on(road)
    road.reload()
    road.s.wait_until("return !!document.querySelector('nav.sidebar');", timeout=30)
    road.wait_text("Some information is unavailable", timeout=30)


def try_again_loads_the_list(road):
    PROJECTS.off(road)
    road.click_text("Try again", css=".ev-callout button")
    road.s.wait_until("return !document.body.innerText.includes('Projects on Varnex could not be loaded');", timeout=30)


def analytics_shows_a_failed_project_list_and_loads_it_again(road):
    try:
        boot_with_the_project_list_failing(road)
        road.click_text("Analytics", css=".nav-item .nav-label")
        road.wait_text("Projects on Varnex could not be loaded", timeout=30)
        road.expect(road.s.execute(FIGURE, "Projects on Varnex") == "—",
                    f"the failed list is counted as {road.s.execute(FIGURE, 'Projects on Varnex')} projects")
        road.screenshot("road-views-analytics-list-failed")
        try_again_loads_the_list(road)
        counted = road.s.wait_until(
            "const f = [...document.querySelectorAll('.ev-figure')].find((d) => d.innerText.includes('Projects on Varnex'));"
            "const v = f && f.querySelector('.ev-figure-value').innerText.trim(); return v && v !== '—' ? v : null;",
            timeout=30)
        road.expect(counted.isdigit(), f"after Try again Analytics counts {counted!r} projects")
    finally:
        PROJECTS.off(road)


def reports_show_a_failed_list_not_an_empty_one_and_load_it_again(road):
    try:
        boot_with_the_project_list_failing(road)
        road.click_text("Reports", css=".nav-item .nav-label")
        road.wait_text("Projects on Varnex could not be loaded", timeout=30)
        road.expect("No reports yet" not in road.s.execute("return document.body.innerText;"),
                    "a list that failed reads as no reports")
        road.screenshot("road-views-reports-list-failed")
        try_again_loads_the_list(road)
        road.s.wait_until("const t = document.body.innerText; return t.includes('No reports yet')"
                          "  || !!document.querySelector('.ev-reports .ev-item');", timeout=30)
    finally:
        PROJECTS.off(road)


def a_refused_code_is_brought_into_view_at_the_smallest_window(road):
    before = resize_page(road.s, *SMALLEST)
    try:
        REDEEM.on(road)
        road.click_text("Simulations", css=".nav-item .nav-label")
        road.click_text("Simulation invitations", css="[role=tab]")
        road.wait_text("Have an assignment code?")
        road.type("input[aria-label='Assignment code']", "VRX-ABCD-2345")
        on_field = lambda f: f["name"] == "Assignment code"  # noqa: E731
        wait_focus(road, on_field, "the code field")
        key_lands(road, "Return", on_field, "the code field")
        road.s.wait_until(shown("#eng-code-error"), timeout=30)
        # The page may still be scrolling to it.
        road.s.wait_until("const r = document.querySelector('#eng-code-error').getBoundingClientRect();"
                          "return r.bottom <= innerHeight + 1;", timeout=10)
        expect_in_view(road, "#eng-code-error", "the refusal")
        wait_focus(road, on_field, "the code field, where the corrected code goes")
        road.screenshot("road-views-code-refused")
    finally:
        REDEEM.off(road)
        resize_page(road.s, *before)


def the_bug_dialogs_focused_action_is_in_view_at_the_smallest_window(road):
    before = resize_page(road.s, *SMALLEST)
    try:
        road.click_text("Report a bug", css=".nav-item")
        road.s.wait_until("return !!document.querySelector('[role=dialog] #bug-what');")
        focus = wait_focus(road, lambda f: f.get("inDialog") and f["name"] == "Send report", 'the button "Send report"')
        road.expect(focus["inDialog"], "the focus left the dialog")
        expect_in_view(road, road.s.execute("return document.activeElement;"), 'the focused "Send report"')
        expect_in_view(road, "[role=dialog] .dialog-title", "the dialog's title")
        road.screenshot("road-views-bug-dialog-small")
        press("Escape")
        road.s.wait_until("return !document.querySelector('[role=dialog]');")
    finally:
        resize_page(road.s, *before)


SCROLLER = r"""
const el = document.querySelector(arguments[0]);
return el ? {top: el.scrollTop, room: el.scrollHeight - el.clientHeight} : null;
"""


def scroll_by_keys(road, tab_css, body_css, what):
    """From the selected tab, Tab reaches the panel's body, and the keys scroll it."""
    road.s.execute(f"document.querySelector({tab_css!r}).focus();")
    room = road.s.execute(SCROLLER, body_css)
    road.expect(room and room["room"] > 0, f"{what} fits at this size ({room}); the case needs one that scrolls")
    on_body = f"return document.activeElement === document.querySelector({body_css!r});"
    key_lands(road, "Tab", lambda f: road.s.execute(on_body), f"{what}'s scrolling body")
    press("Page_Down")
    road.s.wait_until("return document.querySelector(arguments[0]).scrollTop > 0;", body_css, timeout=10)


def the_rails_brief_and_the_timeline_scroll_by_keys_and_the_palette_reads(road):
    before = resize_page(road.s, *SMALLEST)
    try:
        open_sample_workspace(road)
        road.click_text("brief", css=".sim-rail [role=tab]")
        road.wait_text("Acceptance criteria")
        scroll_by_keys(road, ".sim-rail [role=tab][aria-selected=true]", ".sim-rail-body", "the rail's brief")
        road.click_text("Simulated team")
        road.click_text("Timeline", css=".sim-side [role=tab]")
        road.wait_text("Everything recorded in this session.")
        road.s.wait_until("return !document.querySelector('.sim-side').innerText.includes('Loading…');", timeout=30)
        scroll_by_keys(road, ".sim-side [role=tab][aria-selected=true]", ".sim-side-body", "the Timeline")
    finally:
        resize_page(road.s, *before)
    try:
        # The rail on its brief and the side panel on its Timeline, at both sizes.
        road.screenshot("road-views-sample-brief-and-timeline")
        key_lands(road, "ctrl+k", lambda f: f["name"].startswith("Type a file name"), "the palette's field")
        press("r", "u", "n")
        road.s.wait_until("const s = document.querySelector('.sim-palette-item.selected');"
                          "return !!s && s.innerText.includes('Run tests') && s.innerText.includes('public suite');",
                          timeout=10)
        road.screenshot("road-views-palette-highlighted")
        press("Escape")
        road.s.wait_until("return !document.querySelector('.palette');")
    finally:
        exit_sample_workspace(road)


CHECKS = [
    ("The sample's views are Home with the sample session, the workspace, the setup and the Passport",
     the_samples_four_views_are_home_workspace_setup_and_the_passport),
    ("Analytics with the project list failing shows the failure, not zeros, and Try again loads it",
     analytics_shows_a_failed_project_list_and_loads_it_again),
    ("Reports with the project list failing shows the failure, not \"No reports yet\", and Try again loads it",
     reports_show_a_failed_list_not_an_empty_one_and_load_it_again),
    ("A refused assignment code at 1100 × 700, typed and sent with Return on X, is scrolled into view; the field keeps the focus",
     a_refused_code_is_brought_into_view_at_the_smallest_window),
    ("The bug dialog at 1100 × 700 opens with its focused action and its title in view",
     the_bug_dialogs_focused_action_is_in_view_at_the_smallest_window),
    ("At 1100 × 700 Tab and Page Down on X scroll the rail's brief and the Timeline; the palette's highlighted result is photographed",
     the_rails_brief_and_the_timeline_scroll_by_keys_and_the_palette_reads),
]
