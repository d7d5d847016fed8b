// Each task command's request as the platform receives it, and the result it
// makes of the answer, over real HTTP against the loopback platform.
#include <chrono>
#include <functional>
#include <optional>
#include <regex>

#include "standard_fixture.hpp"

namespace varnex::task::standard::testing {
namespace {

using fake::Reply;
using Json = nlohmann::json;

// The result as the page receives it: the record's compact JSON, null for none.
template <class T>
Result<std::string> written(Result<T> result) {
  // A failure passes through with its error untouched, so a command that returns a record, a list
  // or a plain string fits the single runner signature the tables use, and error cases can still
  // compare the original message.
  if (!result) return fail(result.error());
  return json::to_json_text(*result);
}
// Overload resolution prefers this more specialised form when the command's value is optional. The
// second star below is needed because the first one unwraps the Result and the second the
// optional, and an empty optional is a success here, not an error.
template <class T>
Result<std::string> written(Result<std::optional<T>> result) {
  if (!result) return fail(result.error());
  return *result ? json::to_json_text(**result) : std::string("null");
}

// One row of the command table: the route and answer to script on the server, the command to run,
// and what to expect of the request and the result. The rows are brace-initialised by position, so
// a new or moved field has to be matched in each row.
struct Call {
  std::string name;
  std::string method;
  std::string path;
  Reply reply;
  std::function<Result<std::string>(EngState&)> run;
  std::optional<std::string> body;  // a pattern of the exact bytes; none: no body at all
  std::optional<int> timeout;       // seconds; none: the client's own 60
  std::function<void(const std::string&)> check_result;
};

// Turns fixed text into a pattern that matches just that text, so a row can join exact JSON with a
// real pattern for the part that varies. For example {"code":"A"} becomes \{"code":"A"\}. The
// hyphen needs no escape because it is special only inside brackets.
std::string literal(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement, $& stands for the matched character and the backslash before it is plain
  // text, so each special character comes back with one backslash in front.
  return std::regex_replace(std::string(text), special, R"(\$&)");
}

// The expected text is captured by value because the returned function is stored in a table row
// and runs long after this parameter is gone.
std::function<void(const std::string&)> equals(std::string expected) {
  return [expected](const std::string& got) { EXPECT_EQ(got, expected); };
}

// Adds a shared check for the commands that answer with a task view; the server, the state and the
// sign-in that the tests use come from the base fixture.
class Requests : public EngWorld {
 protected:
  // The returned function keeps a pointer to the fixture for project_dir(), so it may be used only
  // while the test is running. It returns void because ASSERT_EQ needs that, and a failed
  // assertion leaves this function, not the test that called it.
  std::function<void(const std::string&)> is_view() {
    return [this](const std::string& got) {
      // The ordered parser keeps the keys as they were written. The plain one sorts them, so
      // begin() would give "local" and the check that "view" comes first could not work.
      const auto view = nlohmann::ordered_json::parse(got);
      ASSERT_EQ(view.size(), 4u);
      EXPECT_EQ(view.begin().key(), "view");
      EXPECT_EQ(view["view"]["attempt"]["id"], kTaskId);  // the view exactly as read
      EXPECT_TRUE(view["local"].is_null());
      EXPECT_EQ(view["plannedProjectDir"], project_dir().string());
      EXPECT_EQ(view["os"], "linux");
    };
  }
};

// Runs every row against one signed-in state and checks both directions: the method, path,
// headers, body and timeout that arrive at the server, and the JSON made from its answer.
TEST_F(Requests, EachCommandSendsItsOwnRequest) {
  sign_in.sign_in_as();
  // Rows that pass this id expect kUpload in the request body, which shows that an id is rewritten
  // to its standard spelling before it is sent. The redeem row gets it in the answer and expects
  // the same rewriting there.
  const std::string upper_other = "7F3C2A10-1B2C-4D3E-8F90-A1B2C3D4E5F6";
  // The paths are built from kTask while most rows pass kTaskId, so a command that put the id into
  // its path as given would miss the scripted route.
  const std::string task_path = "/api/eng/attempts/" + std::string(kTask);
  const auto view_reply = Reply::json_value(200, fake::eng_view_envelope_json(kTaskId));
  // The message row expects this after a trip through the EngMessage record, so the comparison is
  // with the record's own JSON and not with the key order or extra fields of the server's. The
  // text it sends, "  hi there\n", arrives trimmed as "hi there", unlike a draft body, which keeps
  // its blanks.
  const auto message = fake::eng_message_json("m1", 1, "hi there");
  const auto receipt = fake::eng_receipt_json(kTask);

  // Rows that share a route cover different answers. A redeem kind of "Authored" becomes
  // "standard" while "authored" is kept, so the comparison is case-sensitive. A list answer of {}
  // is filled with defaults, and a report answer of [null] counts as no report. Redeeming trims
  // the ends of the code but keeps its letter case and inner space.
  const std::vector<Call> calls = {
      {"list", "GET", "/api/eng/attempts", Reply::json(200, "{}"), [](EngState& s) { return written(eng_list_tasks(s)); },
       std::nullopt, std::nullopt, equals(R"({"attempts":[],"invitations":[],"inboxVerified":true})")},
      {"open", "GET", task_path, view_reply,
       [](EngState& s) { return written(eng_open_attempt(s, "  " + std::string(kTaskId) + "\n")); }, std::nullopt,
       std::nullopt, is_view()},
      {"redeem", "POST", "/api/eng/assignments/redeem",
       Reply::json_value(200, {{"attemptId", kTaskId}, {"invitationId", upper_other}, {"kind", "Authored"},
                               {"alreadyRedeemed", true}}),
       [](EngState& s) { return written(eng_redeem_code(s, " \tVRX-abcd 2345\r\n")); },
       literal(R"({"code":"VRX-abcd 2345"})"), 30,
       equals(R"({"attemptId":")" + std::string(kTask) + R"(","invitationId":")" + std::string(kUpload) +
              R"(","kind":"standard","alreadyRedeemed":true})")},
      {"redeem authored", "POST", "/api/eng/assignments/redeem",
       Reply::json_value(200, {{"attemptId", kTask}, {"invitationId", kUpload}, {"kind", "authored"},
                               {"alreadyRedeemed", false}}),
       [](EngState& s) { return written(eng_redeem_code(s, std::string(64, 'A'))); },
       literal(R"({"code":")" + std::string(64, 'A') + R"("})"), 30,
       [](const std::string& got) { EXPECT_EQ(Json::parse(got)["kind"], "authored"); }},
      {"accept", "POST", "/api/eng/invitations/accept", Reply::json_value(200, {{"attemptId", kTaskId}}),
       [&](EngState& s) { return written(eng_accept_invitation(s, " " + upper_other + " ")); },
       literal(R"({"invitationId":")" + std::string(kUpload) + R"("})"), 30,
       equals("\"" + std::string(kTask) + "\"")},
      {"consent", "POST", task_path + "/consent", view_reply,
       [](EngState& s) { return written(eng_record_consent(s, kTaskId)); }, literal("{}"), 30, is_view()},
      {"setup code", "POST", task_path + "/preflight", view_reply,
       [](EngState& s) {
         // Trimming covers Unicode blanks such as the no-break space and the ideographic space,
         // not just ASCII ones, but works only at the ends: the no-break space between AB12 and CD
         // must reach the server.
         return written(eng_confirm_setup(s, kTaskId, "\u00a0  Setup code: AB12\u00a0CD\u3000\r\n"));
       },
       literal("{\"code\":\"Setup code: AB12\u00a0CD\"}"), 30, is_view()},
      {"start", "POST", task_path + "/start", view_reply, [](EngState& s) { return written(eng_start(s, kTaskId)); },
       literal("{}"), 30, is_view()},
      {"acknowledge", "POST", task_path + "/acknowledge-update",
       Reply::json(200, R"({"acknowledgedAt":"2026-12-15T10:30:00Z"})"),
       [](EngState& s) { return written(eng_acknowledge_update(s, kTaskId)); }, literal("{}"), 30,
       equals(R"("2026-12-15T10:30:00Z")")},
      {"acknowledge without a time", "POST", task_path + "/acknowledge-update", Reply::json(200, "{}"),
       [](EngState& s) { return written(eng_acknowledge_update(s, kTaskId)); }, literal("{}"), 30, equals("null")},
      {"message", "POST", task_path + "/messages", Reply::json_value(200, {{"messages", {message}}}),
       [](EngState& s) { return written(eng_send_message(s, kTaskId, "  hi there\n")); },
       literal(R"({"body":"hi there","clientMsgId":")") + "d[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}\"\\}", 90,
       equals("[" + json::to_json_text(*json::read_json<records::EngMessage>(message)) + "]")},
      {"draft", "PUT", task_path + "/drafts", Reply::json(200, R"({"revision":5})"),
       [](EngState& s) { return written(eng_save_draft(s, kTaskId, "risks", " two words ", 4)); },
       literal(R"({"baseRevision":4,"body":" two words ","field":"risks"})"), std::nullopt,
       equals(R"({"kind":"saved","revision":5})")},
      {"submit", "POST", task_path + "/submit", Reply::json_value(200, {{"receipt", receipt}}),
       [&](EngState& s) {
         // The answers are sent as fields beside uploadId, not nested. An empty answer is still
         // sent and the blanks around "ran it" are kept, so the server gets what was typed. The
         // expected body has its keys in sorted order: testing, uploadId, what_changed.
         return written(eng_submit(s, kTaskId, upper_other, {{"what_changed", ""}, {"testing", " ran it "}}));
       },
       literal(R"({"testing":" ran it ","uploadId":")" + std::string(kUpload) + R"(","what_changed":""})"), 120,
       equals(json::to_json_text(*json::read_json<records::EngReceipt>(receipt)))},
      {"submit without answers", "POST", task_path + "/submit", Reply::json_value(200, {{"receipt", receipt}}),
       [](EngState& s) { return written(eng_submit(s, kTaskId, kUpload, {})); },
       literal(R"({"uploadId":")" + std::string(kUpload) + R"("})"), 120, [](const std::string&) {}},
      {"report", "GET", task_path + "/report", Reply::json_value(200, {{"report", fake::eng_report_json()}}),
       [](EngState& s) { return written(eng_get_report(s, kTaskId)); }, std::nullopt, std::nullopt,
       [](const std::string& got) {
         const auto report = Json::parse(got);
         // Fields without a value count toward the 17 because they are written as null; leaving
         // them out of the JSON would fail here. An empty list is written as [] and not as null,
         // as the findings check shows.
         EXPECT_EQ(report.size(), 17u);
         EXPECT_TRUE(report["hiddenChecks"].is_null());
         EXPECT_EQ(report["findings"], Json::array());
       }},
      {"report not released", "GET", task_path + "/report", Reply::json(200, R"([null])"),
       [](EngState& s) { return written(eng_get_report(s, kTaskId)); }, std::nullopt, std::nullopt, equals("null")},
  };

  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    // Without this the count of one request further down would fail for rows that share a route,
    // such as the two redeem rows, because earlier requests would still be recorded.
    server.clear_requests();
    server.on(c.method, c.path).reply(c.reply);
    // Declared inside the loop so that each row starts with no timeout and a count of zero; a
    // value left from a 120-second row cannot satisfy a later one.
    std::optional<std::chrono::milliseconds> timeout;
    int observed = 0;
    // Set again in each pass because it refers to this pass's locals. It sees the request on the
    // client side, the one place to check the timeout, which is not part of what the server
    // receives.
    state.observe_request = [&](const platform::HttpRequest& request) {
      timeout = request.timeout;
      ++observed;
    };
    auto result = c.run(state);
    // This has to stop the test, since the next line dereferences the result.
    ASSERT_TRUE(result) << error_message(result.error());
    c.check_result(*result);

