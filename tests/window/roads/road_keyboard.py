"""The keyboard in the real window: Tab and Shift+Tab pressed on X stay inside
a dialog and the command palette, and every screen change puts the focus on
the new screen's heading."""

from keyboard import expect_heading_focused, key_lands, press, return_on, wait_focus

ROUTES = []

# The dialog's first and last control, as its focus trap counts them.
DIALOG_ENDS = r"""
const box = document.querySelector('[role="dialog"]');
if (!box) return null;
const items = [...box.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]),'
  + ' textarea:not([disabled]), [tabindex]:not([tabindex="-1"])')].filter((el) => !el.hasAttribute("hidden"));
const name = (e) => (e.getAttribute("aria-label") || e.innerText || e.placeholder || e.id || "").trim().slice(0, 80);
return items.length ? [name(items[0]), name(items[items.length - 1])] : null;
"""


def shift_tab_and_tab_go_round_inside_a_dialog(road):
    road.click_text("Report a bug", css=".nav-item")
    road.s.wait_until("return !!document.querySelector('[role=dialog] #bug-what');")
    first, last = road.s.execute(DIALOG_ENDS)
    road.s.click("#bug-what")
    wait_focus(road, lambda f: f.get("inDialog") and f["name"] == first, f'the first field "{first}"')
    on = lambda name: lambda f: f.get("inDialog") and f["name"] == name  # noqa: E731
    key_lands(road, "shift+Tab", on(last), f'the dialog\'s last control "{last}"')
    key_lands(road, "Tab", on(first), f'the dialog\'s first control "{first}"')
    # Backwards all the way round: every step stays inside.
    for _ in range(12):
        key_lands(road, "shift+Tab", lambda f: f.get("inDialog"), "a control of the dialog")
    key_lands(road, "Escape", lambda f: not f.get("inDialog"), "the page once the dialog closed")
    road.s.wait_until("return !document.querySelector('[role=dialog]');")


def open_sample_workspace(road):
    road.s.execute("window.dispatchEvent(new Event('varnex-sample-open'));")
    road.click_text("Check environment")
    road.wait_text("Passed · Sample directory is writable", timeout=30)
    road.click_text("Open sample workspace →")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=30)


def exit_sample_workspace(road):
    road.click_text("Exit sample")
    road.s.wait_until("return !!document.querySelector('nav.sidebar');", timeout=30)


def the_palette_keeps_tab_and_shift_tab_on_its_field(road):
    open_sample_workspace(road)
    field = "Type a file name or command"
    on_field = lambda f: f["name"] == field  # noqa: E731
    key_lands(road, "ctrl+k", on_field, "the palette's field")
    for key in ("shift+Tab", "Tab", "shift+Tab"):
        key_lands(road, key, on_field, "the palette's field")
    press("Escape")
    road.s.wait_until("return !document.querySelector('.palette');")
    exit_sample_workspace(road)


# The rail's tab that is selected, by its text.
RAIL_SELECTED = r"""
const t = document.querySelector('.sim-rail [role="tab"][aria-selected="true"]');
return t ? t.textContent : null;
"""


def the_arrow_keys_walk_the_rails_tabs(road):
    open_sample_workspace(road)
    road.s.execute("""document.querySelector('.sim-rail [role="tab"][aria-selected="true"]').focus();""")
    wait_focus(road, lambda f: f["name"].lower() == "files", 'the rail\'s tab "files"')
    # Round the end and back: the selection and the focus go together.
    for key, tab in (("Right", "changes"), ("Right", "brief"), ("Left", "changes")):
        key_lands(road, key, lambda f, tab=tab: f["name"].lower() == tab, f'the rail\'s tab "{tab}"')
        selected = road.s.execute(RAIL_SELECTED)
        if selected != tab:
            raise AssertionError(f'after {key} the rail shows "{selected}", not "{tab}"')
    exit_sample_workspace(road)


SCREENS = [
    ("Simulations", "Simulations"),
    ("Projects", "Projects"),
    ("Reports", "Reports"),
    ("Agent sessions", "Agent sessions"),
    ("Privacy & settings", "Privacy & settings"),
    ("Simulations", "Simulations"),
    ("Passport", "Engineering Passport"),
    ("Analytics", "Analytics"),
    ("Connections", "Connections"),
    ("Home", "Home"),
]
# Home greets a candidate with nothing on it yet by another title.
HOME = ("Home", "Welcome to Varnex")


def every_sidebar_screen_takes_the_focus_to_its_heading(road):
    for item, heading in SCREENS:
        # By its label: a badge may stand beside it.
        road.click_text(item, css=".nav-item .nav-label")
        expect_heading_focused(road, *(HOME if heading == "Home" else (heading,)), timeout=30)


def the_end_of_onboarding_takes_the_focus_to_home(road):
    key = "varnex-onboarding-ana@example.com"
    road.s.execute("localStorage.removeItem(arguments[0]);", key)
    try:
        road.reload()
        road.wait_text("Welcome to Varnex", timeout=30)
        road.click_text("Skip setup")
        expect_heading_focused(road, *HOME, timeout=30)
    finally:
        road.s.execute("if (!localStorage.getItem(arguments[0])) localStorage.setItem(arguments[0], '{}');", key)


def return_on_a_button_that_goes_leaves_the_focus_on_what_followed(road):
    road.s.execute("window.dispatchEvent(new Event('varnex-sample-open'));")
    return_on(road, "button", "Check environment")
    road.wait_text("Passed · Sample directory is writable", timeout=30)
    wait_focus(road, lambda f: f["where"] != "body", "what the check produced")
    road.click_text("Open sample workspace →")
    road.s.wait_until("return !!document.querySelector('.sim-topbar');", timeout=30)
    return_on(road, "button", "Exit sample")
    road.s.wait_until("return !!document.querySelector('nav.sidebar');", timeout=30)
    expect_heading_focused(road, *HOME)


CHECKS = [
    ("Shift+Tab and Tab pressed on X go round inside a dialog, never to the page behind",
     shift_tab_and_tab_go_round_inside_a_dialog),
    ("Tab and Shift+Tab pressed on X keep the focus on the command palette's field",
     the_palette_keeps_tab_and_shift_tab_on_its_field),
    ("Arrow Right and Arrow Left pressed on X move the selection and the focus along the workspace rail's tabs, round the end",
     the_arrow_keys_walk_the_rails_tabs),
    ("Every sidebar screen, Simulations too, takes the focus to its heading", every_sidebar_screen_takes_the_focus_to_its_heading),
    ("The end of onboarding takes the focus to Home's heading", the_end_of_onboarding_takes_the_focus_to_home),
    ("Return pressed on X on the sample's \"Check environment\" and \"Exit sample\" leaves the focus on what followed, "
     "never on the body", return_on_a_button_that_goes_leaves_the_focus_on_what_followed),
]
