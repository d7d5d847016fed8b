/*
 * Checks how a command name and a payload become one reply. The fixture registers small commands,
 * many of which echo their arguments, and a blocking helper turns the reply callback into a return
 * value. A table of cases compares exact reply text for name lookup, argument reading and result
 * writing, while separate tests cover logging, threads, declined requests, many calls at once, and
 * the reply slot and command table on their own. The rows share one error log and one pool of four
 * workers, so the count of bodies run is atomic and the pool is drained before the fixture's
 * members are destroyed.
 */
#include "main/dispatch.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command/command_row.hpp"
#include "command/recording_app_handle.hpp"
#include "diagnostics/recent_errors.hpp"
#include "records/argument_records.hpp"

namespace varnex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

// Keys come out in the order they are assigned here, because ordered_json keeps insertion order.
// Plain json would sort them to content, path, rev, and the exact-text comparison in the
// write_file case would fail.
ordered_json write_request_json(const WriteRequest& r) {
  ordered_json out;
  out["path"] = r.path;
  out["content"] = r.content;
  out["rev"] = r.rev;
  return out;
}

// The mechanism under test, over a table of its own: bodies echo what they
// were given so each case shows exactly what was read.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    using namespace args;
    table.add(sync_command("read_file", with_args(text("path")), [](std::string path) { return json{{"path", path}}; }));
    table.add(sync_command("auth_session", with_args(), [] { return json{{"signed_in", false}}; }));
    // The handle is passed to the body by reference beside the decoded arguments. A missing
    // project is written as "-", so the opened URL alone shows whether projectId reached the body.
    table.add(sync_command(
        "projects_open_web", with_args(args::app(), text("target"), optional_text("projectId")),
        [](AppHandle& opener, std::string target, std::optional<std::string> project) -> Result<void> {
          auto opened = opener.open_url("https://varnex.test/" + target + "/" + project.value_or("-"));
          // The opener's own message is appended, so a test can follow it from the handle through
          // to the reply.
          if (!opened) return fail(AppError::execution("could not open Varnex on the web: " + opened.error()));
          // A successful Result<void> has no value to write and reaches the caller as the JSON
          // text null.
          return {};
        }));
    table.add(async_command("eng_save_draft",
                            with_args(text("attemptId"), text("field"), text("body"), count("baseRevision")),
                            [this](std::string id, std::string field, std::string body, std::uint64_t base) {
                              // Reached only once all four arguments have been read, so the
                              // counter tells a call that failed its arguments from one whose body
                              // ran.
                              ++bodies_run;
                              return ordered_json{{"id", id}, {"field", field}, {"body", body}, {"base", base}};
                            }));
    // The answers arrive as a std::map, so the echoed object is in key order whatever order the
    // payload used.
    table.add(async_command("eng_submit", with_args(text("attemptId"), text("uploadId"), text_object("answers")),
                            [](std::string, std::string, std::map<std::string, std::string> answers) {
                              return json(answers);
                            }));
    // The handoff is taken as unexamined JSON, so null, a list or an object reaches the body as it
    // was sent. The ordered reply keeps handoff ahead of disclosed, which sorted keys would
    // reverse.
    table.add(async_command("submit", with_args(json_value("handoff"), flag("externalAiDisclosed")),
                            [](json handoff, bool disclosed) {
                              return ordered_json{{"handoff", handoff}, {"disclosed", disclosed}};
                            }));
    table.add(async_command("sync_state", with_args(optional_text("notes"), optional_json_value("workspaceSnapshot")),
                            [](std::optional<std::string> notes, std::optional<json> snapshot) {
                              return ordered_json{{"notes", notes ? json(*notes) : json("<none>")},
                                                  {"snapshot", snapshot ? *snapshot : json("<none>")}};
                            }));
    // Folds the three states of an optional flag into one suffix: with action "start", true gives
    // "start+", false gives "start-" and an absent flag gives "start?".
    table.add(async_command("eng_authored_action",
                            with_args(text("attemptId"), text("action"), optional_flag("continueWithoutCheck")),
                            [](std::string, std::string action, std::optional<bool> go_on) {
                              return action + (go_on ? (*go_on ? "+" : "-") : "?");
                            }));
    table.add(async_command("collect_git",
                            with_args(text("linkId"), text_list("selected"), text_list("attributePaths")),
                            [](std::string, std::vector<std::string> selected, std::vector<std::string> attrs) {
                              return ordered_json{{"selected", selected}, {"attrs", attrs}};
                            }));
    // The record type comes with its own writer as the last argument. Raising rev, for example
    // from 2 to 3, proves that the reply is written from the body's result and is not an echo of
    // the payload.
    table.add(sync_command("write_file", with_args(record<WriteRequest>("req")),
                           [](WriteRequest req) -> Result<WriteRequest> {
                             req.rev += 1;
                             return req;
                           },
                           write_request_json));
    // Replies with the number of decoded records. The matching case sends one record as an object
    // and one as a positional list, so a reply of 2 shows that both spellings were accepted.
    table.add(async_command("sim_files_seal",
                            with_args(text("attemptId"), record_list<FrozenFile>("reviewed")),
                            [](std::string, std::vector<FrozenFile> reviewed) { return reviewed.size(); }));
    table.add(async_command("collect_read", with_args(text("linkId"), text("path")),
                            [](std::string, std::string path) -> Result<RawBytes> {
                              // The length is given by hand because the literal starts with a zero
                              // byte; built from the pointer alone, the string would be empty.
                              // With path "p" the result is three bytes: 00, FF and the letter p.
                              return RawBytes{std::string("\x00\xff", 2) + path};
                            }));
    table.add(sync_command("settings_clear_collections", with_args(), []() -> Result<std::uint64_t> { return 3u; }));
    // One strategy yields an error that carries revision numbers and any other yields a plain
    // execution error, so both shapes of error object can be compared.
    table.add(sync_command("resolve_sync_conflict", with_args(args::app(), text("strategy")),
                           [](AppHandle&, std::string strategy) -> Result<json> {
                             if (strategy == "keep_local") return fail(AppError::revision_conflict(4, 7));
                             return fail(AppError::execution("unknown conflict strategy: " + strategy));
                           }));
    table.add(sync_command("workspace_fingerprint", with_args(), []() -> Result<std::string> {
      // The byte FF cannot occur in UTF-8. The body succeeds, and the call fails only when its
      // result is written as JSON, with the bad byte reported at index 2.
      return std::string("ab\xff");
    }));
    // The return type is spelled out because a lambda with no return statement would otherwise be
    // deduced as returning void.
    table.add(sync_command("diagnostics", with_args(), []() -> Result<json> {
      throw std::runtime_error("corrupt state");
    }));
  }

  // Members are destroyed in reverse order, so bodies_run, the dispatcher, the table and the
  // handle go before the pool. A task still running then would use destroyed objects, so the pool
  // must be idle first.
  ~Dispatch() override { workers.wait_idle(); }

  // Gives sync and async rows the same blocking call: the reply callback fills a promise and this
  // thread waits on its future. A late or lost reply becomes a test failure after ten seconds
  // instead of a hang.
  CommandReply call_raw(std::string name, CommandPayload payload) {
    std::promise<CommandReply> promise;
    auto answered = promise.get_future();
    dispatcher.dispatch(CommandRequest(std::move(name), std::move(payload), handle,
                                       [&promise](CommandReply r) { promise.set_value(std::move(r)); }));
    if (answered.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return CommandReply::failure("\"<no reply>\"");
    }
    return answered.get();
  }

  // The text must be valid JSON, since json::parse throws otherwise. Bad shapes, such as a list
  // where an object is expected, are fine and are part of what the cases test.
  CommandReply call(std::string name, std::string_view payload_json) {
    return call_raw(std::move(name), CommandPayload(json::parse(payload_json)));
  }

  // Members are initialised in declaration order, so each one must stay below those it is built
  // from: the clock before the log, the log before the pool, and the table, pool and log before
  // the dispatcher.
  SystemClock clock;
  RecentErrorLog recent_errors{clock};
  // AsyncArgumentFailureArrivesAfterDispatchReturns blocks exactly four workers, so its latch
  // count and its loop must change together with this number.
  runtime::TaskPool workers{"worker", 4, recent_errors};
  RecordingAppHandle handle;
  CommandTable table;
  Dispatcher dispatcher{table, workers, recent_errors};
  // Atomic because bodies on several workers may raise it at the same moment.
  std::atomic<int> bodies_run{0};
};