    // One command makes one observed request. Renewing the sign-in also reaches the server, at the
    // token route, but does not go through this hook, or the first row would count more.
    EXPECT_EQ(observed, 1);
    if (c.timeout) {
      // The table holds seconds and the request holds milliseconds, so a row with 30 expects 30000
      // ms.
      EXPECT_EQ(timeout, std::chrono::milliseconds(std::chrono::seconds(*c.timeout)));
    } else {
      EXPECT_FALSE(timeout.has_value()) << "the client's 60 seconds apply";
    }
    const auto sent = server.requests_to(c.method, c.path);
    // Stops the test if the request is missing, because sent[0] below would then read past the
    // end.
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.header("Authorization"), "Bearer access-1");
    // value_or turns a missing cookie into an empty string, so the check fails normally instead of
    // reading an empty optional. Only the prefix is compared; the encoded session after it is left
    // open.
    EXPECT_TRUE(r.header("Cookie").value_or("").starts_with("sb-127-auth-token=base64-"));
    EXPECT_EQ(r.header("User-Agent"), "varnex-desktop/0.2.1");
    if (c.body) {
      // regex_match must cover the whole body, so an extra, missing or reordered field fails. In
      // the message row the clientMsgId pattern is a "d" followed by 32 hex digits of a version 4
      // UUID without dashes: 12 digits, the version 4, 3 digits, one of 8, 9, a or b, then 15
      // digits.
      EXPECT_TRUE(std::regex_match(r.body, std::regex(*c.body))) << r.body;
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      // Rows without a pattern are the GETs, which must carry neither body nor content type. A
      // POST with nothing to say still sends {} and goes through the branch above.
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.header("Content-Type").has_value());
    }
  }
}

