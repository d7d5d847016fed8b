// The engineering-task answers of the platform: task list, redeem and
// accept answers, the task view with everything it nests, and the answer
// envelopes. Each case reads one input and compares what the page would get.
#include <string>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "records/task/envelopes.hpp"
#include "records/task/task_list.hpp"
#include "records/task/view.hpp"

namespace {

using namespace varnex::records;
using records_test::Case;
using records_test::RecordCases;
using records_test::from_text;
using records_test::with;

// The five keys an attempt must have; the other eight may be absent. The text has to stay a
// non-empty object ending in its brace, because with() cuts the last character and adds a comma
// first: an added dueAt lands after window, whereas "{}" would become "{," and no longer parse.
const std::string kAttempt =
    R"({"id":"a1","status":"accepted","extensionMinutes":0,"allowedMinutes":90,"window":"open"})";
// All thirteen members in the order they are written back, which is not the order a case happens
// to give them in. The eight that kAttempt lacks appear as null instead of being left out.
const std::string kAttemptOut =
    R"({"id":"a1","status":"accepted","consentedAt":null,"preflightPassedAt":null,"preflightRuntime":null,)"
    R"("startedAt":null,"dueAt":null,"extensionMinutes":0,"allowedMinutes":90,"submittedAt":null,)"
    R"("updateReleasedAt":null,"updateAcknowledgedAt":null,"window":"open"})";
// The same attempt by position: two texts, five nulls, 0 and 90, three nulls, then the window,
// thirteen values in all. The order must follow kAttemptOut, since an array has no keys to show
// that two nulls or the two numbers were swapped.
const std::string kAttemptArray = R"(["a1","accepted",null,null,null,null,null,0,90,null,null,null,"open"])";

// A role needs nothing but its title. The array forms in the View table repeat this title as
// ["Backend engineer"] and compare with the same expected text, so a new title has to be changed
// there as well.
const std::string kRole = R"({"title":"Backend engineer"})";
// The two absent texts come back as "" and not as null, unlike the optional members of an attempt.
const std::string kRoleOut = R"({"title":"Backend engineer","companyContext":"","organizationName":""})";

// Nine of the scenario's twenty-one members; the twelve left out are all lists. Test and setup
// commands hold different texts (w and u against w2 and u2), so a reader that mixed up the two
// pairs would fail the comparison.
const std::string kScenario =
    R"({"title":"S","summary":"s","testCommands":{"windows":"w","unix":"u"},)"
    R"("setupCommands":{"windows":"w2","unix":"u2"},"updateAfterMinutes":30,"kickoffFrom":"Kim",)"
    R"("targetMinutes":60,"submissionGraceMinutes":10,"starterRoot":"starter"})";
// The scenario as the page gets it, with the given resources and teammates.
std::string scenario_out(const std::string& resources, const std::string& teammates) {
  // Both arguments are pasted in as they are, so each must be a complete JSON array text, "[]"
  // when empty. The other ten lists are fixed at [], so a case that fills one of those and expects
  // it to be read needs an expected text of its own.
  return R"({"title":"S","summary":"s","candidateBrief":[],"initialRequirements":[],"resources":)" + resources +
         R"(,"testCommands":{"windows":"w","unix":"u"},"setupCommands":{"windows":"w2","unix":"u2"},)"
         R"("updateAfterMinutes":30,"kickoffFrom":"Kim","stack":[],"targetMinutes":60,"submissionGraceMinutes":10,)"
         R"("prerequisites":[],"supportedEnvironments":[],"aiPolicy":[],"packaging":[],"accommodations":[],)"
         R"("knownIssues":[],"teammates":)" + teammates + R"(,"handoffPrompts":[],"starterRoot":"starter"})";
}
// What kScenario alone gives. It has to be defined above kViewHead, which copies it: the strings
// in this file are initialised in the order of their definitions, and a later one would still be
// uninitialised when copied.
const std::string kScenarioOut = scenario_out("[]", "[]");

// The four members a view must have, built from the short inputs above, so a change to kAttempt,
// kRole or kScenario reaches the view cases too. The last "}" closes the view itself; kScenario
// brings its own brace.
const std::string kView =
    R"({"serverNow":"2025-01-01T00:00:00Z","attempt":)" + kAttempt + R"(,"role":)" + kRole +
    R"(,"scenario":)" + kScenario + "}";
// Left without its closing brace. A case that sets further members appends update, messages,
// drafts, uploads and receipt, in this order, and then closes the object itself.
const std::string kViewHead = R"({"serverNow":"2025-01-01T00:00:00Z","attempt":)" + kAttemptOut +
                              R"(,"role":)" + kRoleOut + R"(,"scenario":)" + kScenarioOut;
// The five defaulted members come in three kinds: null for update and receipt, an empty list for
// messages and uploads, an empty map for drafts.
const std::string kViewOut = kViewHead + R"(,"update":null,"messages":[],"drafts":{},"uploads":[],"receipt":null})";

// Messages use created_at where task list entries use createdAt. The spelling matters, because a
// key in the other style counts as unknown and the required one is then reported missing.
const std::string kMessage = R"({"id":"m1","seq":1,"sender":"candidate","body":"hi","created_at":"t"})";
// Seven members against five in the input. The two optional ids are written as null in their own
// places, teammate_id before body and client_msg_id before created_at; array input must leave room
// for them at the same positions.
const std::string kMessageOut =
    R"({"id":"m1","seq":1,"sender":"candidate","teammate_id":null,"body":"hi","client_msg_id":null,"created_at":"t"})";

// An upload needs three keys, again in the snake_case style of the messages.
const std::string kUpload = R"({"id":"u1","status":"accepted","created_at":"t"})";
// Nine members: the three that were given, five nulls, and file_list as []. A missing list is
// written as empty, whereas a missing byte_size stays null and so remains distinct from a size of
// 0.
const std::string kUploadOut =
    R"({"id":"u1","status":"accepted","original_filename":null,"byte_size":null,"sha256":null,"file_list":[],)"
    R"("rejection_code":null,"rejection_detail":null,"created_at":"t"})";

// This text is both input and expected output. That works because it holds all eight members, in
// the order they are written and without spaces; a reordered key or an added space would break the
// cases that expect it back unchanged.
const std::string kReceipt =
    R"({"attemptId":"a1","submissionId":"s1","archiveSha256":"ab","archiveBytes":10,"submittedAt":"t",)"
    R"("late":false,"processing":"queued","alreadySubmitted":false})";

// Five of the entry's eleven members. The entry's kind is left out here, so a case can add it with
// with() without causing a duplicate.
const std::string kSummary =
    R"({"id":"a1","status":"accepted","roleTitle":"R","allowedMinutes":90,"createdAt":"c"})";
// The six filled-in members use four different defaults: "standard" for kind, "" for
// organizationName, null for the three times and false for reportReleased.
const std::string kSummaryOut =
    R"({"id":"a1","kind":"standard","status":"accepted","roleTitle":"R","organizationName":"",)"
    R"("allowedMinutes":90,"startedAt":null,"dueAt":null,"submittedAt":null,"createdAt":"c","reportReleased":false})";
// Four of five members; organizationName is missing and is expected back as "".
const std::string kInvitation = R"({"id":"i1","roleTitle":"R","allowedMinutes":45,"expiresAt":"e"})";
// The default text is written between roleTitle and allowedMinutes, which is also its position
// when an invitation is given as an array.
const std::string kInvitationOut =
    R"({"id":"i1","roleTitle":"R","organizationName":"","allowedMinutes":45,"expiresAt":"e"})";

// Wraps one entry in an otherwise empty list object, leaving invitations and inboxVerified to
// their defaults. The entry is pasted in unchecked, so malformed or duplicate keys reach the
// reader as written.
std::string task_list(const std::string& attempt) { return R"({"attempts":[)" + attempt + "]}"; }
// The counterpart to task_list(): the entry must already be in written form, and the two members
// absent from the input are spelled out with their defaults.
std::string task_list_out(const std::string& attempt) {
  return R"({"attempts":[)" + attempt + R"(],"invitations":[],"inboxVerified":true})";
}

// Each constant is a plain function pointer that fits Case::outcome. These cases go through
// from_text and not from_value, and for repeated keys and trailing text that matters: nlohmann's
// parse keeps one value per key, so a second status would be gone before the reader saw it, and
// text after the document would make parse throw.
const auto list = from_text<EngTaskList>;
const auto attempt = from_text<EngAttemptState>;
const auto role = from_text<EngRoleSnapshot>;
const auto resource = from_text<EngResource>;
const auto scenario = from_text<EngScenario>;
const auto view = from_text<EngView>;
const auto envelope = from_text<ViewEnvelope>;
const auto update = from_text<EngUpdate>;
const auto message = from_text<EngMessage>;
const auto upload = from_text<EngUpload>;
const auto receipt = from_text<EngReceipt>;
const auto draft = from_text<EngDraft>;

// Without a name generator, GoogleTest numbers the cases from 0, so inserting one shifts the later
// test names. A default covers an absent key but not null: inboxVerified reads as true when absent
// and fails when null. An array may stop early if the remaining members have defaults: ten values
// give an entry with reportReleased false, while nine lack createdAt and fail as length 9 of 11.
// Minutes must be integers from 0 to 4294967295; 9e1 is refused as floating point, shown as 90.0,
// though its value is whole. One faulty entry fails the whole list.
INSTANTIATE_TEST_SUITE_P(TaskList, RecordCases, testing::Values(
    Case{"empty object: two empty lists, verified", list, "{}",
         R"({"attempts":[],"invitations":[],"inboxVerified":true})"},
    Case{"empty array: the same", list, "[]", R"({"attempts":[],"invitations":[],"inboxVerified":true})"},
    Case{"inboxVerified false stays false", list, R"({"inboxVerified":false})",
         R"({"attempts":[],"invitations":[],"inboxVerified":false})"},
    Case{"inboxVerified null fails", list, R"({"inboxVerified":null})",
         "error: invalid type: null, expected a boolean"},
    Case{"invitations null fails", list, R"({"invitations":null})",
         "error: invalid type: null, expected a sequence"},
    Case{"array of the attempts alone", list, "[[" + kSummary + "]]", task_list_out(kSummaryOut)},
    Case{"array of four values", list, "[[],[],true,1]", "error: trailing characters"},
    Case{"entry without kind is standard", list, task_list(kSummary), task_list_out(kSummaryOut)},
    Case{"entry whose kind is null fails the list", list, task_list(with(kSummary, R"("kind":null)")),
         "error: invalid type: null, expected a string"},
    Case{"entry keeps an unknown kind", list, task_list(with(kSummary, R"("kind":"pilot")")),
         task_list_out(R"({"id":"a1","kind":"pilot","status":"accepted","roleTitle":"R","organizationName":"",)"
                       R"("allowedMinutes":90,"startedAt":null,"dueAt":null,"submittedAt":null,"createdAt":"c",)"
                       R"("reportReleased":false})")},
    Case{"entry with a time stamp that is no date", list, task_list(with(kSummary, R"("startedAt":"soon")")),
         task_list_out(R"({"id":"a1","kind":"standard","status":"accepted","roleTitle":"R","organizationName":"",)"
                       R"("allowedMinutes":90,"startedAt":"soon","dueAt":null,"submittedAt":null,"createdAt":"c",)"
                       R"("reportReleased":false})")},
    Case{"entry minutes at the u32 bound", list,
         task_list(R"({"id":"a1","status":"s","roleTitle":"R","allowedMinutes":4294967295,"createdAt":"c"})"),
         task_list_out(R"({"id":"a1","kind":"standard","status":"s","roleTitle":"R","organizationName":"",)"
                       R"("allowedMinutes":4294967295,"startedAt":null,"dueAt":null,"submittedAt":null,)"
                       R"("createdAt":"c","reportReleased":false})")},
    Case{"entry minutes past the bound", list,
         task_list(R"({"id":"a1","status":"s","roleTitle":"R","allowedMinutes":4294967296,"createdAt":"c"})"),
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"entry minutes negative", list,
         task_list(R"({"id":"a1","status":"s","roleTitle":"R","allowedMinutes":-1,"createdAt":"c"})"),
         "error: invalid value: integer `-1`, expected u32"},
    Case{"entry minutes with a fraction", list,
         task_list(R"({"id":"a1","status":"s","roleTitle":"R","allowedMinutes":1.5,"createdAt":"c"})"),
         "error: invalid type: floating point `1.5`, expected u32"},
    Case{"entry minutes in exponent form", list,
         task_list(R"({"id":"a1","status":"s","roleTitle":"R","allowedMinutes":9e1,"createdAt":"c"})"),
         "error: invalid type: floating point `90.0`, expected u32"},
    Case{"entry minutes quoted", list,
         task_list(R"({"id":"a1","status":"s","roleTitle":"R","allowedMinutes":"90","createdAt":"c"})"),
         "error: invalid type: string \"90\", expected u32"},
    Case{"entry key in other case is skipped", list,
         task_list(R"({"id":"a1","status":"s","RoleTitle":"R","allowedMinutes":1,"createdAt":"c"})"),
         "error: missing field `roleTitle`"},
    Case{"entry with status twice", list,
         task_list(R"({"id":"a1","status":"s","status":"s","roleTitle":"R","allowedMinutes":1,"createdAt":"c"})"),
         "error: duplicate field `status`"},
    Case{"entry with an unknown key twice", list, task_list(with(kSummary, R"("x":1,"x":{"y":[2]})")),
         task_list_out(kSummaryOut)},
    Case{"entry as ten values", list, R"([[["a1","authored","s","R","O",5,null,null,null,"c"]]])",
         task_list_out(R"({"id":"a1","kind":"authored","status":"s","roleTitle":"R","organizationName":"O",)"
                       R"("allowedMinutes":5,"startedAt":null,"dueAt":null,"submittedAt":null,"createdAt":"c",)"
                       R"("reportReleased":false})")},
    Case{"entry as nine values", list, R"([[["a1","authored","s","R","O",5,null,null,null]]])",
         "error: invalid length 9, expected struct EngAttemptSummary with 11 elements"},
    Case{"entry as twelve values", list, R"([[["a1","k","s","R","O",5,null,null,null,"c",true,1]]])",
         "error: trailing characters"},
    Case{"invitation without organizationName", list, R"({"invitations":[)" + kInvitation + "]}",
         R"({"attempts":[],"invitations":[)" + kInvitationOut + R"(],"inboxVerified":true})"},
    Case{"invitation without expiresAt fails the list", list,
         R"({"invitations":[{"id":"i1","roleTitle":"R","allowedMinutes":45}]})", "error: missing field `expiresAt`"},
    Case{"invitation minutes 90.0", list,
         R"({"invitations":[{"id":"i1","roleTitle":"R","allowedMinutes":90.0,"expiresAt":"e"}]})",
         "error: invalid type: floating point `90.0`, expected u32"},
    Case{"invitation as four values", list, R"({"invitations":[["i1","R","O",45]]})",
         "error: invalid length 4, expected struct EngInvitationSummary with 5 elements"}));

// The kind is kept as text without a check against known words, so "Authored" keeps its capital.
// Writing order is fixed: kind is read first here but written third. Keys the record does not have
// are dropped, which for the accept answer includes invitationId. An array that is too short
// reports how many values it held, with "element" in the singular when one was expected. Text
// after a complete document is an error too, although the record before it was readable.
INSTANTIATE_TEST_SUITE_P(RedeemAndAccept, RecordCases, testing::Values(
    Case{"redeem outcome keeps its words", from_text<EngRedeemOutcome>,
         R"({"kind":"Authored","attemptId":"a","invitationId":"i","alreadyRedeemed":true,"extra":null})",
         R"({"attemptId":"a","invitationId":"i","kind":"Authored","alreadyRedeemed":true})"},
    Case{"redeem outcome without alreadyRedeemed", from_text<EngRedeemOutcome>,
         R"({"attemptId":"a","invitationId":"i","kind":"standard"})", "error: missing field `alreadyRedeemed`"},
    Case{"redeem outcome as three values", from_text<EngRedeemOutcome>, R"(["a","i","standard"])",
         "error: invalid length 3, expected struct EngRedeemOutcome with 4 elements"},
    Case{"accept answer ignores invitationId", from_text<AcceptResponse>,
         R"({"attemptId":"a","invitationId":"i"})", R"({"attemptId":"a"})"},
    Case{"accept answer empty object", from_text<AcceptResponse>, "{}", "error: missing field `attemptId`"},
    Case{"accept answer as one text", from_text<AcceptResponse>, R"(["a"])", R"({"attemptId":"a"})"},
    Case{"accept answer as empty array", from_text<AcceptResponse>, "[]",
         "error: invalid length 0, expected struct AcceptResponse with 1 element"},
    Case{"accept answer followed by text", from_text<AcceptResponse>, R"({"attemptId":"a"} x)",
         "error: trailing characters"}));

// An absent optional key and a null one give the same result, but the key still counts as seen:
// dueAt given as null and then as "t" is a duplicate, not a correction. The same holds for a
// second status with an equal value. For an empty object the error names id, the first member, not
// the whole set that is missing. With twelve values the window is lacking and the count is
// reported; with fourteen the error is trailing characters and gives no count. A bare text is
// refused with the record's name as the expected type.
INSTANTIATE_TEST_SUITE_P(AttemptState, RecordCases, testing::Values(
    Case{"only the required keys", attempt, kAttempt, kAttemptOut},
    Case{"null and absent optional read the same", attempt, with(kAttempt, R"("consentedAt":null)"), kAttemptOut},
    Case{"keys in another order, unknown nested keys skipped", attempt,
         R"({"window":"open","skip":{"a":[1,{"b":null}]},"allowedMinutes":90,"extensionMinutes":0,)"
         R"("status":"accepted","id":"a1"})",
         kAttemptOut},
    Case{"empty object names id", attempt, "{}", "error: missing field `id`"},
    Case{"without window", attempt,
         R"({"id":"a1","status":"accepted","extensionMinutes":0,"allowedMinutes":90})", "error: missing field `window`"},
    Case{"snake_case key is unknown", attempt,
         R"({"id":"a1","status":"s","extensionMinutes":0,"allowed_minutes":90,"window":"w"})",
         "error: missing field `allowedMinutes`"},
    Case{"status twice with the same value", attempt, with(kAttempt, R"("status":"accepted")"),
         "error: duplicate field `status`"},
    Case{"optional key twice, first null", attempt, with(kAttempt, R"("dueAt":null,"dueAt":"t")"),
         "error: duplicate field `dueAt`"},
    Case{"extension at the u32 bound", attempt,
         R"({"id":"a1","status":"accepted","extensionMinutes":4294967295,"allowedMinutes":90,"window":"open"})",
         R"({"id":"a1","status":"accepted","consentedAt":null,"preflightPassedAt":null,"preflightRuntime":null,)"
         R"("startedAt":null,"dueAt":null,"extensionMinutes":4294967295,"allowedMinutes":90,"submittedAt":null,)"
         R"("updateReleasedAt":null,"updateAcknowledgedAt":null,"window":"open"})"},
    Case{"extension one past the bound", attempt,
         R"({"id":"a1","status":"s","extensionMinutes":4294967296,"allowedMinutes":90,"window":"w"})",
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"extension in exponent form", attempt,
         R"({"id":"a1","status":"s","extensionMinutes":1e1,"allowedMinutes":90,"window":"w"})",
         "error: invalid type: floating point `10.0`, expected u32"},
    Case{"thirteen values with nulls", attempt, kAttemptArray, kAttemptOut},
    Case{"twelve values", attempt, R"(["a1","accepted",null,null,null,null,null,0,90,null,null,null])",
         "error: invalid length 12, expected struct EngAttemptState with 13 elements"},
    Case{"fourteen values", attempt, R"(["a1","accepted",null,null,null,null,null,0,90,null,null,null,"open",1])",
         "error: trailing characters"},
    Case{"a text in place of the record", attempt, R"("a1")",
         "error: invalid type: string \"a1\", expected struct EngAttemptState"}));

// A role may be the array ["T"], because the two members after the title have defaults, but []
// fails since the title has none. The message still speaks of 3 elements, the full number and not
// the number required. A resource has no defaults, so ["p"] fails as length 1 of 2. If both keys
// are missing, path is named, being first in the record. A second path fails even though
// description was read in between and the new value differs.
INSTANTIATE_TEST_SUITE_P(RoleAndResources, RecordCases, testing::Values(
    Case{"role with only a title", role, kRole, kRoleOut},
    Case{"role organization null", role, R"({"title":"T","organizationName":null})",
         "error: invalid type: null, expected a string"},
    Case{"role empty object", role, "{}", "error: missing field `title`"},
    Case{"role as one text", role, R"(["T"])", R"({"title":"T","companyContext":"","organizationName":""})"},
    Case{"role as empty array", role, "[]", "error: invalid length 0, expected struct EngRoleSnapshot with 3 elements"},
    Case{"role as four texts", role, R"(["a","b","c","d"])", "error: trailing characters"},
    Case{"resource without description", resource, R"({"path":"p"})", "error: missing field `description`"},
    Case{"resource without either key", resource, R"({})", "error: missing field `path`"},
    Case{"resource as one text", resource, R"(["p"])",
         "error: invalid length 1, expected struct EngResource with 2 elements"},
    Case{"resource with the key twice", resource, R"({"path":"p","description":"d","path":"q"})",
         "error: duplicate field `path`"}));

// Records inside lists may mix object and array form, and paths are not checked for repeats, so
// two resources named "a" stay in input order. A teammate given as three values reads with
// askAbout null, the same result as an explicit null. Errors inside nested records surface with
// the inner message alone: a missing name says nothing about teammates. An empty starterRoot is
// accepted, an absent one is not. The array of twenty values stops after handoffPrompts, just
// before the required starterRoot, so the defaults of the lists before it do not help.
INSTANTIATE_TEST_SUITE_P(Scenario, RecordCases, testing::Values(
    Case{"lists absent are empty", scenario, kScenario, kScenarioOut},
    Case{"teammates null fails", scenario, with(kScenario, R"("teammates":null)"),
         "error: invalid type: null, expected a sequence"},
    Case{"stack holding a number fails", scenario, with(kScenario, R"("stack":["go",1])"),
         "error: invalid type: integer `1`, expected a string"},
    Case{"resources null fails", scenario, with(kScenario, R"("resources":null)"),
         "error: invalid type: null, expected a sequence"},
    Case{"two resources with one path are both kept", scenario,
         with(kScenario, R"("resources":[{"path":"a","description":"1"},["a","2"]])"),
         scenario_out(R"([{"path":"a","description":"1"},{"path":"a","description":"2"}])", "[]")},
    Case{"teammates in both forms", scenario,
         with(kScenario, R"("teammates":[["t1","Ana","Lead"],{"id":"t2","name":"Bo","title":"QA","askAbout":null},)"
                         R"({"id":"t3","name":"Cy","title":"PM","askAbout":"scope"}])"),
         scenario_out("[]", R"([{"id":"t1","name":"Ana","title":"Lead","askAbout":null},)"
                            R"({"id":"t2","name":"Bo","title":"QA","askAbout":null},)"
                            R"({"id":"t3","name":"Cy","title":"PM","askAbout":"scope"}])")},
    Case{"teammate without a name fails", scenario, with(kScenario, R"("teammates":[{"id":"t1","title":"Lead"}])"),
         "error: missing field `name`"},
    Case{"handoff prompt without help fails", scenario,
         with(kScenario, R"("handoffPrompts":[{"field":"risks","label":"Risks"}])"), "error: missing field `help`"},
    Case{"an empty starterRoot reads", scenario,
         R"({"title":"S","summary":"s","testCommands":{"windows":"w","unix":"u"},)"
         R"("setupCommands":{"windows":"w2","unix":"u2"},"updateAfterMinutes":0,"kickoffFrom":"Kim",)"
         R"("targetMinutes":0,"submissionGraceMinutes":0,"starterRoot":""})",
         R"({"title":"S","summary":"s","candidateBrief":[],"initialRequirements":[],"resources":[],)"
         R"("testCommands":{"windows":"w","unix":"u"},"setupCommands":{"windows":"w2","unix":"u2"},)"
         R"("updateAfterMinutes":0,"kickoffFrom":"Kim","stack":[],"targetMinutes":0,"submissionGraceMinutes":0,)"
         R"("prerequisites":[],"supportedEnvironments":[],"aiPolicy":[],"packaging":[],"accommodations":[],)"
         R"("knownIssues":[],"teammates":[],"handoffPrompts":[],"starterRoot":""})"},
    Case{"without starterRoot", scenario,
         R"({"title":"S","summary":"s","testCommands":["w","u"],"setupCommands":["w","u"],"updateAfterMinutes":0,)"
         R"("kickoffFrom":"K","targetMinutes":0,"submissionGraceMinutes":0})",
         "error: missing field `starterRoot`"},
    Case{"test commands without unix", scenario,
         R"({"title":"S","summary":"s","testCommands":{"windows":"w"},"setupCommands":["w","u"],)"
         R"("updateAfterMinutes":0,"kickoffFrom":"K","targetMinutes":0,"submissionGraceMinutes":0,"starterRoot":"r"})",
         "error: missing field `unix`"},
    Case{"title twice", scenario, with(kScenario, R"("title":"S")"), "error: duplicate field `title`"},
    Case{"negative grace minutes", scenario,
         R"({"title":"S","summary":"s","testCommands":["w","u"],"setupCommands":["w","u"],"updateAfterMinutes":0,)"
         R"("kickoffFrom":"K","targetMinutes":0,"submissionGraceMinutes":-1,"starterRoot":"r"})",
         "error: invalid value: integer `-1`, expected u32"},
    Case{"twenty values, though the lists have defaults", scenario,
         R"(["S","s",[],[],[],["w","u"],["w","u"],0,"K",[],0,0,[],[],[],[],[],[],[],[]])",
         "error: invalid length 20, expected struct EngScenario with 21 elements"}));

// An update needs exactly three values in array form, with from last; an id in object form is
// dropped. Message seq is signed, so -5 is kept where the minutes of other records refuse -1. Its
// upper bound is that of i64: 9223372036854775807 is the largest value that fits, and the case
// uses one more. 3.0 is refused because of how it is written, not because of its value. The
// message with six values has both optional ids as null and lacks the last member, created_at, so
// the failure comes from a required member.
INSTANTIATE_TEST_SUITE_P(UpdateAndMessages, RecordCases, testing::Values(
    Case{"update as three texts", update, R"(["t","b","f"])", R"({"title":"t","body":"b","from":"f"})"},
    Case{"update as two texts", update, R"(["t","b"])",
         "error: invalid length 2, expected struct EngUpdate with 3 elements"},
    Case{"update as four texts", update, R"(["t","b","f","x"])", "error: trailing characters"},
    Case{"update drops a further key", update, R"({"id":"u","title":"","body":"b\nc","from":"f"})",
         R"({"title":"","body":"b\nc","from":"f"})"},
    Case{"message without optional ids", message, kMessage, kMessageOut},
    Case{"message with camelCase created key", message,
         R"({"id":"m1","seq":1,"sender":"candidate","body":"hi","createdAt":"t"})", "error: missing field `created_at`"},
    Case{"message with negative seq", message,
         R"({"id":"m","seq":-5,"sender":"s","teammate_id":"t","body":"","client_msg_id":"d1","created_at":"t"})",
         R"({"id":"m","seq":-5,"sender":"s","teammate_id":"t","body":"","client_msg_id":"d1","created_at":"t"})"},
    Case{"message with seq 3.0", message, R"({"id":"m","seq":3.0,"sender":"s","body":"","created_at":"t"})",
         "error: invalid type: floating point `3.0`, expected i64"},
    Case{"message with seq past i64", message,
         R"({"id":"m","seq":9223372036854775808,"sender":"s","body":"","created_at":"t"})",
         "error: invalid value: integer `9223372036854775808`, expected i64"},
    Case{"message with body twice", message, with(kMessage, R"("body":"hi")"), "error: duplicate field `body`"},
    Case{"message as six values", message, R"(["m",1,"s",null,"b",null])",
         "error: invalid length 6, expected struct EngMessage with 7 elements"}));

// A draft revision uses the full u64 range: 18446744073709551615 must come back digit for digit,
// which a detour through a double would not manage. savedAt is not a member and is dropped. For
// uploads, byte_size null equals an absent key, while 0 is a real size and stays 0. file_list has
// a default but does not take null, and its entries may be objects or pairs of path and size. The
// status "weird" passes, as statuses are plain text. For receipts, late must be a JSON boolean;
// the quoted word "false" is not converted.
INSTANTIATE_TEST_SUITE_P(DraftsUploadsReceipts, RecordCases, testing::Values(
    Case{"draft at the u64 bound with a further key", draft,
         R"({"body":"b","revision":18446744073709551615,"savedAt":"t"})",
         R"({"body":"b","revision":18446744073709551615})"},
    Case{"draft revision negative", draft, R"({"body":"b","revision":-1})",
         "error: invalid value: integer `-1`, expected u64"},
    Case{"draft revision with a fraction", draft, R"({"body":"b","revision":1.5})",
         "error: invalid type: floating point `1.5`, expected u64"},
    Case{"upload without file_list", upload, kUpload, kUploadOut},
    Case{"upload with byte_size null", upload, with(kUpload, R"("byte_size":null)"), kUploadOut},
    Case{"upload with byte_size 0 and files", upload,
         with(kUpload, R"("byte_size":0,"file_list":[{"path":"a","size":3},["b",4]])"),
         R"({"id":"u1","status":"accepted","original_filename":null,"byte_size":0,"sha256":null,)"
         R"("file_list":[{"path":"a","size":3},{"path":"b","size":4}],"rejection_code":null,"rejection_detail":null,)"
         R"("created_at":"t"})"},
    Case{"upload with file_list null", upload, with(kUpload, R"("file_list":null)"),
         "error: invalid type: null, expected a sequence"},
    Case{"upload with camelCase keys", upload, R"({"id":"u1","status":"accepted","createdAt":"t"})",
         "error: missing field `created_at`"},
    Case{"upload as nine values", upload, R"(["u1","weird",null,null,null,[],null,null,"t"])",
         R"({"id":"u1","status":"weird","original_filename":null,"byte_size":null,"sha256":null,"file_list":[],)"
         R"("rejection_code":null,"rejection_detail":null,"created_at":"t"})"},
    Case{"upload as eight values", upload, R"(["u1","s",null,null,null,[],null,null])",
         "error: invalid length 8, expected struct EngUpload with 9 elements"},
    Case{"receipt in object form", receipt, kReceipt, kReceipt},
    Case{"receipt as eight values", receipt, R"(["a1","s1","ab",10,"t",true,"ready",true])",
         R"({"attemptId":"a1","submissionId":"s1","archiveSha256":"ab","archiveBytes":10,"submittedAt":"t",)"
         R"("late":true,"processing":"ready","alreadySubmitted":true})"},
    Case{"receipt without alreadySubmitted", receipt,
         R"({"attemptId":"a1","submissionId":"s1","archiveSha256":"ab","archiveBytes":10,"submittedAt":"t",)"
         R"("late":false,"processing":"queued"})",
         "error: missing field `alreadySubmitted`"},
    Case{"receipt with late as a text", receipt,
         R"({"attemptId":"a1","submissionId":"s1","archiveSha256":"ab","archiveBytes":10,"submittedAt":"t",)"
         R"("late":"false","processing":"queued","alreadySubmitted":false})",
         "error: invalid type: string \"false\", expected a boolean"}));

// Drafts form a map with free keys, so the duplicate rule for members does not apply: risks is
// given twice and revision 3 replaces revision 1. The expected text puts notes before risks,
// although risks came first in the input. An empty array is no substitute for an empty map. Null
// is fine for update and receipt but not for messages, drafts or attempt. In array form all nine
// places must be filled: eight values fail even though the absent receipt could be null in object
// form. After the envelope, white space is allowed but a further brace is not.
INSTANTIATE_TEST_SUITE_P(View, RecordCases, testing::Values(
    Case{"defaulted members written with their defaults", view, kView, kViewOut},
    Case{"update and receipt null", view, with(kView, R"("update":null,"receipt":null)"), kViewOut},
    Case{"messages null fails", view, with(kView, R"("messages":null)"),
         "error: invalid type: null, expected a sequence"},
    Case{"drafts null fails", view, with(kView, R"("drafts":null)"), "error: invalid type: null, expected a map"},
    Case{"drafts as an array fails", view, with(kView, R"("drafts":[])"),
         "error: invalid type: sequence, expected a map"},
    Case{"a repeated drafts key keeps the later value", view,
         with(kView, R"("drafts":{"risks":{"body":"old","revision":1},"notes":["n",2],"risks":{"body":"new","revision":3}})"),
         kViewHead + R"(,"update":null,"messages":[],"drafts":{"notes":{"body":"n","revision":2},)"
                     R"("risks":{"body":"new","revision":3}},"uploads":[],"receipt":null})"},
    Case{"a faulty draft fails the view", view, with(kView, R"("drafts":{"risks":{"body":"b"}})"),
         "error: missing field `revision`"},
    Case{"messages, uploads, update and receipt", view,
         with(kView, R"("update":["t","b","f"],"messages":[)" + kMessage + R"(],"uploads":[)" + kUpload +
                         R"(],"receipt":)" + kReceipt),
         kViewHead + R"(,"update":{"title":"t","body":"b","from":"f"},"messages":[)" + kMessageOut +
             R"(],"drafts":{},"uploads":[)" + kUploadOut + R"(],"receipt":)" + kReceipt + "}"},
    Case{"second message lacking a key fails the view", view,
         with(kView, R"("messages":[)" + kMessage + R"(,{"id":"m2","seq":2,"sender":"s","body":"b"}])"),
         "error: missing field `created_at`"},
    Case{"update without from fails the view", view, with(kView, R"("update":{"title":"t","body":"b"})"),
         "error: missing field `from`"},
    Case{"serverNow as a number", view,
         R"({"serverNow":5,"attempt":)" + kAttempt + R"(,"role":)" + kRole + R"(,"scenario":)" + kScenario + "}",
         "error: invalid type: integer `5`, expected a string"},
    Case{"serverNow in other case", view,
         R"({"ServerNow":"n","attempt":)" + kAttempt + R"(,"role":)" + kRole + R"(,"scenario":)" + kScenario + "}",
         "error: missing field `serverNow`"},
    Case{"attempt null", view,
         R"({"serverNow":"n","attempt":null,"role":)" + kRole + R"(,"scenario":)" + kScenario + "}",
         "error: invalid type: null, expected struct EngAttemptState"},
    Case{"role organization null fails the view", view,
         R"({"serverNow":"n","attempt":)" + kAttempt + R"(,"role":{"title":"T","organizationName":null},"scenario":)" +
             kScenario + "}",
         "error: invalid type: null, expected a string"},
    Case{"nine values", view,
         R"(["2025-01-01T00:00:00Z",)" + kAttemptArray + R"(,["Backend engineer"],)" + kScenario +
             R"(,null,[],{},[],null])",
         kViewOut},
    Case{"eight values", view,
         R"(["2025-01-01T00:00:00Z",)" + kAttemptArray + R"(,["Backend engineer"],)" + kScenario + R"(,null,[],{},[]])",
         "error: invalid length 8, expected struct EngView with 9 elements"},
    Case{"ten values", view,
         R"(["2025-01-01T00:00:00Z",)" + kAttemptArray + R"(,["Backend engineer"],)" + kScenario +
             R"(,null,[],{},[],null,1])",
         "error: trailing characters"},
    Case{"envelope with an extra key", envelope, R"({"x":1,"view":)" + kView + "}", R"({"view":)" + kViewOut + "}"},
    Case{"envelope with two views", envelope, R"({"view":)" + kView + R"(,"view":)" + kView + "}",
         "error: duplicate field `view`"},
    Case{"envelope as an array of one view", envelope, "[" + kView + "]", R"({"view":)" + kViewOut + "}"},
    Case{"envelope as an empty array", envelope, "[]",
         "error: invalid length 0, expected struct ViewEnvelope with 1 element"},
    Case{"envelope as a view and one more", envelope, "[" + kView + ",1]", "error: trailing characters"},
    Case{"envelope followed by text", envelope, R"({"view":)" + kView + "} }", "error: trailing characters"},
    Case{"envelope followed by white space", envelope, R"({"view":)" + kView + "} \r\n\t",
         R"({"view":)" + kViewOut + "}"}));

// These wrappers show how optional members differ between the two forms. An object without
// acknowledgedAt or report reads as null, but [] fails for the same records: in an array the place
// has to be there, as in [null]. In a receipt envelope the receipt is required, so null fails here
// though a view accepts it. A list of messages must be present, but may be empty. A message
// holding just an id fails the whole envelope and names seq, the next required member, even though
// the message before it was good.
INSTANTIATE_TEST_SUITE_P(Envelopes, RecordCases, testing::Values(
    Case{"ack without a time", from_text<AckEnvelope>, "{}", R"({"acknowledgedAt":null})"},
    Case{"ack with null", from_text<AckEnvelope>, R"({"acknowledgedAt":null})", R"({"acknowledgedAt":null})"},
    Case{"ack as an empty array", from_text<AckEnvelope>, "[]",
         "error: invalid length 0, expected struct AckEnvelope with 1 element"},
    Case{"messages as an empty list", from_text<MessagesEnvelope>, R"({"messages":[],"more":true})",
         R"({"messages":[]})"},
    Case{"messages missing", from_text<MessagesEnvelope>, "{}", "error: missing field `messages`"},
    Case{"messages null", from_text<MessagesEnvelope>, R"({"messages":null})",
         "error: invalid type: null, expected a sequence"},
    Case{"one bad message fails the envelope", from_text<MessagesEnvelope>,
         R"({"messages":[)" + kMessage + R"(,{"id":"m2"}]})", "error: missing field `seq`"},
    Case{"upload start as two texts", from_text<InitiateUpload>, R"(["u1","https://x"])",
         R"({"uploadId":"u1","signedUrl":"https://x"})"},
    Case{"upload start as one text", from_text<InitiateUpload>, R"(["u1"])",
         "error: invalid length 1, expected struct InitiateUpload with 2 elements"},
    Case{"upload start without signedUrl", from_text<InitiateUpload>, R"({"uploadId":"u1"})",
         "error: missing field `signedUrl`"},
    Case{"finalize without upload", from_text<FinalizeEnvelope>, "{}", "error: missing field `upload`"},
    Case{"finalize with an upload", from_text<FinalizeEnvelope>, R"({"upload":)" + kUpload + "}",
         R"({"upload":)" + kUploadOut + "}"},
    Case{"receipt envelope with null", from_text<ReceiptEnvelope>, R"({"receipt":null})",
         "error: invalid type: null, expected struct EngReceipt"},
    Case{"receipt envelope as an empty array", from_text<ReceiptEnvelope>, "[]",
         "error: invalid length 0, expected struct ReceiptEnvelope with 1 element"},
    Case{"report envelope without report", from_text<ReportEnvelope>, R"({"other":[1]})", R"({"report":null})"},
    Case{"report envelope with null in array form", from_text<ReportEnvelope>, "[null]", R"({"report":null})"},
    Case{"report envelope as an empty array", from_text<ReportEnvelope>, "[]",
         "error: invalid length 0, expected struct ReportEnvelope with 1 element"}));

}  // namespace