// One request with its expected reply. The label also becomes the test's name, and the body is a
// bare pointer, so a body holding a zero byte needs its length supplied by the comparing code.
struct Case {
  const char* what;
  const char* command;
  const char* payload;
  ReplyKind kind;
  const char* body;
};

// Bodies are compared as whole strings, so key order, spacing and escapes all count. Error cases
// expect a JSON string, hence the inner quotes. Apart from the name-lookup group, each command
// must be one that the fixture registers. Labels must stay distinct after punctuation is replaced:
// "count 1.5" becomes count_1_5, so a second label "count 1-5" would clash with it.
const Case kCases[] = {
    // Names match exactly and are echoed as sent.
    {"capital letter", "Read_file", R"({"path":"a"})", ReplyKind::Failure, R"("Command Read_file not found")"},
    {"trailing blank", "read_file ", R"({"path":"a"})", ReplyKind::Failure, R"("Command read_file  not found")"},
    {"prefix", "read_fil", R"({"path":"a"})", ReplyKind::Failure, R"("Command read_fil not found")"},
    {"empty name", "", "{}", ReplyKind::Failure, R"("Command  not found")"},

    // Text.
    {"text present, extra keys ignored", "read_file", R"({"path":"src/a.ts","other":1})", ReplyKind::Json,
     R"({"path":"src/a.ts"})"},
    {"text missing", "read_file", "{}", ReplyKind::Failure,
     R"("invalid args `path` for command `read_file`: command read_file missing required key path")"},
    {"text null", "read_file", R"({"path":null})", ReplyKind::Failure,
     R"("invalid args `path` for command `read_file`: invalid type: null, expected a string")"},
    {"text number", "read_file", R"({"path":5})", ReplyKind::Failure,
     R"("invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string")"},
    {"payload not an object has no keys", "read_file", R"(["path"])", ReplyKind::Failure,
     R"("invalid args `path` for command `read_file`: command read_file missing required key path")"},

    // A command without arguments takes whatever it is sent.
    {"no arguments, keys of its own", "auth_session", R"({"path":1,"x":[null]})", ReplyKind::Json,
     R"({"signed_in":false})"},
    {"no arguments, not an object", "auth_session", R"("hello")", ReplyKind::Json, R"({"signed_in":false})"},

    // Counts.
    {"count -1", "eng_save_draft", R"({"attemptId":"a","field":"risks","body":"b","baseRevision":-1})",
     ReplyKind::Failure,
     R"("invalid args `baseRevision` for command `eng_save_draft`: invalid value: integer `-1`, expected u64")"},
    {"count 1.5", "eng_save_draft", R"({"attemptId":"a","field":"risks","body":"b","baseRevision":1.5})",
     ReplyKind::Failure,
     R"("invalid args `baseRevision` for command `eng_save_draft`: invalid type: floating point `1.5`, expected u64")"},
    {"count 2.0 is a fraction", "eng_save_draft", R"({"attemptId":"a","field":"risks","body":"b","baseRevision":2.0})",
     ReplyKind::Failure,
     R"("invalid args `baseRevision` for command `eng_save_draft`: invalid type: floating point `2.0`, expected u64")"},
    {"count as text", "eng_save_draft", R"({"attemptId":"a","field":"risks","body":"b","baseRevision":"3"})",
     ReplyKind::Failure,
     R"("invalid args `baseRevision` for command `eng_save_draft`: invalid type: string \"3\", expected u64")"},
    {"count at the top of u64", "eng_save_draft",
     R"({"attemptId":"a","field":"risks","body":"b","baseRevision":18446744073709551615})", ReplyKind::Json,
     R"({"id":"a","field":"risks","body":"b","base":18446744073709551615})"},
    {"count zero", "eng_save_draft", R"({"attemptId":"a","field":"risks","body":"b","baseRevision":0})",
     ReplyKind::Json, R"({"id":"a","field":"risks","body":"b","base":0})"},

    // Readers run in order and the first failure is the answer.
    {"first argument reported first", "eng_save_draft", R"({"baseRevision":-1})", ReplyKind::Failure,
     R"("invalid args `attemptId` for command `eng_save_draft`: command eng_save_draft missing required key attemptId")"},
    {"later arguments not read after a failure", "eng_save_draft",
     R"({"attemptId":"a","field":7,"baseRevision":-1})", ReplyKind::Failure,
     R"("invalid args `field` for command `eng_save_draft`: invalid type: integer `7`, expected a string")"},

    // Object of texts.
    {"object of texts", "eng_submit", R"({"attemptId":"a","uploadId":"u","answers":{"risks":"none","testing":""}})",
     ReplyKind::Json, R"({"risks":"none","testing":""})"},
    {"object with a number", "eng_submit", R"({"attemptId":"a","uploadId":"u","answers":{"risks":5}})",
     ReplyKind::Failure,
     R"("invalid args `answers` for command `eng_submit`: invalid type: integer `5`, expected a string")"},
    {"object of texts given a list", "eng_submit", R"({"attemptId":"a","uploadId":"u","answers":["x"]})",
     ReplyKind::Failure, R"("invalid args `answers` for command `eng_submit`: invalid type: sequence, expected a map")"},

    // JSON value and flag.
    {"JSON value null is a value", "submit", R"({"handoff":null,"externalAiDisclosed":true})", ReplyKind::Json,
     R"({"handoff":null,"disclosed":true})"},
    {"JSON value of any type", "submit", R"({"handoff":[1,{"a":2}],"externalAiDisclosed":false})", ReplyKind::Json,
     R"({"handoff":[1,{"a":2}],"disclosed":false})"},
    {"JSON value missing", "submit", R"({"externalAiDisclosed":false})", ReplyKind::Failure,
     R"("invalid args `handoff` for command `submit`: command submit missing required key handoff")"},
    {"flag as text", "submit", R"({"handoff":{},"externalAiDisclosed":"yes"})", ReplyKind::Failure,
     R"("invalid args `externalAiDisclosed` for command `submit`: invalid type: string \"yes\", expected a boolean")"},
    {"flag null", "submit", R"({"handoff":{},"externalAiDisclosed":null})", ReplyKind::Failure,
     R"("invalid args `externalAiDisclosed` for command `submit`: invalid type: null, expected a boolean")"},

    // Optional kinds.
    {"optionals absent", "sync_state", "{}", ReplyKind::Json, R"({"notes":"<none>","snapshot":"<none>"})"},
    {"optionals null", "sync_state", R"({"notes":null,"workspaceSnapshot":null})", ReplyKind::Json,
     R"({"notes":"<none>","snapshot":"<none>"})"},
    {"optionals present", "sync_state", R"({"notes":"n","workspaceSnapshot":{"k":[]}})", ReplyKind::Json,
     R"({"notes":"n","snapshot":{"k":[]}})"},
    {"optional text ill-typed", "sync_state", R"({"notes":false})", ReplyKind::Failure,
     R"("invalid args `notes` for command `sync_state`: invalid type: boolean `false`, expected a string")"},
    {"optional flag absent", "eng_authored_action", R"({"attemptId":"a","action":"start"})", ReplyKind::Json,
     R"("start?")"},
    {"optional flag false", "eng_authored_action", R"({"attemptId":"a","action":"start","continueWithoutCheck":false})",
     ReplyKind::Json, R"("start-")"},
    {"optional flag ill-typed", "eng_authored_action",
     R"({"attemptId":"a","action":"start","continueWithoutCheck":1})", ReplyKind::Failure,
     R"("invalid args `continueWithoutCheck` for command `eng_authored_action`: invalid type: integer `1`, expected a boolean")"},

    // Lists of texts.
    {"lists of texts", "collect_git", R"({"linkId":"l","selected":["a","b"],"attributePaths":[]})", ReplyKind::Json,
     R"({"selected":["a","b"],"attrs":[]})"},
    {"list with a number", "collect_git", R"({"linkId":"l","selected":["a",1],"attributePaths":[]})",
     ReplyKind::Failure,
     R"("invalid args `selected` for command `collect_git`: invalid type: integer `1`, expected a string")"},
    {"list given an object", "collect_git", R"({"linkId":"l","selected":{},"attributePaths":[]})", ReplyKind::Failure,
     R"("invalid args `selected` for command `collect_git`: invalid type: map, expected a sequence")"},

    // Records.
    {"record", "write_file", R"({"req":{"path":"a.md","content":"x","rev":2}})", ReplyKind::Json,
     R"({"path":"a.md","content":"x","rev":3})"},
    {"record lacking a field", "write_file", R"({"req":{"path":"a.md","content":"x"}})", ReplyKind::Failure,
     R"("invalid args `req` for command `write_file`: missing field `rev`")"},
    {"record null", "write_file", R"({"req":null})", ReplyKind::Failure,
     R"("invalid args `req` for command `write_file`: invalid type: null, expected struct WriteRequest")"},
    {"list of records", "sim_files_seal",
     R"({"attemptId":"a","reviewed":[{"path":"a","bytes":1,"sha256":"x"},["b",2,"y"]]})",
     ReplyKind::Json, "2"},
    {"list of records with a bad one", "sim_files_seal", R"({"attemptId":"a","reviewed":[{"path":"a","sha256":"x"}]})",
     ReplyKind::Failure, R"("invalid args `reviewed` for command `sim_files_seal`: missing field `bytes`")"},

    // Result forms.
    {"raw bytes", "collect_read", R"({"linkId":"l","path":"p"})", ReplyKind::Bytes, "\x00\xffp"},
    {"bare number", "settings_clear_collections", "{}", ReplyKind::Json, "3"},
    {"text that is not UTF-8 cannot be written", "workspace_fingerprint", "{}", ReplyKind::Failure,
     R"("invalid UTF-8 byte at index 2: 0xFF")"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the same namespace as
// Case. Without it a parameter is printed as its raw bytes, which here are mostly pointer values.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Joins the fixture with the case parameter. GoogleTest builds a new object for each case, so no
// case sees another's log entries or counter.
class DispatchCases : public Dispatch, public ::testing::WithParamInterface<Case> {};

TEST_P(DispatchCases, Reply) {
  const Case& c = GetParam();
  CommandReply reply = call(c.command, c.payload);
  // Takes exactly three bytes for a raw reply, because reading up to the first zero byte would
  // give an empty string. A new raw case of another length needs this number changed too.
  std::string expected = c.kind == ReplyKind::Bytes ? std::string(c.body, 3) : std::string(c.body);
  // The actual body is printed when the kind is wrong, so an unexpected failure shows its reason
  // at once.
  EXPECT_EQ(reply.kind, c.kind) << c.what << ": " << reply.body;
  EXPECT_EQ(reply.body, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, DispatchCases, ::testing::ValuesIn(kCases), [](const auto& p) {
  std::string name;
  // GoogleTest parameter names may not hold blanks or most punctuation. The cast matters because
  // isalnum is undefined for negative values, which a plain char can have.
  for (char ch : std::string(p.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST_F(Dispatch, BytesPayloadFailsOnlyCommandsThatReadKeys) {
  // Handed to call_raw by value, so the same payload can serve all four calls.
  CommandPayload bytes = RawBytes{"\x01\x02"};
  EXPECT_EQ(call_raw("read_file", bytes).body,
            R"("invalid args `path` for command `read_file`: command read_file expected a value for key path )"
            R"(but the IPC call used a bytes payload")");
  // A command with no arguments has nothing to look up, so the kind of payload makes no difference
  // to it.
  EXPECT_EQ(call_raw("auth_session", bytes), CommandReply::json(R"({"signed_in":false})"));
  // The handle comes first and is never read from the payload; the first key is.
  EXPECT_EQ(call_raw("projects_open_web", bytes).body,
            R"("invalid args `target` for command `projects_open_web`: command projects_open_web expected a value )"
            R"(for key target but the IPC call used a bytes payload")");
  // An optional key cannot be looked up in bytes either.
  EXPECT_EQ(call_raw("sync_state", bytes).body,
            R"("invalid args `notes` for command `sync_state`: command sync_state expected a value for key notes )"
            R"(but the IPC call used a bytes payload")");
}

// The payload's own "app" key is ignored like any other extra key; the URLs recorded by the
// fixture's handle show which opener was used.
TEST_F(Dispatch, TheHandleNeverComesFromThePayload) {
  EXPECT_EQ(call("projects_open_web", R"({"app":"forged","target":"profile"})"), CommandReply::json("null"));
  EXPECT_EQ(call("projects_open_web", R"({"target":"profile","projectId":null})"), CommandReply::json("null"));
  EXPECT_EQ(call("projects_open_web", R"({"target":"project","projectId":"p1"})"), CommandReply::json("null"));
  // These rows are sync, so the URLs are recorded in call order. The first two match because an
  // absent projectId and a null one both end as "-".
  EXPECT_EQ(handle.opened(), (std::vector<std::string>{"https://varnex.test/profile/-", "https://varnex.test/profile/-",
                                                     "https://varnex.test/project/p1"}));
}

// A failing body answers with a JSON object, while a failing argument answers with a plain JSON
// string. Only the former is expected to add a log entry.
TEST_F(Dispatch, BodyFailuresAreErrorReplyObjectsAndAreLogged) {
  auto conflict = call("resolve_sync_conflict", R"({"strategy":"keep_local"})");
  ASSERT_EQ(conflict.kind, ReplyKind::Failure);
  // The arguments 4 and 7 end as expected_rev and actual_rev. Comparing the whole text also fixes
  // the order of the fields.
  EXPECT_EQ(conflict.body,
            R"({"code":"revision_conflict","ref":"VARNEX-E1006","message":"revision conflict: expected rev 4, )"
            R"(server rev 7","expected_rev":4,"actual_rev":7})");
  EXPECT_EQ(recent_errors.snapshot().back().code, "revision_conflict");

  auto other = json::parse(call("resolve_sync_conflict", R"({"strategy":"merge"})").body);
  EXPECT_EQ(other["code"], "execution_error");
  // The revision fields must be left out altogether for other errors; a null value would still
  // count as contained and fail here.
  EXPECT_FALSE(other.contains("expected_rev"));
  EXPECT_FALSE(other.contains("actual_rev"));

  // An opener failure surfaces through the body's own error.
  handle.fail_next_open("no handler for https");
  auto opened = json::parse(call("projects_open_web", R"({"target":"profile"})").body);
  // The message is built in three layers: the error kind's prefix, the body's own sentence, then
  // the text given to fail_next_open.
  EXPECT_EQ(opened["message"], "execution error: could not open Varnex on the web: no handler for https");
}

// Makes one sync and one async call with bad arguments, so both paths are covered. The call helper
// waits for each reply before the log is counted again.
TEST_F(Dispatch, ArgumentFailuresAreNotLogged) {
  auto before = recent_errors.snapshot();
  call("read_file", "{}");
  call("eng_save_draft", R"({"attemptId":"a","field":"f","body":"b","baseRevision":-1})");
  EXPECT_EQ(recent_errors.snapshot().size(), before.size());
}

// The candidate is told in one fixed sentence, never the command's internal
// name or the exception's text; those go to the recent-error log.
TEST_F(Dispatch, ABodyThatThrowsStillAnswersWithAnErrorReply) {
  auto reply = call("diagnostics", "{}");
  ASSERT_EQ(reply.kind, ReplyKind::Failure);
  auto body = json::parse(reply.body);
  EXPECT_EQ(body["code"], "execution_error");
  EXPECT_EQ(body["message"],
            "execution error: this step stopped on a fault in Varnex; try again, and if it happens again, tell us "
            "through Report a bug");
  // Must stop the test when the log is empty, because calling back on an empty sequence is
  // undefined.
  ASSERT_FALSE(recent_errors.snapshot().empty());
  // The log entry is the reply's sentence followed by the command name and the exception's text in
  // brackets, which the reply itself leaves out.
  EXPECT_EQ(recent_errors.snapshot().back().message,
            "execution error: this step stopped on a fault in Varnex; try again, and if it happens again, tell us "
            "through Report a bug (diagnostics stopped unexpectedly: corrupt state)");
}

TEST_F(Dispatch, SyncRowsRunOnTheCallingThreadAsyncRowsOnAWorker) {
  std::thread::id sync_thread, async_thread;
  // Rows added after the dispatcher was built are still found, so registration need not be
  // finished first. Writing the thread ids without a lock is sound because each is read only after
  // its call has returned the reply.
  table.add(sync_command("session_status", with_args(), [&] { sync_thread = std::this_thread::get_id(); }));
  table.add(async_command("run_tests", with_args(), [&] { async_thread = std::this_thread::get_id(); }));
  EXPECT_EQ(call("session_status", "{}"), CommandReply::json("null"));
  EXPECT_EQ(call("run_tests", "{}"), CommandReply::json("null"));
  EXPECT_EQ(sync_thread, std::this_thread::get_id());
  EXPECT_NE(async_thread, std::this_thread::get_id());
  // A default id belongs to no thread and would also pass the check above, so this one proves that
  // the async body really ran.
  EXPECT_NE(async_thread, std::thread::id());
}

TEST_F(Dispatch, AsyncArgumentFailureArrivesAfterDispatchReturns) {
  // Hold every worker so the task cannot start before dispatch returns. The
  // workers own the latches with the test: a worker may still be waking from
  // `release` after the test has ended.
  auto release = std::make_shared<std::latch>(1);
  auto held = std::make_shared<std::latch>(4);
  for (int i = 0; i < 4; ++i) {
    // Posted straight to the pool, not through the dispatcher. Each task blocks its worker, so no
    // worker can take two of them and four tasks occupy all four.
    workers.post([release, held] {
      held->count_down();
      release->wait();
    });
  }
  // Without this wait a worker might still be free when the request is dispatched, and the timeout
  // check below could fail by chance.
  held->wait();

  std::promise<CommandReply> promise;
  auto answered = promise.get_future();
  CommandRequest request("eng_save_draft", json::object(), handle,
                         [&](CommandReply r) { promise.set_value(std::move(r)); });
  // True means that the name was found and the request taken over, not that its arguments are
  // good; they are read later, inside the task.
  EXPECT_TRUE(dispatcher.try_dispatch(request));
  // The bad arguments are already there, so a reply within these 50 ms would mean they had been
  // read on the calling thread.
  EXPECT_EQ(answered.wait_for(50ms), std::future_status::timeout);
  release->count_down();
  ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answered.get().body,
            R"("invalid args `attemptId` for command `eng_save_draft`: command eng_save_draft missing required key )"
            R"(attemptId")");
  // The failed argument must end the task before the body is called.
  EXPECT_EQ(bodies_run.load(), 0);
}