// Sends the same text to the same task twice, so the ids can differ only if one is made for each
// call and not derived from the content.
TEST_F(Requests, EveryMessageGetsItsOwnClientId) {
  sign_in.sign_in_as();
  const std::string path = "/api/eng/attempts/" + std::string(kTask) + "/messages";
  server.on("POST", path).reply(Reply::json(200, R"({"messages":[]})"));
  for (int i = 0; i < 2; ++i) {
    auto sent = eng_send_message(state, kTask, "same text");
    ASSERT_TRUE(sent) << error_message(sent.error());
    // An empty list in the answer is a valid result, unlike an answer without the list, which
    // another test expects to fail.
    EXPECT_TRUE(sent->empty());
  }
  const auto got = server.requests_to("POST", path);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].json()["clientMsgId"], got[1].json()["clientMsgId"]);
}

// Refusals of the input are reported before anything is sent, and even when
// nobody is signed in.
TEST_F(Requests, BadInputSendsNothingEvenSignedOut) {
  const std::string code_text =
      "platform error: Enter the code exactly as the employer sent it, for example VRX-ABCD-2345.";
  const std::string setup_text =
      "execution error: paste the line the setup check printed, starting with \"Setup code:\"";
  const std::string message_text = "execution error: messages must be between 1 and 4,000 characters";
  const std::string answer_text = "execution error: keep each answer under 8,000 characters";
  // Task, invitation and upload ids share this one message, so it says "engineering task" even
  // when the id at fault is an invitation's or an upload's.
  const std::string id_text = "file not found: engineering task";
  // These two lie one character either side of the 36 that a dashed UUID has, to catch a length
  // check that is off by one.
  const std::string id35(kTask.substr(0, 35));
  const std::string id37 = std::string(kTask) + "0";
  // It has 36 characters and four dashes, but the first group is 9 long and the second 3, so
  // neither the length nor the number of dashes is enough to refuse it; their positions must be
  // checked.
  const std::string misplaced = "0b5e1c1e3-a55-4d1a-9c2b-6f3f7f1e2a10";
  // Each character takes 4 bytes in UTF-8 and 2 units in UTF-16, so the text is 16,000 bytes or
  // 8,000 units long. It passes the limit of 4,000 only if whole code points are counted.
  const std::string astral_4000 = [] {
    std::string s;
    for (int i = 0; i < 4000; ++i) s += "\U0001F600";
    return s;
  }();

  struct Refusal {
    std::string name;
    std::function<Result<std::string>(EngState&)> run;
    std::string message;  // empty: passes the checks (and fails later, signed out)
  };
  // Rows with two faults fix the order of the checks: the id comes before the text, the draft
  // field before the length of its body, and the upload id before the answers. Lengths are tested
  // at the edge: a code of 64 passes and 65 fails, and a message of 4,000 plus a line break passes
  // because it is trimmed before it is counted.
  const std::vector<Refusal> cases = {
      {"id of 35", [&](EngState& s) { return written(eng_open_attempt(s, id35)); }, id_text},
      {"id of 37", [&](EngState& s) { return written(eng_start(s, id37)); }, id_text},
      {"dash out of place", [&](EngState& s) { return written(eng_record_consent(s, misplaced)); }, id_text},
      {"invitation id", [&](EngState& s) { return written(eng_accept_invitation(s, "inv-1")); }, id_text},
      {"report id", [&](EngState& s) { return written(eng_get_report(s, id37)); }, id_text},
      {"acknowledge id", [&](EngState& s) { return written(eng_acknowledge_update(s, id35)); }, id_text},
      {"code with a dot", [](EngState& s) { return written(eng_redeem_code(s, "VRX.ABCD")); }, code_text},
      {"code with a tab inside", [](EngState& s) { return written(eng_redeem_code(s, "VRX\tABCD")); }, code_text},
      {"code with a slash", [](EngState& s) { return written(eng_redeem_code(s, "VRX/ABCD")); }, code_text},
      {"code with an accent", [](EngState& s) { return written(eng_redeem_code(s, "VRX-\u00e9")); }, code_text},
      {"code of 65", [](EngState& s) { return written(eng_redeem_code(s, std::string(65, 'A'))); }, code_text},
      {"code of blanks", [](EngState& s) { return written(eng_redeem_code(s, " \u3000\n")); }, code_text},
      {"code of 64 passes", [](EngState& s) { return written(eng_redeem_code(s, std::string(64, 'A'))); }, ""},
      {"setup code of blanks",
       [](EngState& s) { return written(eng_confirm_setup(s, kTask, " \u00a0\u3000\u2028\u0085\t")); }, setup_text},
      {"setup code of 201",
       [](EngState& s) { return written(eng_confirm_setup(s, kTask, "\u00a0" + std::string(201, 'x') + "\u3000")); },
       setup_text},
      {"setup code of 200 two-byte letters", [](EngState& s) {
         std::string code;
         // Each letter is two bytes, so the code is 400 bytes but 200 characters. With the blanks
         // added below it has 202, so it passes only if trimming comes first and characters are
         // counted, not bytes.
         for (int i = 0; i < 200; ++i) code += "\u00e9";
         return written(eng_confirm_setup(s, kTask, "\u3000" + code + "\u00a0"));
       }, ""},
      {"bad id before a bad setup code", [&](EngState& s) { return written(eng_confirm_setup(s, id35, "")); }, id_text},
      {"message of 4,001", [](EngState& s) { return written(eng_send_message(s, kTask, std::string(4001, 'm'))); },
       message_text},
      {"message of blanks", [](EngState& s) { return written(eng_send_message(s, kTask, "  \n\u2003")); }, message_text},
      {"message of 4,000 astral characters",
       [&](EngState& s) { return written(eng_send_message(s, kTask, astral_4000)); }, ""},
      {"message of 4,000 and a line break",
       [](EngState& s) { return written(eng_send_message(s, kTask, std::string(4000, 'm') + "\n")); }, ""},
      {"bad id before an empty message", [&](EngState& s) { return written(eng_send_message(s, id37, "")); },
       id_text},
      {"draft field Risks", [](EngState& s) { return written(eng_save_draft(s, kTask, "Risks", "x", 0)); },
       "execution error: unknown draft field"},
      {"draft field Risks with an overlong body",
       [](EngState& s) { return written(eng_save_draft(s, kTask, "Risks", std::string(8001, 'x'), 0)); },
       "execution error: unknown draft field"},
      {"draft field with a trailing space",
       [](EngState& s) { return written(eng_save_draft(s, kTask, "risks ", "x", 0)); },
       "execution error: unknown draft field"},
      {"draft of 8,001", [](EngState& s) { return written(eng_save_draft(s, kTask, "message", std::string(8001, 'x'), 0)); },
       answer_text},
      {"bad id before a bad field", [&](EngState& s) { return written(eng_save_draft(s, id35, "Risks", "", 0)); },
       id_text},
      {"answer of 8,001",
       [](EngState& s) { return written(eng_submit(s, kTask, kUpload, {{"testing", std::string(8001, 'a')}})); },
       answer_text},
      {"handoff key message",
       [](EngState& s) { return written(eng_submit(s, kTask, kUpload, {{"message", "hi"}})); },
       "execution error: unknown handoff field: message"},
      {"handoff key in other case",
       [](EngState& s) { return written(eng_submit(s, kTask, kUpload, {{"Testing", "hi"}})); },
       "execution error: unknown handoff field: Testing"},
      {"bad upload id before the answers",
       [](EngState& s) { return written(eng_submit(s, kTask, "upload-1", {{"message", std::string(9000, 'a')}})); },
       id_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.run(state);
    // Valid input fails here as well, since this test never signs in. That is how a row with an
    // empty message shows that its input got through the checks: the error it meets is the one
    // about signing in.
    ASSERT_FALSE(result);
    if (c.message.empty()) {
      EXPECT_EQ(error_message(result.error()), "authentication required: not signed in");
    } else {
      EXPECT_EQ(error_message(result.error()), c.message);
    }
  }
  // Looks at every route, not just the tasks', so an attempt to renew the sign-in would be caught
  // too.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Requests, FrameRepliesOfTheTaskList) {
  sign_in.sign_in_as();
  struct Case {
    std::string name;
    Reply reply;
    std::string result;
  };
  // Blanks after the JSON are accepted and other text is not. A 404 on this route is reported as a
  // server without the task list, even when its body has an error text, while a 403 shows the
  // body's text. If the body offers no such text, the status line is used.
  const std::vector<Case> cases = {
      {"empty object", Reply::json(200, "{}"), R"({"attempts":[],"invitations":[],"inboxVerified":true})"},
      {"white space after", Reply::json(200, "{} \r\n\t"), R"({"attempts":[],"invitations":[],"inboxVerified":true})"},
      {"trailing text", Reply::json(200, "{} x"),
       "platform error: engineering tasks: unexpected response (error decoding response body)"},
      {"404 with an error body", Reply::json(404, R"({"error":"no such route"})"),
       "platform error: this Varnex server does not list engineering tasks yet (GET /api/eng/attempts is missing)"},
      {"500 with HTML", Reply::text(500, "<html>oops</html>"),
       "platform error: list engineering tasks: HTTP 500 Internal Server Error"},
      {"403 with an error", Reply::json(403, R"({"error":"not yours"})"),
       "platform error: list engineering tasks: not yours"},
      {"200 of another shape", Reply::json(200, R"({"attempts":{}})"),
       "platform error: engineering tasks: unexpected response (error decoding response body)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/api/eng/attempts").reply(c.reply);
    auto listed = written(eng_list_tasks(state));
    // Success and failure are folded into one string so that a single expected column serves both
    // kinds of row.
    const std::string got = listed ? *listed : error_message(listed.error());
    EXPECT_EQ(got, c.result);
  }
}

TEST_F(Requests, A401RenewsOnceAndIsNotSentAgain) {
  sign_in.sign_in_as();
  server.on("GET", "/api/eng/attempts").reply(Reply::json(401, R"({"error":"expired"})"));
  auto listed = eng_list_tasks(state);
  ASSERT_FALSE(listed);
  // The server's own word, "expired", does not appear: a 401 gets a fixed message, unlike the 403
  // in the list test, whose error text is shown.
  EXPECT_EQ(error_message(listed.error()),
            "platform error: list engineering tasks: Varnex did not accept the request; try again");
  EXPECT_EQ(server.requests_to("GET", "/api/eng/attempts").size(), 1u);
  // One renewal for the request, and one after the refusal.
  EXPECT_EQ(server.requests_to("POST", "/auth/v1/token").size(), 2u);
}

TEST_F(Requests, AnUnreachablePlatformNamesNoAddress) {
  sign_in.sign_in_as();
  // Renew the token first, then take the platform away.
  server.on("GET", "/api/eng/attempts").reply(Reply::json(200, "{}"));
  ASSERT_TRUE(eng_list_tasks(state));
  // Nothing is expected to listen on this loopback port, so the connection fails without leaving
  // the machine.
  const std::string dead = "http://127.0.0.1:9";
  // Stays in scope for the whole loop. The state has already been used against the live server, so
  // the cases depend on the address being read again for each command.
  fake::ScopedEnv env("VARNEX_PLATFORM_URL", dead);
  struct Case {
    std::string name;
    std::function<Result<std::string>(EngState&)> run;
  };
  // Covers a GET with and without an id, a PUT and a POST, since the message must be the same
  // whichever way the request is sent.
  const std::vector<Case> cases = {
      {"list", [](EngState& s) { return written(eng_list_tasks(s)); }},
      {"open", [](EngState& s) { return written(eng_open_attempt(s, kTask)); }},
      {"draft", [](EngState& s) { return written(eng_save_draft(s, kTask, "testing", "x", 1)); }},
      {"submit", [](EngState& s) { return written(eng_submit(s, kTask, kUpload, {})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.run(state);
    ASSERT_FALSE(result);
    const std::string text = error_message(result.error());
    // Only the start is fixed, because the detail after it may vary. The two checks below then
    // make sure that this detail gives away neither the host nor the port.
    EXPECT_TRUE(text.starts_with("platform error: could not reach Varnex: error sending request")) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("port 9"), std::string::npos) << text;
  }
}

TEST_F(Requests, AnswersThatDoNotFitFailUnderTheirLabel) {
  sign_in.sign_in_as();
  const std::string task_path = "/api/eng/attempts/" + std::string(kTask);
  const std::string upper = "7F3C2A10-1B2C-4D3E-8F90-A1B2C3D4E5F6";
  // The envelope has the usual form but its id is not a UUID, so decoding succeeds and the
  // separate check of ids in answers has to refuse it, with the same message as for a bad id in
  // the input.
  auto bad_id_view = fake::eng_view_envelope_json("task-1");
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    Reply reply;
    std::function<Result<std::string>(EngState&)> run;
    std::string message;
  };
  // The text after "platform error:" names the command that failed. A report may come as [null],
  // but [], [null,null] and a repeated key are refused as unexpected. A starter folder named ".."
  // fails the integrity check although the answer itself can be read.
  const std::vector<Case> cases = {
      {"view not a view", "POST", task_path + "/start", Reply::json(200, R"({"view":{}})"),
       [](EngState& s) { return written(eng_start(s, kTask)); },
       "platform error: start task: unexpected response (error decoding response body)"},
      {"open 404", "GET", task_path, Reply::status_only(404), [](EngState& s) { return written(eng_open_attempt(s, kTask)); },
       "platform error: load task: HTTP 404 Not Found"},
      {"open 404 with error", "GET", task_path, Reply::json(404, R"({"error":"gone"})"),
       [](EngState& s) { return written(eng_open_attempt(s, kTask)); }, "platform error: load task: gone"},
      {"view with a bad attempt id", "GET", task_path, Reply::json_value(200, bad_id_view),
       [](EngState& s) { return written(eng_open_attempt(s, kTask)); }, "file not found: engineering task"},
      {"starter root ..", "POST", task_path + "/consent", Reply::json_value(200, fake::eng_view_envelope_json(kTask, "..")),
       [](EngState& s) { return written(eng_record_consent(s, kTask)); },
       "assignment integrity check failed: the starter folder name is not valid"},
      {"redeem with a bad id", "POST", "/api/eng/assignments/redeem",
       Reply::json_value(200, {{"attemptId", kTask}, {"invitationId", "inv"}, {"kind", ""}, {"alreadyRedeemed", false}}),
       [](EngState& s) { return written(eng_redeem_code(s, "VRX-ABCD-2345")); }, "file not found: engineering task"},
      {"redeem refused", "POST", "/api/eng/assignments/redeem", Reply::json(400, R"({"error":"code expired"})"),
       [](EngState& s) { return written(eng_redeem_code(s, "VRX-ABCD-2345")); },
       "platform error: redeem assignment code: code expired"},
      {"accept without attemptId", "POST", "/api/eng/invitations/accept", Reply::json(200, "{}"),
       [&](EngState& s) { return written(eng_accept_invitation(s, upper)); },
       "platform error: accept invitation: unexpected response (error decoding response body)"},
      {"messages without the list", "POST", task_path + "/messages", Reply::json(200, "{}"),
       [](EngState& s) { return written(eng_send_message(s, kTask, "hi")); },
       "platform error: send message: unexpected response (error decoding response body)"},
      {"submit without receipt", "POST", task_path + "/submit", Reply::json(200, "{}"),
       [](EngState& s) { return written(eng_submit(s, kTask, kUpload, {})); },
       "platform error: submit: unexpected response (error decoding response body)"},
      {"report as an empty array", "GET", task_path + "/report", Reply::json(200, "[]"),
       [](EngState& s) { return written(eng_get_report(s, kTask)); },
       "platform error: load report: unexpected response (error decoding response body)"},
      {"report as two values", "GET", task_path + "/report", Reply::json(200, "[null,null]"),
       [](EngState& s) { return written(eng_get_report(s, kTask)); },
       "platform error: load report: unexpected response (error decoding response body)"},
      {"report key twice", "GET", task_path + "/report", Reply::json(200, R"({"report":null,"report":null})"),
       [](EngState& s) { return written(eng_get_report(s, kTask)); },
       "platform error: load report: unexpected response (error decoding response body)"},
      {"report 404", "GET", task_path + "/report", Reply::status_only(404),
       [](EngState& s) { return written(eng_get_report(s, kTask)); }, "platform error: load report: HTTP 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripted again for each row because several rows use the same route with different answers,
    // such as the three that open a task.
    server.on(c.method, c.path).reply(c.reply);
    auto result = c.run(state);
    // The result is streamed only when the assertion fails, which is when there is a value to
    // dereference.
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(error_message(result.error()), c.message);
  }
}

}  // namespace
}  // namespace varnex::task::standard::testing
