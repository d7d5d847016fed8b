// The profile overview document and the short profile, read leniently from
// the parsed reply (every field defaulted, keys visited in byte order,
// short arrays allowed) and written back whole for the page.
#include <string>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "records/profile/engineer_profile_view.hpp"
#include "records/profile/overview.hpp"

namespace {

using namespace varnex::records::profile;
using records_test::Case;
using records_test::RecordCases;
using records_test::from_value;

// The thirteen identity keys with their defaults. Only openTo is null. The other texts default to
// an empty string, and the same split decides input: null is accepted for openTo but refused for
// displayName.
const std::string kIdentityOut =
    R"({"displayName":"","handle":"","headline":"","chips":[],"focusChosen":false,"focusBasis":"",)"
    R"("focusBasisLabel":"","bio":"","location":"","openTo":null,"avatarUrl":"","links":[],"accounts":[]})";
// Also the expected result for the input `[null]`: the null fills publicAddress, which may be
// absent, and liveShares has no value at its position and so becomes 0.
const std::string kVisibilityOut = R"({"publicAddress":null,"liveShares":0})";
// Inserted into the overview text below, where an omitted stats record is still written out in
// full with zeros and an empty list.
const std::string kStatsOut = R"({"projects":0,"findings":0,"languages":[],"evaluations":0})";
// An omitted evaluations record is an object with an empty list and two zero counts, never null,
// so it is pasted into the overview in this form.
const std::string kEvaluationsOut = R"({"items":[],"released":0,"unreleased":0})";
// Assembled from the nested defaults above, so a changed default in one of them needs editing in
// one place only. Constants in a file are initialised from top to bottom, which means the four
// pieces used here must remain above this line. The result has eleven keys, and this is why an
// array of twelve values is refused in the overview cases.
const std::string kOverviewOut = R"({"schema":"","identity":)" + kIdentityOut + R"(,"visibility":)" + kVisibilityOut +
                                 R"(,"stats":)" + kStatsOut +
                                 R"(,"technologyNote":"","strengths":[],"capabilities":[],"projects":[],"workSamples":[],)"
                                 R"("evaluations":)" + kEvaluationsOut + R"(,"activity":[]})";
// Ten keys, in the order that the array form follows too. followUp is the only one that starts as
// null, and an input of null for it gives this same text.
const std::string kCapabilityOut =
    R"({"id":"","label":"","basis":"","coverage":"","coverageLabel":"","linked":0,"projectOnly":0,)"
    R"("contradictedIn":[],"examples":[],"followUp":null})";
// Key order matters twice: it is the order of writing and also the order of positions in the array
// form. In `["k",null,"Title"]` the values therefore go to key, snapshotId and title. Null marks
// the fields that may be absent, while lists start as `[]` and refuse null.
const std::string kProjectOut =
    R"({"key":"","snapshotId":null,"title":"","repository":null,"url":null,"language":null,"meta":[],)"
    R"("pinned":false,"draft":false,"privateProject":false,"summary":"","attribution":null,"relationship":null,)"
    R"("contribution":null,"findings":0,"top":[],"citations":[],"narrowedNote":null,"technologies":[],)"
    R"("status":null,"revision":null,"revisions":[],"latestReport":null,"reportPath":null})";
// Expected when the input sets only revisionRef to null, which shows that an explicit null and a
// missing key end in the same record.
const std::string kRevisionOut =
    R"({"snapshotId":"","commitSha":"","shortSha":"","revisionRef":null,"analyzedAt":null,"current":false,)"
    R"("latestReport":null})";
// Serves the empty object, the null releasedAt and, through `edit`, the case with keys in another
// letter case. A new field has to be added here at the position where the writer puts it.
const std::string kWorkSampleOut =
    R"({"id":"","attemptId":"","title":"","summary":"","checks":[],"unresolved":[],"releasedAt":null,)"
    R"("status":"","tone":"","reportPath":""})";
// completedAt and receipt are the two fields that may be null here. status and tone look similar
// but are plain texts, so they start empty.
const std::string kEvaluationOut =
    R"({"id":"","title":"","organization":"","kind":"","status":"","tone":"","released":false,)"
    R"("completedAt":null,"receipt":null})";

// The text with the first occurrence of `from` replaced by `to`.
std::string edit(std::string text, const std::string& from, const std::string& to) {
  // If `from` doesn't occur, find returns npos and replace throws std::out_of_range, so a stale
  // pattern can't quietly leave the expected text unedited. Patterns carry the quoted key along
  // with the value, as in `"title":""`, because an empty value alone would match the first empty
  // field instead. The text is taken by value, which leaves the shared constants untouched for the
  // other cases.
  return text.replace(text.find(from), from.size(), to);
}

// One reader for each record type, so a nested record can be tested alone as well as inside its
// parent. A faulty part gives the same kind of message in both places, without a path to where it
// was found.
const auto overview = from_value<ProfileOverview>;
const auto identity = from_value<Identity>;
const auto visibility = from_value<Visibility>;
const auto chip = from_value<Chip>;
// An account has a single position, so `["gh"]` gives the label `gh` and a second value is already
// one too many.
const auto account = from_value<Account>;
const auto stats = from_value<Stats>;
const auto strength = from_value<Strength>;
const auto capability = from_value<Capability>;
// Six positions: two texts fill title and project, the two ids stay null, and method and
// methodLabel stay empty.
const auto example = from_value<CapabilityExample>;
const auto project = from_value<Project>;
const auto statement = from_value<Statement>;
// Two positions, label and then tone: `["Ready","success"]` inside a project becomes a status
// object with those two texts.
const auto tone = from_value<Tone>;
const auto top = from_value<TopFinding>;
// The line numbers are u32 values that start at 0, and they are not checked against each other. A
// project case below reads a start of 4294967295 with an end of 1 and writes both back.
const auto citation = from_value<Citation>;
const auto revision = from_value<Revision>;
// The same three-key shape, with id, version and createdAt, appears under latestReport both in a
// project and in a revision.
const auto report_ref = from_value<ReportRef>;
const auto sample = from_value<WorkSample>;
const auto evaluation = from_value<Evaluation>;
const auto evaluations = from_value<Evaluations>;
const auto activity = from_value<Activity>;
const auto profile_view = from_value<EngineerProfileView>;

// An array shorter than the record leaves the remaining fields at their defaults, so the chip
// `["Rust"]` gets an empty kind. A longer one is refused, but only after the known positions have
// been read: fourteen values starting with 1 report the bad text, not the length. With both handle
// and bio wrong, bio is reported because it sorts first, although handle is written first. Numbers
// fail in two ways: -1 and 4294967296 are integers out of range, an invalid value, while 2.0 is
// floating point, an invalid type.
INSTANTIATE_TEST_SUITE_P(IdentityAndVisibility, RecordCases, testing::Values(
    Case{"identity from an empty object", identity, "{}", kIdentityOut},
    Case{"identity from an empty array", identity, "[]", kIdentityOut},
    Case{"openTo null is absent", identity, R"({"openTo":null})", kIdentityOut},
    Case{"displayName null", identity, R"({"displayName":null})", "error: invalid type: null, expected a string"},
    Case{"focusChosen as a text", identity, R"({"focusChosen":"yes"})",
         "error: invalid type: string \"yes\", expected a boolean"},
    Case{"chips null", identity, R"({"chips":null})", "error: invalid type: null, expected a sequence"},
    Case{"key in other case keeps the default", identity, R"({"DisplayName":"Ana"})", kIdentityOut},
    Case{"unknown key with any value", identity, R"({"zz":[null,{"a":true}]})", kIdentityOut},
    Case{"bad keys: the one sorting first is reported", identity, R"({"handle":5,"bio":true})",
         "error: invalid type: boolean `true`, expected a string"},
    Case{"chips in both forms inside the array form", identity,
         R"(["Ana","ana","Dev",[{"label":"Go","kind":"lang"},["Rust"]],true,"b","B","bio","Oslo","roles","u",[],[["gh"]]])",
         R"({"displayName":"Ana","handle":"ana","headline":"Dev","chips":[{"label":"Go","kind":"lang"},)"
         R"({"label":"Rust","kind":""}],"focusChosen":true,"focusBasis":"b","focusBasisLabel":"B","bio":"bio",)"
         R"("location":"Oslo","openTo":"roles","avatarUrl":"u","links":[],"accounts":[{"label":"gh"}]})"},
    Case{"identity of fourteen values", identity, R"(["","","",[],false,"","","","",null,"",[],[],1])",
         "error: invalid length 14, expected fewer elements in array"},
    Case{"identity of fourteen with a bad value first", identity, R"([1,"","",[],false,"","","","",null,"",[],[],1])",
         "error: invalid type: integer `1`, expected a string"},
    Case{"identity as a text", identity, R"("Ana")", "error: invalid type: string \"Ana\", expected struct Identity"},
    Case{"chip as one value", chip, R"(["Go"])", R"({"label":"Go","kind":""})"},
    Case{"chip as three values", chip, R"(["a","b","c"])", "error: invalid length 3, expected fewer elements in array"},
    Case{"chip as null", chip, "null", "error: invalid type: null, expected struct Chip"},
    Case{"account as two values", account, R"(["a","b"])", "error: invalid length 2, expected fewer elements in array"},
    Case{"visibility holding only null", visibility, "[null]", kVisibilityOut},
    Case{"shares at the u32 bound", visibility, R"({"liveShares":4294967295})",
         R"({"publicAddress":null,"liveShares":4294967295})"},
    Case{"shares past the bound", visibility, R"({"liveShares":4294967296})",
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"shares negative", visibility, R"({"liveShares":-1})", "error: invalid value: integer `-1`, expected u32"},
    Case{"shares written 2.0", visibility, R"({"liveShares":2.0})",
         "error: invalid type: floating point `2.0`, expected u32"},
    Case{"visibility as a number", visibility, "3", "error: invalid type: integer `3`, expected struct Visibility"}));

// Leniency covers what is missing, not what is wrong. An absent label becomes an empty text, but a
// null label, a null count or a null list is an error, and only followUp takes null. A list is not
// built from a lone value, so `"Go"` for languages is refused instead of becoming `["Go"]`. Input
// order has no effect on the output: stats given as evaluations, languages, projects are written
// with projects first and the missing findings as 0 in second place.
INSTANTIATE_TEST_SUITE_P(Capabilities, RecordCases, testing::Values(
    Case{"capability from an empty object", capability, "{}", kCapabilityOut},
    Case{"capability from an empty array", capability, "[]", kCapabilityOut},
    Case{"stats keys in any order", stats, R"({"evaluations":3,"languages":["Go"],"projects":1})",
         R"({"projects":1,"findings":0,"languages":["Go"],"evaluations":3})"},
    Case{"followUp null is absent", capability, R"({"followUp":null})", kCapabilityOut},
    Case{"label null", capability, R"({"label":null})", "error: invalid type: null, expected a string"},
    Case{"linked null", capability, R"({"linked":null})", "error: invalid type: null, expected u32"},
    Case{"examples null", capability, R"({"examples":null})", "error: invalid type: null, expected a sequence"},
    Case{"languages holding a number", stats, R"({"languages":["Go",7]})",
         "error: invalid type: integer `7`, expected a string"},
    Case{"languages as one text", stats, R"({"languages":"Go"})",
         "error: invalid type: string \"Go\", expected a sequence"},
    Case{"strength as one value", strength, R"(["Testing"])", R"({"label":"Testing","findings":0})"},
    Case{"strength as three values", strength, R"(["Testing",1,2])",
         "error: invalid length 3, expected fewer elements in array"},
    Case{"capability of eleven values", capability, R"(["","","","","",0,0,[],[],null,1])",
         "error: invalid length 11, expected fewer elements in array"},
    Case{"example of two texts", example, R"(["T","P"])",
         R"({"title":"T","project":"P","snapshotId":null,"findingId":null,"method":"","methodLabel":""})"},
    Case{"an example given as a text", capability, R"({"examples":["x"]})",
         "error: invalid type: string \"x\", expected struct CapabilityExample"},
    Case{"bad id sorts before bad label", capability, R"({"label":5,"id":true})",
         "error: invalid type: boolean `true`, expected a string"},
    Case{"stats as a text", stats, R"("s")", "error: invalid type: string \"s\", expected struct Stats"}));

// The long case mixes keyed and positional records at several depths. An empty object counts as
// present: `"latestReport":{}` inside revision is written as a report with an empty id and version
// 0, not as null. The array `["r",3]` gives id r and version 3 and leaves createdAt empty. Null is
// decided by the place it stands in: it clears an optional field such as status, but as an element
// of the projects list it is an error. Key names must match exactly, so `Key` is skipped like any
// unknown name and key stays empty.
INSTANTIATE_TEST_SUITE_P(Projects, RecordCases, testing::Values(
    Case{"project from an empty object writes its 24 keys", project, "{}", kProjectOut},
    Case{"project from an empty array", project, "[]", kProjectOut},
    Case{"project of three values", project, R"(["k",null,"Title"])",
         edit(edit(kProjectOut, R"("key":"")", R"("key":"k")"), R"("title":"")", R"("title":"Title")")},
    Case{"project of 25 values", project,
         R"(["",null,"",null,null,null,[],false,false,false,"",null,null,null,0,[],[],null,[],null,null,[],null,null,1])",
         "error: invalid length 25, expected fewer elements in array"},
    Case{"project of 25 values, the first null", project,
         R"([null,null,"",null,null,null,[],false,false,false,"",null,null,null,0,[],[],null,[],null,null,[],null,null,1])",
         "error: invalid type: null, expected a string"},
    Case{"key null", project, R"({"key":null})", "error: invalid type: null, expected a string"},
    Case{"snapshotId null", project, R"({"snapshotId":null})", kProjectOut},
    Case{"reportPath as a number", project, R"({"reportPath":3})", "error: invalid type: integer `3`, expected a string"},
    Case{"meta null", project, R"({"meta":null})", "error: invalid type: null, expected a sequence"},
    Case{"meta holding a number", project, R"({"meta":["a",1]})", "error: invalid type: integer `1`, expected a string"},
    Case{"pinned as a text", project, R"({"pinned":"yes"})", "error: invalid type: string \"yes\", expected a boolean"},
    Case{"findings 3.0", project, R"({"findings":3.0})", "error: invalid type: floating point `3.0`, expected u32"},
    Case{"findings -1", project, R"({"findings":-1})", "error: invalid value: integer `-1`, expected u32"},
    Case{"status null, top null", project, R"({"status":null})", kProjectOut},
    Case{"top null", project, R"({"top":null})", "error: invalid type: null, expected a sequence"},
    Case{"Key and an unknown key", project, R"({"Key":"k","other":[1]})", kProjectOut},
    Case{"draft sorts before title", project, R"({"title":5,"draft":"x"})",
         "error: invalid type: string \"x\", expected a boolean"},
    Case{"a null project in the list", overview, R"({"projects":[{},null]})",
         "error: invalid type: null, expected struct Project"},
    Case{"nested records in both forms", project,
         R"({"contribution":["Led it"],"status":["Ready","success"],"top":[{"title":"T","findingId":null}],)"
         R"("citations":[["f","core","a.go",4294967295,1,null]],"revision":{"latestReport":{}},)"
         R"("revisions":[["s","c","sh",null,"t",true,["r",2,"d"]]],"latestReport":["r",3]})",
         R"({"key":"","snapshotId":null,"title":"","repository":null,"url":null,"language":null,"meta":[],)"
         R"("pinned":false,"draft":false,"privateProject":false,"summary":"","attribution":null,"relationship":null,)"
         R"("contribution":{"text":"Led it","basis":"","basisLabel":""},"findings":0,)"
         R"("top":[{"title":"T","findingId":null,"method":"","methodLabel":""}],)"
         R"("citations":[{"finding":"f","area":"core","path":"a.go","startLine":4294967295,"endLine":1,"sourceUrl":null}],)"
         R"("narrowedNote":null,"technologies":[],"status":{"label":"Ready","tone":"success"},)"
         R"("revision":{"snapshotId":"","commitSha":"","shortSha":"","revisionRef":null,"analyzedAt":null,)"
         R"("current":false,"latestReport":{"id":"","version":0,"createdAt":""}},)"
         R"("revisions":[{"snapshotId":"s","commitSha":"c","shortSha":"sh","revisionRef":null,"analyzedAt":"t",)"
         R"("current":true,"latestReport":{"id":"r","version":2,"createdAt":"d"}}],)"
         R"("latestReport":{"id":"r","version":3,"createdAt":""},"reportPath":null})"},
    Case{"statement text null", statement, R"({"text":null})", "error: invalid type: null, expected a string"},
    Case{"statement as a text", statement, R"("quote")", "error: invalid type: string \"quote\", expected struct Statement"},
    Case{"tone as three texts", tone, R"(["a","b","c"])", "error: invalid length 3, expected fewer elements in array"},
    Case{"top finding id as a number", top, R"({"findingId":5})", "error: invalid type: integer `5`, expected a string"},
    Case{"citation line past the bound", citation, R"({"startLine":4294967296})",
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"citation line 12.0", citation, R"({"endLine":12.0})",
         "error: invalid type: floating point `12.0`, expected u32"},
    Case{"citation line key in other case", citation, R"({"startline":7})",
         R"({"finding":"","area":"","path":"","startLine":0,"endLine":0,"sourceUrl":null})"},
    Case{"a faulty second citation", project, R"({"citations":[{},{"path":1}]})",
         "error: invalid type: integer `1`, expected a string"},
    Case{"revision current as a text", revision, R"({"current":"true"})",
         "error: invalid type: string \"true\", expected a boolean"},
    Case{"revision current 1", revision, R"({"current":1})", "error: invalid type: integer `1`, expected a boolean"},
    Case{"revision ref null", revision, R"({"revisionRef":null})", kRevisionOut},
    Case{"revision report as a text", revision, R"({"latestReport":"r"})",
         "error: invalid type: string \"r\", expected struct ReportRef"},
    Case{"report version null", report_ref, R"({"version":null})", "error: invalid type: null, expected u32"}));

// Keys that differ only in letter case are separate names. With both `ID` and `id` present, `ID`
// is dropped and `id` supplies w, and the two don't count as duplicates. The array `[[],2,1]`
// fills items, released and unreleased in that order. When title and id are both numbers, the
// message quotes 2, the value of id, because id sorts before title. A flag needs a real boolean,
// so the text `"true"` is refused for released.
INSTANTIATE_TEST_SUITE_P(WorkSamplesAndEvaluations, RecordCases, testing::Values(
    Case{"work sample from an empty object", sample, "{}", kWorkSampleOut},
    Case{"evaluation from an empty array", evaluation, "[]", kEvaluationOut},
    Case{"releasedAt null", sample, R"({"releasedAt":null})", kWorkSampleOut},
    Case{"status null", sample, R"({"status":null})", "error: invalid type: null, expected a string"},
    Case{"checks as a text", sample, R"({"checks":"c"})", "error: invalid type: string \"c\", expected a sequence"},
    Case{"checks holding a number", sample, R"({"checks":["c",3]})",
         "error: invalid type: integer `3`, expected a string"},
    Case{"released as a text", evaluation, R"({"released":"true"})",
         "error: invalid type: string \"true\", expected a boolean"},
    Case{"counts at the bounds", evaluations, R"({"released":0,"unreleased":4294967295})",
         R"({"items":[],"released":0,"unreleased":4294967295})"},
    Case{"count negative", evaluations, R"({"released":-1})", "error: invalid value: integer `-1`, expected u32"},
    Case{"count past the bound", evaluations, R"({"unreleased":4294967296})",
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"count 2.0", evaluations, R"({"released":2.0})", "error: invalid type: floating point `2.0`, expected u32"},
    Case{"items null", evaluations, R"({"items":null})", "error: invalid type: null, expected a sequence"},
    Case{"items holding null", evaluations, R"({"items":[null]})",
         "error: invalid type: null, expected struct Evaluation"},
    Case{"work sample of eleven values", sample, R"(["","","","",[],[],null,"","","",""])",
         "error: invalid length 11, expected fewer elements in array"},
    Case{"work sample of three values", sample, R"(["w","a","T"])",
         R"({"id":"w","attemptId":"a","title":"T",)"
         R"("summary":"","checks":[],"unresolved":[],"releasedAt":null,"status":"","tone":"","reportPath":""})"},
    Case{"keys in other case are ignored", sample, R"({"ID":"x","id":"w","ReleasedAt":"t"})",
         edit(kWorkSampleOut, R"("id":"")", R"("id":"w")")},
    Case{"evaluation reports the key sorting first", evaluation, R"({"title":1,"id":2})",
         "error: invalid type: integer `2`, expected a string"},
    Case{"evaluations as an array", evaluations, "[[],2,1]", R"({"items":[],"released":2,"unreleased":1})"}));

// The same rules hold for the whole document. In the twelve-value arrays the objects stand at
// positions two to four and ten, for identity, visibility, stats and evaluations, and the final 1
// is the surplus value. Changing the first value to 1 turns the length error into a type error,
// since positions are read before the surplus is noticed. With technologyNote and activity both
// wrong, activity is reported because it sorts first. Stats may be left out but not given as null.
INSTANTIATE_TEST_SUITE_P(Overview, RecordCases, testing::Values(
    Case{"empty object gives every key with its default", overview, "{}", kOverviewOut},
    Case{"keys in another order and unknown keys", overview,
         R"({"zzz":1,"technologyNote":"n","schema":"varnex.desktop-profile.v1","extra":{"a":[]}})",
         edit(edit(kOverviewOut, R"("schema":"")", R"("schema":"varnex.desktop-profile.v1")"),
              R"("technologyNote":"")", R"("technologyNote":"n")")},
    Case{"technologyNote null", overview, R"({"technologyNote":null})", "error: invalid type: null, expected a string"},
    Case{"activity as an object", overview, R"({"activity":{}})", "error: invalid type: map, expected a sequence"},
    Case{"stats null", overview, R"({"stats":null})", "error: invalid type: null, expected struct Stats"},
    Case{"activity sorts before technologyNote", overview, R"({"technologyNote":1,"activity":null})",
         "error: invalid type: null, expected a sequence"},
    Case{"activity of two texts", activity, R"(["a1","upload"])",
         R"({"id":"a1","kind":"upload","title":"","detail":"","provenance":"","occurredAt":""})"},
    Case{"activity of seven values", activity, R"(["","","","","","",""])",
         "error: invalid length 7, expected fewer elements in array"},
    Case{"occurredAt as a number", activity, R"({"occurredAt":5})",
         "error: invalid type: integer `5`, expected a string"},
    Case{"activity key in other case", activity, R"({"ID":"x"})",
         R"({"id":"","kind":"","title":"","detail":"","provenance":"","occurredAt":""})"},
    Case{"document of twelve values", overview, R"(["",{},{},{},"",[],[],[],[],{},[],1])",
         "error: invalid length 12, expected fewer elements in array"},
    Case{"document of twelve with a bad value first", overview, R"([1,{},{},{},"",[],[],[],[],{},[],1])",
         "error: invalid type: integer `1`, expected a string"},
    Case{"document as a text", overview, R"("x")", "error: invalid type: string \"x\", expected struct ProfileOverview"}));

// The short profile has three texts, and none of them may be null. Text is carried over as given,
// so the spaces around ` Ana ` survive. Null for the whole document is an error, while an empty
// object gives three empty texts, so a caller must not treat the two inputs as equal.
INSTANTIATE_TEST_SUITE_P(EngineerProfile, RecordCases, testing::Values(
    Case{"empty object", profile_view, "{}", R"({"displayName":"","headline":"","role":""})"},
    Case{"name and an unknown key, spaces kept", profile_view, R"({"displayName":" Ana ","x":1})",
         R"({"displayName":" Ana ","headline":"","role":""})"},
    Case{"headline null", profile_view, R"({"headline":null})", "error: invalid type: null, expected a string"},
    Case{"role as a number", profile_view, R"({"role":5})", "error: invalid type: integer `5`, expected a string"},
    Case{"one text", profile_view, R"(["Ana"])", R"({"displayName":"Ana","headline":"","role":""})"},
    Case{"four texts", profile_view, R"(["a","b","c","d"])", "error: invalid length 4, expected fewer elements in array"},
    Case{"DisplayName is unknown", profile_view, R"({"DisplayName":"Ana"})", R"({"displayName":"","headline":"","role":""})"},
    Case{"a text", profile_view, R"("Ana")", "error: invalid type: string \"Ana\", expected struct EngineerProfileView"},
    Case{"null", profile_view, "null", "error: invalid type: null, expected struct EngineerProfileView"}));

}  // namespace
