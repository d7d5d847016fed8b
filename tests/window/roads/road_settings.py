"""Settings: the account, the folders and what the client runs against."""

ROUTES = []


def settings_show_the_account_and_the_server(road):
    road.click_text("Privacy & settings", css="nav .nav-item")
    road.wait_text("Privacy & settings")
    road.wait_text("Signed in as ana@example.com")
    road.wait_text("No folders connected. Connect one from Projects.")
    # The page's About lines come from the core: the fake's address, the data folder of this run.
    road.wait_text(road.fake_url)
    road.wait_text(road.data_home)
    road.screenshot("road-settings")


CHECKS = [("Settings show the signed-in account, no folders and the server in use",
           settings_show_the_account_and_the_server)]