// A declined request keeps its reply slot, so the caller can try elsewhere or answer it. The name
// differs from a registered one only in its capital letter.
TEST_F(Dispatch, UnknownNameIsDeclinedUntouched) {
  int answers = 0;
  CommandRequest request("Read_file", json{{"path", "a"}}, handle, [&](CommandReply) { ++answers; });
  EXPECT_FALSE(dispatcher.try_dispatch(request));
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(request.reply.pending());
  // Answering here also spends the slot, so its destructor adds no second reply when the request
  // goes out of scope.
  std::move(request.reply).answer(command_not_found(request.name));
  EXPECT_EQ(answers, 1);
}

TEST_F(Dispatch, ManyConcurrentAsyncCallsAreEachAnsweredOnceWithTheirOwnReply) {
  constexpr int kCalls = 2000;
  // Sized once at construction, since atomics can be neither copied nor moved and the vector could
  // not grow later.
  std::vector<std::atomic<int>> answers(kCalls);
  std::vector<std::string> bodies(kCalls);
  std::atomic<int> outstanding{kCalls};
  std::promise<void> all_done;
  for (int i = 0; i < kCalls; ++i) {
    // Every fifth call fails its arguments inside the task.
    json payload = {{"attemptId", std::to_string(i)}, {"field", "risks"}, {"body", "b"},
                    {"baseRevision", i % 5 == 0 ? json(-1) : json(i)}};
    // The index is captured by value because the loop variable changes while earlier tasks are
    // still running; the rest are locals that outlive the tasks.
    dispatcher.dispatch(CommandRequest("eng_save_draft", payload, handle, [&, i](CommandReply r) {
      // Each callback writes only its own element, so no lock is needed. The write comes before
      // the countdown, so the test thread sees every body once all_done is set.
      bodies[i] = r.body;
      // Only a call's first answer lowers the countdown. A duplicate therefore cannot finish the
      // wait early or set the promise twice; it shows up as a count of 2 in the check below.
      if (++answers[i] == 1 && --outstanding == 0) all_done.set_value();
    }));
  }
  ASSERT_EQ(all_done.get_future().wait_for(30s), std::future_status::ready);
  // The promise is set from inside a callback, so workers may still be finishing. Waiting lets any
  // late second answer be counted before the results are read.
  workers.wait_idle();
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(answers[i].load(), 1) << i;
    if (i % 5 == 0) {
      EXPECT_TRUE(bodies[i].starts_with(R"("invalid args `baseRevision`)")) << bodies[i];
    } else {
      // The id was made from the index, so a reply delivered to the wrong caller would show a
      // different number.
      EXPECT_EQ(json::parse(bodies[i])["id"], std::to_string(i));
    }
  }
  // Indexes 0, 5 and so on up to 1995 fail their arguments, which is 400 of the 2000 calls and
  // leaves 1600 bodies run.
  EXPECT_EQ(bodies_run.load(), kCalls - kCalls / 5);
}

