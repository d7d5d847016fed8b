/*
 * Checks what the shell decides before it acts for a page or a launch: which envelopes are read as
 * messages, whether a command name is a shell command, a refused one or a core command, and where
 * a navigation ends. The larger tests loop over tables of cases and print the input that failed.
 * Reading a message comes first, and its name and args are then the input for routing and for
 * fetching text arguments. The deep link and listener tests hold state instead, so the order of
 * calls inside them matters.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/channel/channel_policy.hpp"
#include "shell/deep_links/deep_link_addon.hpp"

namespace {

using nlohmann::json;
using namespace varnex::shell;

// The address of the view, path included. The matching origin in an envelope is the same text
// without the closing slash.
constexpr const char* kOwnPage = "varnex-app://localhost/";

// The braces become a JSON object because every inner pair starts with a string; nlohmann would
// otherwise build an array.
json envelope(const char* frame, const char* origin, json message) {
  return {{"frame", frame}, {"origin", origin}, {"message", std::move(message)}};
}

TEST(PageMessageTest, AcceptsOnlyTheMainFrameOfTheOwnOrigin) {
  const json call = {{"id", 7}, {"name", "auth_session"}, {"args", {{"a", 1}}}};
  struct Case {
    json envelope;
    const char* view;
    const char* refusal;  // nullptr: accepted
  };
  // Three things must hold together: the main frame, the own origin in the envelope, and a view
  // that is itself on the own origin. The row with "sub" and "null" breaks two of them and expects
  // "main frame", so the frame is judged before the origin. An envelope without a frame, or one
  // that is a bare string, also ends as a "main frame" refusal. The message itself needs an id and
  // a name that is text.
  const std::vector<Case> cases = {
      {envelope("main", "varnex-app://localhost", call), kOwnPage, nullptr},
      {envelope("main", "varnex-app://localhost", call), "varnex-app://localhost/settings?x=1", nullptr},
      {envelope("sub", "varnex-app://localhost", call), kOwnPage, "main frame"},
      {envelope("sub", "null", call), kOwnPage, "main frame"},
      {envelope("main", "null", call), kOwnPage, "own origin"},
      {envelope("main", "https://varnex.ai", call), kOwnPage, "own origin"},
      {envelope("main", "varnex-app://localhost", call), "https://example.com/", "own origin"},
      {envelope("main", "varnex-app://localhost", call), "varnex-app://elsewhere/", "own origin"},
      {json{{"origin", "varnex-app://localhost"}, {"message", call}}, kOwnPage, "main frame"},
      {envelope("main", "varnex-app://localhost", {{"id", 7}}), kOwnPage, "expected an object"},
      {envelope("main", "varnex-app://localhost", {{"id", 7}, {"name", 3}}), kOwnPage, "expected an object"},
      {envelope("main", "varnex-app://localhost", {{"name", "x"}}), kOwnPage, "expected an object"},
      {json("text"), kOwnPage, "main frame"},
  };
  for (const auto& c : cases) {
    const auto read = read_page_message(c.envelope, c.view);
    if (c.refusal == nullptr) {
      // The streamed part is evaluated only when the assertion fails, so error() is not touched on
      // a message that was accepted.
      ASSERT_TRUE(read) << c.envelope.dump() << " " << read.error().reason;
      EXPECT_EQ(read->id, 7);
      EXPECT_EQ(read->name, "auth_session");
      EXPECT_EQ(read->args, json({{"a", 1}}));
    } else {
      ASSERT_FALSE(read) << c.envelope.dump();
      // Only a fragment of the reason is compared, while the shared prefix must open every refusal
      // in this table.
      EXPECT_NE(read.error().reason.find(c.refusal), std::string::npos) << read.error().reason;
      EXPECT_TRUE(read.error().reason.starts_with("message refused: "));
    }
  }
}

TEST(PageMessageTest, RefusalKeepsTheIdSoThePageHearsOfIt) {
  // Both frame and origin are wrong here, yet 12 comes back: the id has to be read from the
  // message even when the envelope is turned down.
  const auto read = read_page_message(envelope("sub", "null", {{"id", 12}, {"name", "x"}}), kOwnPage);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().id, 12);
}

TEST(PageMessageTest, MissingArgsReadAsAnEmptyObject) {
  const auto read = read_page_message(envelope("main", "varnex-app://localhost", {{"id", 1}, {"name", "x"}}), kOwnPage);
  ASSERT_TRUE(read);
  // An empty object rather than null, so a later text_argument reports a missing key instead of
  // meeting a value that is no object.
  EXPECT_EQ(read->args, json::object());
}

TEST(CommandRouteTest, SixShellCommandsAllowedEveryOtherRefused) {
  const std::vector<std::pair<const char*, ShellCommand>> allowed = {
      {"plugin:event|listen", ShellCommand::EventListen},
      {"plugin:event|unlisten", ShellCommand::EventUnlisten},
      {"plugin:updater|check", ShellCommand::UpdaterCheck},
      {"plugin:updater|download_and_install", ShellCommand::UpdaterDownloadAndInstall},
      {"plugin:process|restart", ShellCommand::ProcessRestart},
      {"plugin:window|close", ShellCommand::WindowClose},
  };
  for (const auto& [name, command] : allowed) {
    // The route is a variant. The alternative is asserted before std::get, which throws when
    // another one is held.
    const auto route = route_command(name);
    ASSERT_TRUE(std::holds_alternative<ShellCommand>(route)) << name;
    EXPECT_EQ(std::get<ShellCommand>(route), command) << name;
  }
  // Names with the "plugin:" prefix that are not on the list are refused by name. The last one
  // differs from an allowed name by a trailing space only, so the comparison covers the whole
  // name.
  for (const char* name : {"plugin:dialog|open", "plugin:opener|open_url", "plugin:window|set_title",
                           "plugin:event|emit", "plugin:process|exit", "plugin:deep-link|get_current",
                           "plugin:updater|install", "plugin:event|listen "}) {
    const auto route = route_command(name);
    ASSERT_TRUE(std::holds_alternative<RefusedCommand>(route)) << name;
    EXPECT_EQ(std::get<RefusedCommand>(route).message, std::string("Command ") + name + " not allowed");
  }
  // Without the exact lower-case "plugin:" prefix a name goes to the core. That covers a capital P
  // and even the empty name, so routing alone does not tell whether a core command exists.
  for (const char* name : {"auth_session", "read_file", "Plugin:event|listen", ""}) {
    EXPECT_TRUE(std::holds_alternative<CoreCommand>(route_command(name))) << name;
  }
}

TEST(CommandRouteTest, TextArgumentFailuresNameCommandAndKey) {
  const char* cmd = "plugin:event|listen";
  EXPECT_EQ(text_argument(json{{"event", "sync-changed"}}, cmd, "event"), "sync-changed");
  EXPECT_EQ(text_argument(json::object(), cmd, "event").error(),
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event");
  // A key that is present but null is a type error, which is told apart from a missing key.
  EXPECT_EQ(text_argument(json{{"event", nullptr}}, cmd, "event").error(),
            "invalid args `event` for command `plugin:event|listen`: invalid type: null, expected a string");
  // Args that are an array are treated like an object without the key, so they give the missing
  // key text and no exception.
  EXPECT_EQ(text_argument(json::array(), cmd, "event").error(),
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event");
}

// An outside link opens in the browser only for http, https, mailto and tel, and only when the
// user clicked it with button 0 or 1 and without meta or alt. Button 2, a held modifier or another
// scheme such as sms, file or javascript turns the same click into a refusal.
TEST(NavigationTest, StaysOnTheOwnOriginAndOpensLinksTheUserClickedOutside) {
  struct Case {
    NavigationRequest request;
    NavigationVerdict verdict;
  };
  const auto nav = [](const char* uri) { return NavigationRequest{.uri = uri}; };
  const auto click = [](const char* uri, unsigned button = 1, bool new_window = false, bool meta_or_alt = false) {
    return NavigationRequest{.uri = uri, .new_window = new_window, .link_click = true, .user_gesture = true,
                             .mouse_button = button, .meta_or_alt = meta_or_alt};
  };
  // A script's a.click(): a link click without the user's input.
  const auto scripted = [](const char* uri) {
    // Button 0 is not what gets this refused: click() with button 0 on the same address opens the
    // browser. The missing user_gesture makes the difference.
    return NavigationRequest{.uri = uri, .link_click = true, .mouse_button = 0};
  };
  const auto popup = [](const char* uri) { return NavigationRequest{.uri = uri, .new_window = true}; };
  // Scheme and host are compared without regard to case, and the host as a whole, so
  // "localhost.evil.com" does not pass for "localhost". New windows are refused even for the own
  // origin. about:blank and about:srcdoc are allowed as exact addresses, so "about:blank#x" is
  // refused, and a blob: address does not count as the own origin although it contains it.
  const std::vector<Case> cases = {
      {nav("varnex-app://localhost/"), NavigationVerdict::Allow},
      {nav("VARNEX-APP://LOCALHOST/settings"), NavigationVerdict::Allow},
      {click("varnex-app://localhost/other"), NavigationVerdict::Allow},
      {click("varnex-app://localhost/", 1, true), NavigationVerdict::Refuse},
      {nav("https://varnex.ai/"), NavigationVerdict::Refuse},
      {nav("varnex-app://localhost.evil.com/"), NavigationVerdict::Refuse},
      {click("https://varnex.ai/profile"), NavigationVerdict::OpenInBrowser},
      {click("http://example.com/", 1, true), NavigationVerdict::OpenInBrowser},
      {click("https://example.com/", 0), NavigationVerdict::OpenInBrowser},
      {click("https://example.com/", 2), NavigationVerdict::Refuse},
      {click("https://example.com/", 1, true, true), NavigationVerdict::Refuse},
      {click("mailto:someone@example.com"), NavigationVerdict::OpenInBrowser},
      {click("TEL:+15551234"), NavigationVerdict::OpenInBrowser},
      {scripted("https://example.com/"), NavigationVerdict::Refuse},
      {scripted("mailto:someone@example.com"), NavigationVerdict::Refuse},
      {click("javascript:alert(1)"), NavigationVerdict::Refuse},
      {click("sms:+15551234"), NavigationVerdict::Refuse},
      {click("file:///etc/passwd"), NavigationVerdict::Refuse},
      {click("varnex://assignment/x"), NavigationVerdict::Refuse},
      {nav("about:srcdoc"), NavigationVerdict::Allow},
      {nav("about:blank"), NavigationVerdict::Allow},
      {popup("about:blank"), NavigationVerdict::Refuse},
      {popup("varnex-app://localhost/index.html"), NavigationVerdict::Refuse},
      {nav("about:blank#x"), NavigationVerdict::Refuse},
      {nav("data:text/html,<p>x</p>"), NavigationVerdict::Refuse},
      {nav("blob:varnex-app://localhost/1234"), NavigationVerdict::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.request), c.verdict) << c.request.uri;
  }
}

TEST(LaunchTest, AutomationFlagIsNoArgument) {
  const std::vector<std::string> argv = {"varnex", "--automation", "varnex://assignment/x"};
  const auto split = split_launch_arguments(argv);
  EXPECT_TRUE(split.automation);
  // Taking the flag out moves the link from index 2 to index 1. DeepLinkAddon accepts a link only
  // as the sole argument, so a flag left in place would hide it.
  EXPECT_EQ(split.argv, (std::vector<std::string>{"varnex", "varnex://assignment/x"}));
  EXPECT_FALSE(split_launch_arguments(std::vector<std::string>{"varnex", "x"}).automation);
}

TEST(DeepLinkAddonTest, OnlyASecondLaunchWithOneLinkReplacesTheLinksAndIsHeard) {
  DeepLinkAddon links({"varnex", "varnex://assignment/first"});
  ASSERT_TRUE(links.current_links());
  EXPECT_EQ(*links.current_links(), std::vector<std::string>{"varnex://assignment/first"});
  std::vector<std::string> heard;
  // The payload is a view, so the listener copies it into a string that can still be read after
  // the callback returns.
  links.listen([&](std::string_view payload) { heard.emplace_back(payload); });

  using Argv = std::vector<std::string>;
  for (const Argv& argv : {Argv{"varnex"}, Argv{"varnex", "https://example.com/"},
                           Argv{"varnex", "varnex://assignment/a", "more"}, Argv{"varnex", "not a link"}}) {
    links.second_launch(argv);
  }
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(*links.current_links(), std::vector<std::string>{"varnex://assignment/first"});

  links.second_launch({"varnex", "varnex://assignment/second"});
  ASSERT_EQ(heard.size(), 1u);
  // The payload is a JSON array even for a single link, and the new link replaces the first one
  // instead of joining it.
  EXPECT_EQ(json::parse(heard[0]), json::array({"varnex://assignment/second"}));
  EXPECT_EQ(*links.current_links(), std::vector<std::string>{"varnex://assignment/second"});
}

TEST(DeepLinkAddonTest, AStartWithoutALinkHasNone) {
  // The link stands behind another argument, so it is not taken. The result is no value at all,
  // not an empty list.
  DeepLinkAddon links({"varnex", "--verbose", "varnex://assignment/x"});
  EXPECT_FALSE(links.current_links());
}

TEST(EventListenersTest, EventStaysSubscribedUntilItsLastListenerLeaves) {
  EventListeners listeners;
  const auto a = listeners.listen("sync-changed");
  const auto b = listeners.listen("sync-changed");
  const auto c = listeners.listen("auth-changed");
  // Ids differ between listeners of one event and also across events, which lets an unlisten with
  // a mismatched pair be recognised.
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  listeners.unlisten("sync-changed", a);
  EXPECT_TRUE(listeners.has("sync-changed"));
  listeners.unlisten("auth-changed", b);  // another event's id changes nothing
  EXPECT_TRUE(listeners.has("auth-changed"));
  listeners.unlisten("sync-changed", b);
  EXPECT_FALSE(listeners.has("sync-changed"));
  // The listener c never left, so only clear can end "auth-changed".
  listeners.clear();
  EXPECT_FALSE(listeners.has("auth-changed"));
}

}  // namespace

namespace {

// A deep tree is refused before anything of it is copied: the copy of
// 10,000 nested arrays would overflow the stack. Built by the parser, which
// does not recurse.
TEST(PageMessageTest, ArgumentsNestedTooDeepAreRefusedWithTheirId) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string text = R"({"frame":"main","origin":"varnex-app://localhost","message":{"id":5,"name":"read_file","args":{"path":)" +
                           deep + "}}}";
  const auto parsed = json::parse(text);
  const auto read = read_page_message(parsed, kOwnPage);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().id, 5);
  // The id and the command name are both still reported, but the text lacks the "message refused:
  // " prefix of the envelope refusals.
  EXPECT_EQ(read.error().reason,
            "invalid args for command `read_file`: arrays and objects nested deeper than 128 levels");

  // 100 arrays inside the envelope, message and args objects make 103 levels at most, which stays
  // under the limit of 128.
  const std::string shallow = std::string(100, '[') + std::string(100, ']');
  const auto fine = json::parse(R"({"frame":"main","origin":"varnex-app://localhost","message":{"id":6,"name":"x","args":{"a":)" +
                                shallow + "}}}");
  EXPECT_TRUE(read_page_message(fine, kOwnPage));
}

}  // namespace
