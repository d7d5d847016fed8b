/*
 * Checks which reply bodies the record readers accept and refuse, and how a refusal is reported.
 * The acceptance tests are tables: a body is built from shared JSON fragments, passed to the
 * reader of one record type, and only success or failure is compared. Where that is not enough, a
 * test reads the record again and looks at its fields or at the field named in the error. The last
 * test goes one layer up, through platform::read_reply, and checks the message that a caller gets
 * for a body that cannot be read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim_api/sim_calls.hpp"
#include "records/sim/sim_records.hpp"

namespace varnex::sim {
namespace {

// Reduces a read to yes or no, dropping both the record and the error. Every instance has the same
// signature, so readers of different record types fit in one table.
template <class R>
bool reads(std::string_view text) {
  return json::read_json<R>(text).has_value();
}

// One row of a table: accepted is the outcome expected from giving body to reader. The body is an
// owned string because many rows join theirs from fragments on the spot.
struct Case {
  const char* name;
  std::function<bool(std::string_view)> reader;
  std::string body;
  bool accepted;
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The trace puts the row's name and body into a failure message; without it a failure would
    // only show two booleans. EXPECT rather than ASSERT lets the remaining rows run after a
    // failure.
    SCOPED_TRACE(std::string(c.name) + ": " + c.body);
    EXPECT_EQ(c.reader(c.body), c.accepted);
  }
}

const std::string kSimulation =
    R"({"title":"T","roleTitle":"R","scenarioSummary":"S","durationMinutes":90,"toolsAvailable":[],"skillsEvaluated":[]})";
// The minutes are pasted in as raw JSON, so a row can pass forms that no integer argument could
// carry, such as 30.5, null or a quoted "30".
std::string simulation_with_minutes(const std::string& minutes) {
  return R"({"title":"T","roleTitle":"R","scenarioSummary":"S","durationMinutes":)" + minutes +
         R"(,"toolsAvailable":["git"],"skillsEvaluated":[]})";
}
const std::string kInbox = R"({"id":"i","organizationName":"O","simulationTitle":"T","roleTitle":"R",)"
                           R"("candidateName":null,"status":"pending","expiresAt":"2026-01-01T00:00:00+00:00"})";

TEST(InvitationRecords, AcceptedAndRefusedForms) {
  auto preview = reads<InvitationPreview>;
  auto sim = reads<InvitationSimulation>;
  auto inbox = reads<InboxListResponse>;
  // The rows fix rules that are easy to loosen by accident. Keys match by exact case, and a
  // repeated key is refused even if its first value was null. A record may also come as an array
  // of its fields by position: the preview then needs exactly three elements, although its two
  // optional fields may be missing from an object. Minutes must be written as a plain integer from
  // 0 to 4294967295, so 3e1 is refused although it equals 30.
  run_cases({
      {"ok alone", preview, R"({"ok":false})", true},
      {"nulls for optionals", preview, R"({"ok":true,"reason":null,"invitation":null})", true},
      {"ok missing", preview, R"({"reason":"x"})", false},
      {"key in other case", preview, R"({"OK":true})", false},
      {"repeated after null", preview, R"({"ok":true,"reason":null,"reason":"x"})", false},
      {"unknown nested key skipped", preview, R"({"x":{"a":[1,{"b":null}]},"ok":true})", true},
      {"array of three", preview, "[true,null,null]", true},
      {"array of two", preview, "[true,null]", false},
      {"array of four", preview, "[true,null,null,1]", false},
      {"white space around", preview, " \n\t{\"ok\":true} \r\n", true},
      {"trailing character", preview, R"({"ok":true}x)", false},
      {"second value", preview, R"({"ok":true} {})", false},
      {"empty body", preview, "", false},
      {"minutes 0", sim, simulation_with_minutes("0"), true},
      {"minutes at u32 max", sim, simulation_with_minutes("4294967295"), true},
      {"minutes above u32", sim, simulation_with_minutes("4294967296"), false},
      {"minutes negative", sim, simulation_with_minutes("-1"), false},
      {"minutes fraction", sim, simulation_with_minutes("30.5"), false},
      {"minutes exponent", sim, simulation_with_minutes("3e1"), false},
      {"minutes quoted", sim, simulation_with_minutes("\"30\""), false},
      {"minutes null", sim, simulation_with_minutes("null"), false},
      {"number among tools", sim,
       R"({"title":"T","roleTitle":"R","scenarioSummary":"S","durationMinutes":1,"toolsAvailable":["a",1],"skillsEvaluated":[]})",
       false},
      {"empty inbox", inbox, R"({"invitations":[]})", true},
      {"inbox without invitations", inbox, "{}", false},
      {"inbox null", inbox, R"({"invitations":null})", false},
      {"inbox item", inbox, R"({"invitations":[)" + kInbox + "]}", true},
      {"item without expiresAt", inbox,
       R"({"invitations":[{"id":"i","organizationName":"O","simulationTitle":"T","roleTitle":"R","candidateName":null,"status":"p"}]})",
       false},
      {"item as 7 elements", inbox, R"({"invitations":[["i","O","T","R",null,"p","e"]]})", true},
      {"item as 6 elements", inbox, R"({"invitations":[["i","O","T","R",null,"p"]]})", false},
  });
  // The table only shows that the body is accepted; this also shows that an empty list arrives as
  // an empty list.
  auto read = json::read_json<InvitationSimulation>(kSimulation);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->toolsAvailable.empty());
}

TEST(InvitationRecords, FirstMissingFieldInDeclaredOrderIsNamed) {
  // With status present, the first gap is organizationName. The empty object below lacks both, and
  // there status is named, since it is declared earlier. The error thus follows the record and not
  // the body.
  auto without_two = json::read_json<InvitationDetail>(R"({"status":"open"})");
  ASSERT_FALSE(without_two);
  EXPECT_NE(without_two.error().display().find("organizationName"), std::string::npos) << without_two.error().display();
  auto without_three = json::read_json<InvitationDetail>(R"({})");
  ASSERT_FALSE(without_three);
  EXPECT_NE(without_three.error().display().find("status"), std::string::npos) << without_three.error().display();
}

// Holds just the three required fields. The array form of the same record needs eight elements, so
// the other five have to be given as null there.
const std::string kMeta = R"({"id":"s1","status":"active","durationMinutes":90})";
const std::string kGate =
    R"({"consentPolicyVersion":"v1","consentAccepted":true,"preflightOk":true,"preflightLimitations":[],"desktopRequired":false})";
const std::string kState = R"({"revision":3,"notes":"","deliverable":null,"workspace":{},"completedTaskIds":[]})";

// Builds a session that is accepted with its default arguments, so that a row changes one part and
// a refusal can be traced to it. The tail is pasted in after the messages and has to bring its own
// leading comma, as in ,"file_package":null.
std::string full_session(const std::string& tail = "", const std::string& meta = kMeta,
                         const std::string& state = kState, const std::string& messages = "[]") {
  return R"({"session":)" + meta + R"(,"content":null,"workbench":null,"gate":)" + kGate + R"(,"state":)" + state +
         R"(,"messages":)" + messages + tail + "}";
}
// The revision is raw JSON text, which lets a row use 1.5 or a value at the limit of 64 bits. As
// with the session's tail, extra must start with a comma.
std::string state_with(const std::string& revision, const std::string& extra = "") {
  return R"({"revision":)" + revision + R"(,"notes":"","deliverable":null,"workspace":{},"completedTaskIds":[])" +
         extra + "}";
}
// The smallest package that is accepted: testCommand and execution are left out, and both maps are
// empty.
const std::string kPackage = R"({"scenarioId":"q","scenarioVersion":"1","label":"L","files":{},"manifest":{}})";

TEST(FullSessionRecord, AcceptedAndRefusedForms) {
  auto full = reads<FullSession>;
  auto meta = reads<SessionMeta>;
  auto pkg = reads<FilePackage>;
  // Optional fields differ in what they take. A null is fine for file_package, currentTaskId and
  // execution, but not for testCommand, which may only be left out. In array form a session may
  // stop after six elements, dropping the file_package at the end; five is too few and eight too
  // many. A package has to give all seven, with null standing in for execution. One bad message is
  // enough to refuse the whole session, even after a good one.
  run_cases({
      {"plain", full, full_session(), true},
      {"package null", full, full_session(R"(,"file_package":null)"), true},
      {"package", full, full_session(R"(,"file_package":)" + kPackage), true},
      {"package repeated after null", full, full_session(R"(,"file_package":null,"file_package":null)"), false},
      {"messages null", full, full_session("", kMeta, kState, "null"), false},
      {"message without createdAt", full,
       full_session("", kMeta, kState,
                    R"([{"id":"m","thread":"t","stakeholderId":null,"sender":"s","body":"b","createdAt":"c"},)"
                    R"({"id":"m2","thread":"t","sender":"s","body":"b"}])"),
       false},
      {"unknown key Session", full, R"({"Session":)" + kMeta + "}", false},
      {"revision at u64 max", full, full_session("", kMeta, state_with("18446744073709551615")), true},
      {"revision negative", full, full_session("", kMeta, state_with("-1")), false},
      {"revision fraction", full, full_session("", kMeta, state_with("1.5")), false},
      {"notes null", full,
       full_session("", kMeta, R"({"revision":1,"notes":null,"deliverable":null,"workspace":{},"completedTaskIds":[]})"),
       false},
      {"currentTaskId null", full, full_session("", kMeta, state_with("1", R"(,"currentTaskId":null)")), true},
      {"array of 6", full, "[" + kMeta + ",null,null," + kGate + "," + kState + ",[]]", true},
      {"array of 5", full, "[" + kMeta + ",null,null," + kGate + "," + kState + "]", false},
      {"array of 8", full, "[" + kMeta + ",null,null," + kGate + "," + kState + ",[],null,1]", false},
      {"meta minutes at u32 max", meta, R"({"id":"s","status":"a","durationMinutes":4294967295})", true},
      {"meta minutes above u32", meta, R"({"id":"s","status":"a","durationMinutes":4294967296})", false},
      {"meta minutes written 90.0", meta, R"({"id":"s","status":"a","durationMinutes":90.0})", false},
      {"meta as 7 elements", meta, R"(["s","a",1,null,null,null,null])", false},
      {"meta as 8 elements", meta, R"(["s","a",1,null,null,null,null,null])", true},
      {"package minimal", pkg, kPackage, true},
      {"testCommand null", pkg, R"({"scenarioId":"q","scenarioVersion":"1","label":"L","testCommand":null,"files":{},"manifest":{}})", false},
      {"execution null", pkg, R"({"scenarioId":"q","scenarioVersion":"1","label":"L","execution":null,"files":{},"manifest":{}})", true},
      {"file text a number", pkg, R"({"scenarioId":"q","scenarioVersion":"1","label":"L","files":{"a":1},"manifest":{}})", false},
      {"command element a number", pkg, R"({"scenarioId":"q","scenarioVersion":"1","label":"L","testCommand":[1],"files":{},"manifest":{}})", false},
      {"label repeated", pkg, R"({"scenarioId":"q","scenarioVersion":"1","label":"L","label":"L","files":{},"manifest":{}})", false},
      {"package as 7 elements", pkg, R"(["q","1","L",["make"],null,{"a":"x"},{"a":"d"}])", true},
      {"package as 3 elements", pkg, R"(["q","1","L"])", false},
      {"package as 8 elements", pkg, R"(["q","1","L",[],null,{},{},1])", false},
  });
  // A repeated key is treated differently inside a map: the table refuses a second label, a field
  // of the record, but here the second "a" replaces the first and the body is accepted.
  auto dup = json::read_json<FilePackage>(
      R"({"scenarioId":"q","scenarioVersion":"1","label":"L","files":{"a":"one","a":"two"},"manifest":{}})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->files, (std::map<std::string, std::string>{{"a", "two"}}));
  // Both scenarioId and files are missing; the error has to name scenarioId, the earlier one.
  auto missing = json::read_json<FilePackage>(R"({"scenarioVersion":"1","label":"L","manifest":{}})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("scenarioId"), std::string::npos) << missing.error().display();
}

TEST(StepAndSaveResponses, AcceptedAndRefusedForms) {
  auto ok = reads<StateOkResponse>;
  auto conflict = reads<StateConflictResponse>;
  auto event = reads<EventResponse>;
  auto submit = reads<SubmitResponse>;
  auto preflight = reads<PreflightResponse>;
  run_cases({
      {"revision 0", ok, R"({"revision":0})", true},
      {"revision at u64 max", ok, R"({"revision":18446744073709551615})", true},
      {"revision above u64", ok, R"({"revision":18446744073709551616})", false},
      {"revision -1", ok, R"({"revision":-1})", false},
      {"revision 3.0", ok, R"({"revision":3.0})", false},
      {"revision 1e3", ok, R"({"revision":1e3})", false},
      {"revision quoted", ok, R"({"revision":"3"})", false},
      {"revision twice", ok, R"({"revision":3,"revision":3})", false},
      {"revision and unknown keys", ok, R"({"at":{"x":[1]},"revision":3})", true},
      {"empty object", ok, "{}", false},
      {"conflict null", conflict, R"({"conflict":null})", false},
      {"conflict with extra keys", conflict, R"({"conflict":{"revision":9,"by":"x"}})", true},
      {"event", event, R"({"id":"e","duplicate":false})", true},
      {"event duplicate as 1", event, R"({"id":"e","duplicate":1})", false},
      {"event duplicate as text", event, R"({"id":"e","duplicate":"false"})", false},
      {"event empty", event, "{}", false},
      {"submit receiptHash null", submit, R"({"submissionId":"s","alreadySubmitted":false,"receiptHash":null})", true},
      {"submit receiptHash absent", submit, R"({"submissionId":"s","alreadySubmitted":false})", true},
      {"submit as two elements", submit, R"(["s",true])", true},
      {"preflight may not start", preflight, R"({"ok":true,"preflightId":"p","canStart":false})", true},
      {"second value after the record", ok, R"({"revision":1}{"revision":2})", false},
      {"trailing space and line breaks", ok, "{\"revision\":1} \n\r\n", true},
  });
  auto submit_empty = json::read_json<SubmitResponse>("{}");
  ASSERT_FALSE(submit_empty);
  EXPECT_NE(submit_empty.error().display().find("submissionId"), std::string::npos);
  // The elements are matched by position, so this array fills ok, preflightId and canStart in that
  // order. The values are checked because a mix-up of the two flags would still be accepted.
  auto as_array = json::read_json<PreflightResponse>(R"([true,"p7",false])");
  ASSERT_TRUE(as_array);
  EXPECT_TRUE(as_array->ok);
  EXPECT_EQ(as_array->preflightId, "p7");
  EXPECT_FALSE(as_array->canStart);
}

// The keys stand in the order the writer uses, and stakeholderId is an explicit null. Both matter
// because a test below compares this text with a message written out again.
const std::string kMessage = R"({"id":"m","thread":"t","sender":"s","stakeholderId":null,"body":"b","createdAt":"c"})";

TEST(ChatMessageRecords, AcceptedAndRefusedForms) {
  auto list = reads<MessagesListResponse>;
  // An absent messages list counts as empty, so both {} and [] are read, while a null list is an
  // error. A message in array form needs all six values, with null holding the place of
  // stakeholderId; with five the last one, createdAt, is missing.
  run_cases({
      {"empty object", list, "{}", true},
      {"empty array", list, "[]", true},
      {"null body", list, "null", false},
      {"messages null", list, R"({"messages":null})", false},
      {"stakeholder absent", list, R"({"messages":[{"id":"m","thread":"t","sender":"s","body":"b","createdAt":"c"}]})", true},
      {"extra keys", list, R"({"messages":[{"read":true,"id":"m","thread":"t","sender":"s","body":"b","createdAt":"c"}]})", true},
      {"body a number", list, R"({"messages":[{"id":"m","thread":"t","sender":"s","body":1,"createdAt":"c"}]})", false},
      {"good then without createdAt", list,
       R"({"messages":[)" + kMessage + "," + kMessage + R"(,{"id":"m","thread":"t","sender":"s","body":"b"}]})", false},
      {"message as five values", list, R"({"messages":[["m","t","s",null,"b"]]})", false},
      {"message as six values", list, R"({"messages":[["m","t","s",null,"b","c"]]})", true},
  });
  auto two = json::read_json<MessagesListResponse>(R"({"messages":[)" + kMessage + "," + kMessage + "]}");
  ASSERT_TRUE(two);
  // Stops the test before messages[0] is touched if the list came back with another length.
  ASSERT_EQ(two->messages.size(), 2u);
  EXPECT_EQ(json::to_json_text(two->messages[0]), kMessage);
  auto missing = json::read_json<PlatformChatMessage>(R"({"thread":"t","sender":"s","createdAt":"c"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("id"), std::string::npos);
}

std::string run_with(const std::string& run) { return R"({"runId":"r","status":"done","run":)" + run + "}"; }
// Has no braces, so a row can add more members before closing the object. These are the three
// fields a run cannot do without.
const std::string kRunHead = R"("status":"passed","candidateSnapshotHash":"h","suiteVersion":"1")";
// Wraps the counts in a run and the run in a reply, so a wrong count is tested two levels down: it
// must make the whole reply fail.
std::string summary(const std::string& counts) { return run_with("{" + kRunHead + R"(,"summary":)" + counts + "}"); }

TEST(RemoteRunRecords, AcceptedAndRefusedForms) {
  auto reply = reads<RemoteRunResponse>;
  auto test_case = reads<RemoteTestCase>;
  auto counts = reads<RemoteSummary>;
  // In array form the flag sits between the two texts, so ["r",true,"done"] is a reply whose run
  // is left off, while ["r",true] lacks its status. Likewise a test case may drop its message and
  // stop at three texts. A summary needs all four of its counts, as an object or as an array. A
  // null passes for run, statusReason and message, but not for tests or output, which may only be
  // absent.
  run_cases({
      {"in progress", reply, R"({"runId":"r","status":"running"})", true},
      {"run null", reply, run_with("null"), true},
      {"minimal run", reply, run_with("{" + kRunHead + "}"), true},
      {"run without suiteVersion", reply, run_with(R"({"status":"p","candidateSnapshotHash":"h"})"), false},
      {"tests null", reply, run_with("{" + kRunHead + R"(,"tests":null})"), false},
      {"output null", reply, run_with("{" + kRunHead + R"(,"output":null})"), false},
      {"statusReason null", reply, run_with("{" + kRunHead + R"(,"statusReason":null})"), true},
      {"count at u32 max", reply, summary(R"({"passed":4294967295,"failed":0,"errors":0,"skipped":0})"), true},
      {"count above u32", reply, summary(R"({"passed":4294967296,"failed":0,"errors":0,"skipped":0})"), false},
      {"count negative", reply, summary(R"({"passed":-1,"failed":0,"errors":0,"skipped":0})"), false},
      {"count exponent", reply, summary(R"({"passed":1e1,"failed":0,"errors":0,"skipped":0})"), false},
      {"summary missing a count", reply, summary(R"({"passed":1,"failed":0,"errors":0})"), false},
      {"runId in lower case", reply, R"({"runid":"r","status":"s"})", false},
      {"key twice", reply, R"({"runId":"r","runId":"r","status":"s"})", false},
      {"deep unknown key", reply, R"({"x":[{"a":[null,{"b":[]}]},null],"runId":"r","status":"s"})", true},
      {"array text flag text", reply, R"(["r",true,"done"])", true},
      {"array of one text", reply, R"(["r"])", false},
      {"array text and flag", reply, R"(["r",true])", false},
      {"case as three texts", test_case, R"(["t","o","passed"])", true},
      {"case as five elements", test_case, R"(["t","o","passed",null,1])", false},
      {"case message null", test_case, R"({"id":"t","origin":"o","outcome":"failed","message":null})", true},
      {"summary as three counts", counts, "[1,2,3]", false},
  });
  // Fields left out of the body must come back with defined values: reused and outputTruncated as
  // false, the counts as zero.
  auto minimal = json::read_json<RemoteRunResponse>(run_with("{" + kRunHead + "}"));
  ASSERT_TRUE(minimal);
  ASSERT_TRUE(minimal->run);
  EXPECT_FALSE(minimal->reused);
  EXPECT_EQ(minimal->run->summary.passed + minimal->run->summary.failed + minimal->run->summary.skipped, 0u);
  EXPECT_FALSE(minimal->run->outputTruncated);
  // The status and suiteVersion are both missing, and status is the one looked for in the error.
  auto both_missing = json::read_json<RemoteRun>(R"({"candidateSnapshotHash":"h"})");
  ASSERT_FALSE(both_missing);
  EXPECT_NE(both_missing.error().display().find("status"), std::string::npos);
}

// The callers' messages: the reader's own words never reach the candidate.
TEST(ReplyBodies, UnreadableBodyBecomesTheCallersMessage) {
  // Like Case, but it keeps the error: the expected message replaces the yes or no.
  struct BodyCase {
    const char* label;
    std::function<Result<void>(const platform::HttpReply&)> read;
    std::string message;
  };
  // Makes a reader for one record type. The tag carries only the type R, so no record has to be
  // built to choose it. The returned function gives Result<void> whatever R is, which lets readers
  // of four types share one list.
  auto as = [](auto tag, const char* label) {
    using R = typename decltype(tag)::type;
    return [label](const platform::HttpReply& reply) -> Result<void> {
      auto read = platform::read_reply<R>(reply, label);
      if (!read) return fail(read.error());
      return {};
    };
  };
  // The expected text is the caller's label between a fixed start and a fixed end. It says nothing
  // about the field or value that was wrong.
  std::vector<BodyCase> cases = {
      {"session", as(std::type_identity<FullSession>{}, "bad session payload"),
       "platform error: bad session payload: error decoding response body"},
      {"messages", as(std::type_identity<MessagesListResponse>{}, "bad messages response"),
       "platform error: bad messages response: error decoding response body"},
      {"state", as(std::type_identity<StateOkResponse>{}, "bad state response"),
       "platform error: bad state response: error decoding response body"},
      {"submit", as(std::type_identity<SubmitResponse>{}, "bad submit response"),
       "platform error: bad submit response: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::HttpReply reply;
    reply.status = 200;
    // One body that fails for all four types: session is a text and not an object, messages is
    // null, revision is negative, and submissionId is absent.
    reply.body = R"({"revision":-1,"messages":null,"session":"x"})";
    auto read = c.read(reply);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::Platform);
    EXPECT_EQ(error_message(read.error()), c.message);
  }
}

}  // namespace
}  // namespace varnex::sim