// The first answer wins and later ones are dropped, whether they come through the slot that
// answered or the one it was moved from. The inner scope runs both destructors before the check,
// so a spent slot that answered again on destruction would be caught.
TEST(ReplySlot, AnswersExactlyOnce) {
  std::vector<CommandReply> got;
  {
    ReplySlot slot("x", [&](CommandReply r) { got.push_back(std::move(r)); });
    ReplySlot moved = std::move(slot);
    EXPECT_FALSE(slot.pending());  // NOLINT(bugprone-use-after-move): a moved-from slot is spent
    std::move(moved).answer(CommandReply::json("1"));
    std::move(moved).answer(CommandReply::json("2"));  // NOLINT(bugprone-use-after-move)
    std::move(slot).answer(CommandReply::json("3"));   // NOLINT(bugprone-use-after-move)
  }
  EXPECT_EQ(got, std::vector<CommandReply>{CommandReply::json("1")});
}

TEST(ReplySlot, ASlotDroppedUnansweredStillAnswers) {
  std::vector<CommandReply> got;
  {
    // The command name travels with the callback when a slot is moved. At the closing brace, the
    // slot now held by other answers as sync_now, and the emptied one stays silent, which leaves
    // two replies in that order.
    ReplySlot slot("sync_now", [&](CommandReply r) { got.push_back(std::move(r)); });
    ReplySlot other("other", [&](CommandReply r) { got.push_back(std::move(r)); });
    other = std::move(slot);  // the slot it replaces answers first
  }
  EXPECT_EQ(got, (std::vector<CommandReply>{CommandReply::failure(R"("command other ended without a reply")"),
                                            CommandReply::failure(R"("command sync_now ended without a reply")")}));
}

