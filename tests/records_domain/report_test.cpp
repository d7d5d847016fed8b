// The report of a submitted engineering task with its citations, checks,
// advice, versions and responses: what is read and what the page gets.
#include <string>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "records/task/envelopes.hpp"
#include "records/report/report.hpp"

namespace {

using namespace varnex::records;
using records_test::Case;
using records_test::RecordCases;
using records_test::from_text;
using records_test::with;

// The twelve members that follow the summary when a report names none of them, in the order the
// page gets them. Each missing list comes out as an empty list and the missing `hiddenChecks` as
// null, so the page finds every key. The text has no braces and no comma at either end, so whoever
// joins it must add the closing brace. It has to stay defined above `kReportOut`, which is built
// from it at start-up in order of definition.
const std::string kLists = R"("dimensions":[],"criteria":[],"strengths":[],"gaps":[],"limitations":[],"findings":[],)"
                           R"("publicChecks":[],"hiddenChecks":null,"notAssessed":[],"improvements":[],"versions":[],)"
                           R"("responses":[])";
// The smallest report the reader accepts. Cases extend it through `with`, which adds members and
// leaves those present in place: adding `summary` again ends in a duplicate field error, not in a
// replaced value. A case that needs another version or lacks a key therefore writes its JSON out
// in full.
const std::string kReport = R"({"version":2,"rubricVersion":"r1","summary":"Good"})";
// What `kReport` turns into. `releasedAt` and `changeReason` were not given and still appear, as
// null, each at its fixed place between the given keys. Cases whose additions change nothing, such
// as an unknown key given twice or `hiddenChecks` given as null, expect this same text.
const std::string kReportOut =
    R"({"version":2,"releasedAt":null,"rubricVersion":"r1","changeReason":null,"summary":"Good",)" + kLists + "}";

// A report with one finding citing the given citations, and what the page gets.
std::string citing(const std::string& citations) {
  // The argument goes unchanged between the brackets of the list, so it may be empty, one
  // citation, or several parted by commas. Reading through a whole report shows that a bad
  // citation fails everything above it: a good message followed by a file without a path yields
  // just the error for `path`.
  return with(kReport, R"("findings":[{"id":"f","dimension":"d","kind":"k","basis":"observed","statement":"s",)"
                       R"("citations":[)" + citations + "]}]");
}
std::string cited(const std::string& citations) {
  // Written out in full because `findings` stands in the middle of the lists, between
  // `limitations` and `publicChecks`, where `kLists` has an empty one. The finding's own values
  // must match those in `citing`; a change to one helper needs the same change in the other.
  return R"({"version":2,"releasedAt":null,"rubricVersion":"r1","changeReason":null,"summary":"Good",)"
         R"("dimensions":[],"criteria":[],"strengths":[],"gaps":[],"limitations":[],)"
         R"("findings":[{"id":"f","dimension":"d","kind":"k","basis":"observed","statement":"s","citations":[)" +
         citations +
         R"(]}],"publicChecks":[],"hiddenChecks":null,"notAssessed":[],"improvements":[],"versions":[],"responses":[]})";
}
// A report whose one list `key` holds the given element.
std::string holding(const char* key, const std::string& element) {
  // The key and the element are pasted in as they are, so the element must already be JSON. Its
  // cases all expect an error, to show that one bad element fails the whole report instead of
  // being skipped; that is why there is no matching helper for the output.
  return with(kReport, std::string("\"") + key + "\":[" + element + "]");
}

// Leaves out `requirement`, `observed` and `notCovered`, the three members a criterion can do
// without. A case can then add one of them through `with` and test its value without tripping over
// a duplicate key.
const std::string kCriterion = R"({"id":"c1","label":"L","state":"Met","stateKey":"met","rationale":"R"})";
// The three missing members come back in two ways: `requirement` and `notCovered` as empty text,
// `observed` as null. The difference also holds for input, since null is accepted for `observed`
// but refused for the two texts, which may be absent yet not null.
const std::string kCriterionOut =
    R"({"id":"c1","label":"L","requirement":"","state":"Met","stateKey":"met","observed":null,"rationale":"R",)"
    R"("notCovered":""})";
// Lacks just `recheck`, the one member an improvement can do without. The `criterionId` matches no
// criterion, and reading succeeds all the same: the id is taken as plain text and not looked up.
const std::string kImprovement =
    R"({"criterionId":"nope","label":"L","observation":"o","whyItMatters":"w","nextStep":"n","limit":"l"})";
// The missing `recheck` is written as null in its place before `limit`. The object form and the
// array of seven values both expect this text, which ties the order of the array positions to the
// order of the written keys.
const std::string kImprovementOut =
    R"({"criterionId":"nope","label":"L","observation":"o","whyItMatters":"w","nextStep":"n","recheck":null,"limit":"l"})";

// Each reader takes JSON text and yields either the JSON for the page or a text starting with
// "error: ". The errors carry no path, so a fault deep inside a report reads the same as in the
// element alone; the name of the case has to say where the fault is.
const auto report = from_text<EngReport>;
const auto criterion = from_text<EngReportCriterion>;
// Reads a finding without a report around it, for its own members. Its citations are tested
// through `citing` instead, so that their errors pass through both the finding and the report.
const auto finding = from_text<EngReportFinding>;
const auto improvement = from_text<EngImprovement>;
// Reads the pair of counts alone. Within a report the same value may also be null, which is why
// the null case goes through `report`.
const auto hidden = from_text<EngHiddenChecks>;

// The kind selects the citation's shape and may stand anywhere in an object, but comes first in an
// array. Array lengths in errors leave the kind out: `["file","a.py",3]` has length 2 where a file
// needs 3, so absent lines must be given as null there, though an object may omit them. Kinds
// match by exact case; an unknown one becomes `other` and loses its fields in an object, yet fails
// with extra elements in an array. Lines run from 0 to 4294967295 and are not compared, so 9 to 2
// passes unchanged.
INSTANTIATE_TEST_SUITE_P(Citations, RecordCases, testing::Values(
    Case{"file without lines", report, citing(R"({"kind":"file","path":"a.py"})"),
         cited(R"({"kind":"file","path":"a.py","lineStart":null,"lineEnd":null})")},
    Case{"file with start after end", report, citing(R"({"kind":"file","path":"","lineStart":9,"lineEnd":2})"),
         cited(R"({"kind":"file","path":"","lineStart":9,"lineEnd":2})")},
    Case{"kind after the fields", report, citing(R"({"path":"a.py","lineEnd":4,"lineStart":3,"kind":"file"})"),
         cited(R"({"kind":"file","path":"a.py","lineStart":3,"lineEnd":4})")},
    Case{"other with further members", report, citing(R"({"note":"n","kind":"other"})"), cited(R"({"kind":"other"})")},
    Case{"without kind fails", report, citing(R"({"path":"a.py","lineStart":1,"lineEnd":2})"),
         "error: missing field `kind`"},
    Case{"kind as a number fails", report, citing(R"({"kind":5})"),
         "error: invalid type: integer `5`, expected variant identifier"},
    Case{"kind null fails", report, citing(R"({"kind":null})"), "error: invalid type: null, expected variant identifier"},
    Case{"two kinds fail", report, citing(R"({"kind":"message","messageId":"m","kind":"message"})"),
         "error: duplicate field `kind`"},
    Case{"a field of the kind twice fails", report, citing(R"({"kind":"message","messageId":"m","messageId":"n"})"),
         "error: duplicate field `messageId`"},
    Case{"hidden check without outcome", report, citing(R"({"kind":"hidden_check"})"), "error: missing field `outcome`"},
    Case{"message with an extra key", report, citing(R"({"kind":"message","messageId":"m","path":"p"})"),
         cited(R"({"kind":"message","messageId":"m"})")},
    Case{"handoff field", report, citing(R"({"kind":"handoff","field":"risks"})"),
         cited(R"({"kind":"handoff","field":"risks"})")},
    Case{"public check as an array", report, citing(R"(["public_check","t1","Parses","timeout"])"),
         cited(R"({"kind":"public_check","id":"t1","title":"Parses","outcome":"timeout"})")},
    Case{"message as an array", report, citing(R"(["message","m7"])"), cited(R"({"kind":"message","messageId":"m7"})")},
    Case{"file as an array with null lines", report, citing(R"(["file","a.py",null,null])"),
         cited(R"({"kind":"file","path":"a.py","lineStart":null,"lineEnd":null})")},
    Case{"file as an array of two fields", report, citing(R"(["file","a.py",3])"),
         "error: invalid length 2, expected struct variant EngCitation::File with 3 elements"},
    Case{"hidden check as an array of two fields", report, citing(R"(["hidden_check","passed","x"])"),
         "error: invalid length 2, expected fewer elements in array"},
    Case{"only other", report, citing(R"(["other"])"), cited(R"({"kind":"other"})")},
    Case{"other with one more element", report, citing(R"(["other",1])"),
         "error: invalid length 1, expected fewer elements in array"},
    Case{"unknown kind is other, fields dropped", report, citing(R"({"kind":"diagram","url":[1,{"x":null}]})"),
         cited(R"({"kind":"other"})")},
    Case{"capitalised File is other", report, citing(R"({"kind":"File","path":"a.py"})"), cited(R"({"kind":"other"})")},
    Case{"unknown kind with one more element", report, citing(R"(["chart","x"])"),
         "error: invalid length 1, expected fewer elements in array"},
    Case{"empty array", report, citing("[]"), "error: missing field `kind`"},
    Case{"line at the u32 bound", report, citing(R"({"kind":"file","path":"a","lineStart":0,"lineEnd":4294967295})"),
         cited(R"({"kind":"file","path":"a","lineStart":0,"lineEnd":4294967295})")},
    Case{"line past the u32 bound", report, citing(R"({"kind":"file","path":"a","lineStart":4294967296})"),
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"line negative", report, citing(R"({"kind":"file","path":"a","lineStart":-1})"),
         "error: invalid value: integer `-1`, expected u32"},
    Case{"line with a fraction", report, citing(R"({"kind":"file","path":"a","lineStart":1.5})"),
         "error: invalid type: floating point `1.5`, expected u32"},
    Case{"line quoted", report, citing(R"({"kind":"file","path":"a","lineStart":"3"})"),
         "error: invalid type: string \"3\", expected u32"},
    Case{"a bare string", report, citing(R"("a.py")"),
         "error: invalid type: string \"a.py\", expected internally tagged enum EngCitation"},
    Case{"a second citation failing fails the report", report,
         citing(R"({"kind":"message","messageId":"m"},{"kind":"file"})"), "error: missing field `path`"},
    Case{"no citations", report, citing(""), cited("")}));

// An array may stop early only where the remaining members have a default. A criterion passes with
// seven of eight values because `notCovered` becomes empty text, but six lack the `rationale`; a
// finding passes with five of six because `citations` becomes an empty list, but four lack the
// `statement`. A dimension has no defaults and needs exactly three. One value too many ends in
// "trailing characters". A null counts as given, so `observed` as null and then as text is a
// duplicate. Key names match by exact case: `StateKey` is ignored and `stateKey` reported missing.
INSTANTIATE_TEST_SUITE_P(Assessment, RecordCases, testing::Values(
    Case{"dimension without level fails the report", report, holding("dimensions", R"({"label":"L","rationale":"R"})"),
         "error: missing field `level`"},
    Case{"dimension with an extra key", from_text<EngReportDimension>, R"({"label":"L","x":1,"level":"","rationale":"R"})",
         R"({"label":"L","level":"","rationale":"R"})"},
    Case{"dimension as three texts", from_text<EngReportDimension>, R"(["L","high","R"])",
         R"({"label":"L","level":"high","rationale":"R"})"},
    Case{"dimension as two texts", from_text<EngReportDimension>, R"(["L","high"])",
         "error: invalid length 2, expected struct EngReportDimension with 3 elements"},
    Case{"dimension as four texts", from_text<EngReportDimension>, R"(["L","high","R","x"])",
         "error: trailing characters"},
    Case{"criterion without requirement and notCovered", criterion, kCriterion, kCriterionOut},
    Case{"criterion observed null", criterion, with(kCriterion, R"("observed":null)"), kCriterionOut},
    Case{"criterion requirement null", criterion, with(kCriterion, R"("requirement":null)"),
         "error: invalid type: null, expected a string"},
    Case{"criterion notCovered null fails the report", report, holding("criteria", with(kCriterion, R"("notCovered":null)")),
         "error: invalid type: null, expected a string"},
    Case{"criterion observed null then again", criterion, with(kCriterion, R"("observed":null,"observed":"x")"),
         "error: duplicate field `observed`"},
    Case{"criterion stateKey in other case", criterion,
         R"({"id":"c1","label":"L","state":"Met","StateKey":"met","rationale":"R"})", "error: missing field `stateKey`"},
    Case{"criterion as seven values", criterion, R"(["c1","L","","Met","met",null,"R"])", kCriterionOut},
    Case{"criterion as eight values", criterion, R"(["c1","L","q","Met","met","saw","R","nc"])",
         R"({"id":"c1","label":"L","requirement":"q","state":"Met","stateKey":"met","observed":"saw","rationale":"R",)"
         R"("notCovered":"nc"})"},
    Case{"criterion as six values", criterion, R"(["c1","L","","Met","met",null])",
         "error: invalid length 6, expected struct EngReportCriterion with 8 elements"},
    Case{"criterion as nine values", criterion, R"(["c1","L","","Met","met",null,"R","","x"])",
         "error: trailing characters"},
    Case{"finding without citations", finding, R"({"id":"f","dimension":"","kind":"","basis":"inferred","statement":"s"})",
         R"({"id":"f","dimension":"","kind":"","basis":"inferred","statement":"s","citations":[]})"},
    Case{"finding citations null", finding,
         R"({"id":"f","dimension":"d","kind":"k","basis":"b","statement":"s","citations":null})",
         "error: invalid type: null, expected a sequence"},
    Case{"finding without basis", finding, R"({"id":"f","dimension":"d","kind":"k","statement":"s"})",
         "error: missing field `basis`"},
    Case{"finding statement as a number", finding,
         R"({"id":"f","dimension":"d","kind":"k","basis":"b","statement":1})",
         "error: invalid type: integer `1`, expected a string"},
    Case{"finding as five values", finding, R"(["f","d","k","b","s"])",
         R"({"id":"f","dimension":"d","kind":"k","basis":"b","statement":"s","citations":[]})"},
    Case{"finding as four values", finding, R"(["f","d","k","b"])",
         "error: invalid length 4, expected struct EngReportFinding with 6 elements"},
    Case{"finding as seven values", finding, R"(["f","d","k","b","s",[],1])", "error: trailing characters"}));

// Outcomes of a public check are free text, so `flaky` passes through. Hidden checks may be null
// as a whole, but once present need both counts. Each count is bounded by itself from 0 to
// 4294967295, and the two are not compared: 5 passed of 3 comes out unchanged. The spelling of a
// number matters as well as its value, since `2e0` is read as the floating point 2.0 and refused.
// In an improvement `recheck` may be missing from an object, while the array still needs its null
// as sixth value, because `limit` follows as the seventh.
INSTANTIATE_TEST_SUITE_P(ChecksAndAdvice, RecordCases, testing::Values(
    Case{"public check with an unnamed outcome", from_text<EngPublicCheck>,
         R"({"id":"t","title":"T","outcome":"flaky","x":1})", R"({"id":"t","title":"T","outcome":"flaky"})"},
    Case{"public check without outcome fails the report", report, holding("publicChecks", R"({"id":"t","title":"T"})"),
         "error: missing field `outcome`"},
    Case{"public check as two values", from_text<EngPublicCheck>, R"(["t","T"])",
         "error: invalid length 2, expected struct EngPublicCheck with 3 elements"},
    Case{"hidden checks null", report, with(kReport, R"("hiddenChecks":null)"), kReportOut},
    Case{"hidden checks with only passed", report, with(kReport, R"("hiddenChecks":{"passed":1})"),
         "error: missing field `total`"},
    Case{"hidden checks passed above total", hidden, R"({"passed":5,"total":3})", R"({"passed":5,"total":3})"},
    Case{"hidden checks at the bound", hidden, R"([4294967295,0])", R"({"passed":4294967295,"total":0})"},
    Case{"hidden checks negative", hidden, R"({"passed":-1,"total":0})",
         "error: invalid value: integer `-1`, expected u32"},
    Case{"hidden checks with a fraction", hidden, R"({"passed":2.5,"total":3})",
         "error: invalid type: floating point `2.5`, expected u32"},
    Case{"hidden checks in exponent form", hidden, R"({"passed":2e0,"total":3})",
         "error: invalid type: floating point `2.0`, expected u32"},
    Case{"hidden checks past the bound", hidden, R"({"passed":4294967296,"total":3})",
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"hidden checks quoted", hidden, R"({"passed":"2","total":3})",
         "error: invalid type: string \"2\", expected u32"},
    Case{"hidden checks as one value", hidden, "[1]",
         "error: invalid length 1, expected struct EngHiddenChecks with 2 elements"},
    Case{"hidden checks as three values", hidden, "[1,2,3]", "error: trailing characters"},
    Case{"improvement without recheck, naming no criterion", improvement, kImprovement, kImprovementOut},
    Case{"improvement recheck null then again", improvement, with(kImprovement, R"("recheck":null,"recheck":"r")"),
         "error: duplicate field `recheck`"},
    Case{"improvement without limit fails the report", report,
         holding("improvements", R"({"criterionId":"c","label":"L","observation":"o","whyItMatters":"w","nextStep":"n"})"),
         "error: missing field `limit`"},
    Case{"improvement as seven values", improvement, R"(["nope","L","o","w","n",null,"l"])", kImprovementOut},
    Case{"improvement as six values", improvement, R"(["nope","L","o","w","n",null])",
         "error: invalid length 6, expected struct EngImprovement with 7 elements"},
    Case{"improvement as eight values", improvement, R"(["nope","L","o","w","n",null,"l",1])",
         "error: trailing characters"}));

// A response not yet resolved: `resolution` and `resolvedAt` are left out. It also serves as the
// valid first entry in the case where a second response lacks its `body`, so the error there can
// come only from the second.
const std::string kResponse =
    R"({"id":"r","reportVersion":1,"targetKind":"criterion","targetId":"c1","kind":"factual_error","body":"b",)"
    R"("status":"under_review","createdAt":"t"})";
// Both missing members come back as null, `resolution` before `createdAt` and `resolvedAt` at the
// end. The array form expects the same text but must spell out both nulls: nine values, without
// the last null, are refused.
const std::string kResponseOut =
    R"({"id":"r","reportVersion":1,"targetKind":"criterion","targetId":"c1","kind":"factual_error","body":"b",)"
    R"("status":"under_review","resolution":null,"createdAt":"t","resolvedAt":null})";

// A report has seventeen positions as an array: five values, then the twelve members in the order
// of `kLists`. Thirteen values suffice, as the last four are lists that default to empty; twelve
// fail because `hiddenChecks`, the thirteenth, must be there even if null. Version entries follow
// the same rule, so all four values are needed. Object and array forms may be mixed inside one
// list, as the two version entries show, and both may be marked current, since reading does not
// compare entries. A repeated key fails only if it is known; unknown ones are dropped however
// often they occur.
INSTANTIATE_TEST_SUITE_P(WholeReport, RecordCases, testing::Values(
    Case{"only the required keys", report, kReport, kReportOut},
    Case{"as an answer envelope", from_text<ReportEnvelope>, R"({"report":)" + kReport + "}",
         R"({"report":)" + kReportOut + "}"},
    Case{"without summary", report, R"({"version":2,"rubricVersion":"r1"})", "error: missing field `summary`"},
    Case{"without version", report, R"({"rubricVersion":"r1","summary":"s"})", "error: missing field `version`"},
    Case{"summary in other case", report, R"({"version":2,"rubricVersion":"r1","Summary":"s"})",
         "error: missing field `summary`"},
    Case{"summary twice", report, with(kReport, R"("summary":"Good")"), "error: duplicate field `summary`"},
    Case{"an unknown key twice", report, with(kReport, R"("x":1,"x":2)"), kReportOut},
    Case{"dimensions null", report, with(kReport, R"("dimensions":null)"), "error: invalid type: null, expected a sequence"},
    Case{"notAssessed null", report, with(kReport, R"("notAssessed":null)"), "error: invalid type: null, expected a sequence"},
    Case{"strengths holding a number", report, with(kReport, R"("strengths":["a",1])"),
         "error: invalid type: integer `1`, expected a string"},
    Case{"version at the bound", report, R"({"version":4294967295,"rubricVersion":"r1","summary":"Good"})",
         R"({"version":4294967295,"releasedAt":null,"rubricVersion":"r1","changeReason":null,"summary":"Good",)" + kLists + "}"},
    Case{"version past the bound", report, R"({"version":4294967296,"rubricVersion":"r1","summary":"Good"})",
         "error: invalid value: integer `4294967296`, expected u32"},
    Case{"version in exponent form", report, R"({"version":1e0,"rubricVersion":"r1","summary":"Good"})",
         "error: invalid type: floating point `1.0`, expected u32"},
    Case{"version entry without current", report, holding("versions", R"({"version":1})"),
         "error: missing field `current`"},
    Case{"version entry with current null", report, holding("versions", R"({"version":1,"current":null})"),
         "error: invalid type: null, expected a boolean"},
    Case{"version entries both current", report,
         with(kReport, R"("versions":[{"version":1,"current":true},[2,"t",null,true]])"),
         R"({"version":2,"releasedAt":null,"rubricVersion":"r1","changeReason":null,"summary":"Good",)"
         R"("dimensions":[],"criteria":[],"strengths":[],"gaps":[],"limitations":[],"findings":[],"publicChecks":[],)"
         R"("hiddenChecks":null,"notAssessed":[],"improvements":[],)"
         R"("versions":[{"version":1,"releasedAt":null,"changeReason":null,"current":true},)"
         R"({"version":2,"releasedAt":"t","changeReason":null,"current":true}],"responses":[]})"},
    Case{"version entry as three values", from_text<EngReportVersion>, "[1,null,null]",
         "error: invalid length 3, expected struct EngReportVersion with 4 elements"},
    Case{"version entry as five values", from_text<EngReportVersion>, "[1,null,null,true,1]", "error: trailing characters"},
    Case{"response with resolution null", from_text<EngReportResponse>, with(kResponse, R"("resolution":null)"),
         kResponseOut},
    Case{"response reportVersion negative", from_text<EngReportResponse>,
         R"({"id":"r","reportVersion":-1,"targetKind":"","targetId":"","kind":"","body":"","status":"","createdAt":""})",
         "error: invalid value: integer `-1`, expected u32"},
    Case{"response without body among several", report,
         with(kReport, R"("responses":[)" + kResponse +
                           R"(,{"id":"r2","reportVersion":1,"targetKind":"k","targetId":"t","kind":"k","status":"s","createdAt":"t"}])"),
         "error: missing field `body`"},
    Case{"response without status", from_text<EngReportResponse>,
         R"({"id":"r","reportVersion":1,"targetKind":"k","targetId":"t","kind":"k","body":"b","createdAt":"t"})",
         "error: missing field `status`"},
    Case{"response as ten values", from_text<EngReportResponse>,
         R"(["r",1,"criterion","c1","factual_error","b","under_review",null,"t",null])", kResponseOut},
    Case{"response as nine values", from_text<EngReportResponse>,
         R"(["r",1,"criterion","c1","factual_error","b","under_review",null,"t"])",
         "error: invalid length 9, expected struct EngReportResponse with 10 elements"},
    Case{"thirteen values", report, R"([2,null,"r1",null,"Good",[],[],[],[],[],[],[],null])", kReportOut},
    Case{"seventeen values", report, R"([2,"t","r1","why","Good",[],[],["s"],[],[],[],[],[1,2],["n"],[],[],[]])",
         R"({"version":2,"releasedAt":"t","rubricVersion":"r1","changeReason":"why","summary":"Good",)"
         R"("dimensions":[],"criteria":[],"strengths":["s"],"gaps":[],"limitations":[],"findings":[],"publicChecks":[],)"
         R"("hiddenChecks":{"passed":1,"total":2},"notAssessed":["n"],"improvements":[],"versions":[],"responses":[]})"},
    Case{"twelve values", report, R"([2,null,"r1",null,"Good",[],[],[],[],[],[],[]])",
         "error: invalid length 12, expected struct EngReport with 17 elements"},
    Case{"eighteen values", report, R"([2,null,"r1",null,"Good",[],[],[],[],[],[],[],null,[],[],[],[],[]])",
         "error: trailing characters"}));

}  // namespace