TEST(CommandTable, DescribesRowsSortedWithTheirPayloadKeysInOrder) {
  // Rows are added in an order that is not alphabetical, so the sorted description cannot come
  // from insertion order. The bodies are never called here.
  CommandTable table;
  using namespace args;
  table.add(sync_command("projects_open_web", with_args(args::app(), text("target"), optional_text("projectId")),
                         [](AppHandle&, std::string, std::optional<std::string>) {}));
  table.add(async_command("eng_save_draft",
                          with_args(text("attemptId"), text("field"), text("body"), count("baseRevision")),
                          [](std::string, std::string, std::string, std::uint64_t) {}));
  table.add(sync_command("assignment_link_take", with_args(), [] { return std::optional<std::string>(); }));
  // A name may be registered once, even if the mode and arguments differ. The description below
  // still lists the async row with its four keys, so the rejected row replaced nothing.
  EXPECT_THROW(table.add(sync_command("eng_save_draft", with_args(), [] {})), std::logic_error);
  // The handle shows only as the app flag and is not listed among the args, because callers do not
  // send it.
  EXPECT_EQ(describe_commands(table).dump(),
            R"([{"name":"assignment_link_take","mode":"sync","app":false,"args":[]},)"
            R"({"name":"eng_save_draft","mode":"async","app":false,"args":["attemptId","field","body","baseRevision"]},)"
            R"({"name":"projects_open_web","mode":"sync","app":true,"args":["target","projectId"]}])");
}

TEST_F(Dispatch, OptionalResultsAreNullOrTheWrittenValue) {
  std::optional<std::string> slot = "0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10";
  // The exchange hands out the value and leaves the slot empty, so the first call returns the text
  // and the second returns null. The order of the two calls below therefore matters.
  table.add(sync_command("assignment_link_take", with_args(), [&] { return std::exchange(slot, std::nullopt); }));
  EXPECT_EQ(call("assignment_link_take", "{}"), CommandReply::json(R"("0b5e1c1e-3a55-4d1a-9c2b-6f3f7f1e2a10")"));
  EXPECT_EQ(call("assignment_link_take", "{}"), CommandReply::json("null"));
}

}  // namespace
}  // namespace varnex
