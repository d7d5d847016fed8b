// The platform's answers to the simulation calls under /api/sim/: invitations
// and the inbox, the full session with its file package, the answers of the
// session steps and state saves, chat messages and remote test runs. Each is
// read whole from the reply body by the record layer; a body that does not
// read reaches the candidate only as the caller's own message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex::sim {

// ---- invitations

struct InvitationSimulation {
  std::string title;
  std::string roleTitle;
  std::string scenarioSummary;
  // The 0 is the value of a struct built in code. The key is required, so a 0 after reading is
  // what the platform sent.
  std::uint32_t durationMinutes = 0;
  std::vector<std::string> toolsAvailable;
  std::vector<std::string> skillsEvaluated;
};
constexpr auto json_declaration(json::tag<InvitationSimulation>) {
  using R = InvitationSimulation;
  // The two lists are required like the texts: an invitation without tools has to send [] and
  // cannot leave the key out, unlike FilePackage::testCommand, which is defaulted.
  return json::record<R>("InvitationSimulation",
                         json::field<&R::title>("title", json::required),
                         json::field<&R::roleTitle>("roleTitle", json::required),
                         json::field<&R::scenarioSummary>("scenarioSummary", json::required),
                         json::field<&R::durationMinutes>("durationMinutes", json::required),
                         json::field<&R::toolsAvailable>("toolsAvailable", json::required),
                         json::field<&R::skillsEvaluated>("skillsEvaluated", json::required));
}

struct InvitationDetail {
  std::string status;
  std::optional<std::string> candidateEmail;
  std::optional<std::string> candidateName;
  // Can be none here, while InboxInvitation::expiresAt is a required text, so code that serves
  // both has to handle the missing case for this one. The time stays as text; the record does not
  // parse it.
  std::optional<std::string> expiresAt;
  std::string organizationName;
  InvitationSimulation simulation;
};
constexpr auto json_declaration(json::tag<InvitationDetail>) {
  using R = InvitationDetail;
  return json::record<R>("InvitationDetail",
                         json::field<&R::status>("status", json::required),
                         json::field<&R::candidateEmail>("candidateEmail", json::optional),
                         json::field<&R::candidateName>("candidateName", json::optional),
                         json::field<&R::expiresAt>("expiresAt", json::optional),
                         json::field<&R::organizationName>("organizationName", json::required),
                         json::field<&R::simulation>("simulation", json::required));
}

// The three members are independent. The type does not tie a true ok to a present invitation or a
// false one to a present reason, so test the optional itself before using it.
struct InvitationPreview {
  bool ok = false;
  std::optional<std::string> reason;
  std::optional<InvitationDetail> invitation;
};
constexpr auto json_declaration(json::tag<InvitationPreview>) {
  using R = InvitationPreview;
  return json::record<R>("InvitationPreview",
                         json::field<&R::ok>("ok", json::required),
                         json::field<&R::reason>("reason", json::optional),
                         json::field<&R::invitation>("invitation", json::optional));
}

struct AcceptInvitationResponse {
  // Required, so an accept answer that reads has the key, though the string itself can still be
  // empty.
  std::string sessionId;
};
constexpr auto json_declaration(json::tag<AcceptInvitationResponse>) {
  using R = AcceptInvitationResponse;
  return json::record<R>("AcceptInvitationResponse", json::field<&R::sessionId>("sessionId", json::required));
}

// Flat where InvitationDetail is nested: simulationTitle and roleTitle stand here directly, while
// the detail keeps title and roleTitle inside its simulation object.
struct InboxInvitation {
  std::string id;
  std::string organizationName;
  std::string simulationTitle;
  std::string roleTitle;
  std::optional<std::string> candidateName;
  std::string status;
  std::string expiresAt;
  std::optional<std::string> token;
};
constexpr auto json_declaration(json::tag<InboxInvitation>) {
  using R = InboxInvitation;
  // candidateName and token are both std::optional but are declared differently. token is
  // defaulted, like RemoteTestCase::message, so it may be left off the array form too.
  return json::record<R>("InboxInvitation",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::organizationName>("organizationName", json::required),
                         json::field<&R::simulationTitle>("simulationTitle", json::required),
                         json::field<&R::roleTitle>("roleTitle", json::required),
                         json::field<&R::candidateName>("candidateName", json::optional),
                         json::field<&R::status>("status", json::required),
                         json::field<&R::expiresAt>("expiresAt", json::required),
                         json::field<&R::token>("token", json::defaulted));
}

struct InboxListResponse {
  std::vector<InboxInvitation> invitations;
};
constexpr auto json_declaration(json::tag<InboxListResponse>) {
  using R = InboxListResponse;
  // Required, so an empty inbox is [] and a body without the key does not read.
  // MessagesListResponse takes the other course and defaults its list.
  return json::record<R>("InboxListResponse", json::field<&R::invitations>("invitations", json::required));
}

// ---- the full session and its file package

struct FilePackage {
  // FileSnapshot in records/session_forms.hpp has the same two keys, so a hand-in can name the
  // scenario and version that its package came with.
  std::string scenarioId;
  std::string scenarioVersion;
  std::string label;
  std::vector<std::string> testCommand;  // empty: the package names none
  // Comparing the optional directly with "remote" is false when it is none, so that test needs no
  // separate check for presence.
  std::optional<std::string> execution;  // "remote": the platform's runner
  // Ordered by the bytes of the path, with one text per path. "a.txt" comes before "a/b.txt"
  // because '.' is 0x2E and '/' is 0x2F, so a folder's files need not stand next to a file of
  // similar name.
  std::map<std::string, std::string> files;
  // A map of its own, read independently of files: the types do not force the two to hold the same
  // paths. Look a path up with find(), since operator[] on a std::map adds an empty entry for a
  // path it does not have.
  std::map<std::string, std::string> manifest;
};
constexpr auto json_declaration(json::tag<FilePackage>) {
  using R = FilePackage;
  return json::record<R>("FilePackage",
                         json::field<&R::scenarioId>("scenarioId", json::required),
                         json::field<&R::scenarioVersion>("scenarioVersion", json::required),
                         json::field<&R::label>("label", json::required),
                         json::field<&R::testCommand>("testCommand", json::defaulted),
                         json::field<&R::execution>("execution", json::defaulted),
                         json::field<&R::files>("files", json::required),
                         json::field<&R::manifest>("manifest", json::required));
}

struct SessionMeta {
  std::string id;
  std::string status;
  std::uint32_t durationMinutes = 0;
  // This and endsAt can be none here, while StartResponse has both as required texts. Code that
  // computes the time left has to handle a session without them.
  std::optional<std::string> startedAt;
  std::optional<std::string> endsAt;
  std::optional<std::string> submittedAt;
  // Presentation and acknowledgement have separate stamps, so "presented, not yet acknowledged" is
  // the first set and the second none.
  std::optional<std::string> curveballPresentedAt;
  std::optional<std::string> curveballAcknowledgedAt;
};
constexpr auto json_declaration(json::tag<SessionMeta>) {
  using R = SessionMeta;
  return json::record<R>("SessionMeta",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::status>("status", json::required),
                         json::field<&R::durationMinutes>("durationMinutes", json::required),
                         json::field<&R::startedAt>("startedAt", json::optional),
                         json::field<&R::endsAt>("endsAt", json::optional),
                         json::field<&R::submittedAt>("submittedAt", json::optional),
                         json::field<&R::curveballPresentedAt>("curveballPresentedAt", json::optional),
                         json::field<&R::curveballAcknowledgedAt>("curveballAcknowledgedAt", json::optional));
}

// The flags start as false, which for consentAccepted and preflightOk means not passed and for
// desktopRequired means no demand. They are required in the JSON, so these starting values show up
// just in a gate built in code.
struct SessionGate {
  std::string consentPolicyVersion;
  bool consentAccepted = false;
  bool preflightOk = false;
  // Separate from preflightOk: the type allows entries here while that flag is true, so an ok
  // preflight does not imply an empty list.
  std::vector<std::string> preflightLimitations;
  bool desktopRequired = false;
};
constexpr auto json_declaration(json::tag<SessionGate>) {
  using R = SessionGate;
  return json::record<R>("SessionGate",
                         json::field<&R::consentPolicyVersion>("consentPolicyVersion", json::required),
                         json::field<&R::consentAccepted>("consentAccepted", json::required),
                         json::field<&R::preflightOk>("preflightOk", json::required),
                         json::field<&R::preflightLimitations>("preflightLimitations", json::required),
                         json::field<&R::desktopRequired>("desktopRequired", json::required));
}

struct SessionStateView {
  // The same 64-bit type as in StateOkResponse and StateConflict, so a revision from either answer
  // can replace this one without narrowing.
  std::uint64_t revision = 0;
  std::optional<std::string> currentTaskId;
  std::string notes;
  // Free JSON without a declared shape, so test its type before going into it. A default-built
  // value is null, not an empty object.
  nlohmann::json deliverable;
  // Check for an object and for the key before reading `files`: on a const nlohmann value
  // operator[] must not be used with a missing key, while at() throws for it.
  nlohmann::json workspace;  // its `files` maps relative paths to texts
  std::vector<std::string> completedTaskIds;
};
constexpr auto json_declaration(json::tag<SessionStateView>) {
  using R = SessionStateView;
  // All keys but currentTaskId are required because this is the whole state. StatePatch, which
  // goes the other way, makes the same fields optional and leaves out those not set.
  return json::record<R>("SessionStateView",
                         json::field<&R::revision>("revision", json::required),
                         json::field<&R::currentTaskId>("currentTaskId", json::optional),
                         json::field<&R::notes>("notes", json::required),
                         json::field<&R::deliverable>("deliverable", json::required),
                         json::field<&R::workspace>("workspace", json::required),
                         json::field<&R::completedTaskIds>("completedTaskIds", json::required));
}

// Has the same six members as PlatformChatMessage, but with stakeholderId before sender. The order
// matters wherever values are given by position.
struct SessionMessage {
  std::string id;
  std::string thread;
  std::optional<std::string> stakeholderId;
  std::string sender;
  std::string body;
  std::string createdAt;
};
constexpr auto json_declaration(json::tag<SessionMessage>) {
  using R = SessionMessage;
  return json::record<R>("SessionMessage",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::thread>("thread", json::required),
                         json::field<&R::stakeholderId>("stakeholderId", json::optional),
                         json::field<&R::sender>("sender", json::required),
                         json::field<&R::body>("body", json::required),
                         json::field<&R::createdAt>("createdAt", json::required));
}

struct FullSession {
  SessionMeta session;
  // content and workbench must be present, but the record sets no shape for them, so a required
  // key can still hold null, an array or an object. The code that uses them has to test for what
  // it needs.
  nlohmann::json content;
  nlohmann::json workbench;
  SessionGate gate;
  SessionStateView state;
  std::vector<SessionMessage> messages;
  // None means that the session came without a package, which differs from a package whose files
  // map is empty. Test it before reading the scenario or the test command.
  std::optional<FilePackage> file_package;
};
constexpr auto json_declaration(json::tag<FullSession>) {
  using R = FullSession;
  // The nested records bring their own required keys, so a missing one deep inside, such as the id
  // in session, fails the read of the whole session. The key file_package is in snake case among
  // camel-case ones and has to stay so to match the body.
  return json::record<R>("FullSession",
                         json::field<&R::session>("session", json::required),
                         json::field<&R::content>("content", json::required),
                         json::field<&R::workbench>("workbench", json::required),
                         json::field<&R::gate>("gate", json::required),
                         json::field<&R::state>("state", json::required),
                         json::field<&R::messages>("messages", json::required),
                         json::field<&R::file_package>("file_package", json::defaulted));
}

// ---- session steps and saves

struct ConsentResponse {
  std::string consentId;
  // The key is policyVersion here and consentPolicyVersion in SessionGate, so the two cannot share
  // one declaration.
  std::string policyVersion;
};
constexpr auto json_declaration(json::tag<ConsentResponse>) {
  using R = ConsentResponse;
  return json::record<R>("ConsentResponse",
                         json::field<&R::consentId>("consentId", json::required),
                         json::field<&R::policyVersion>("policyVersion", json::required));
}

struct PreflightResponse {
  bool ok = false;
  std::string preflightId;
  // Separate from ok, and both are required: a body with ok true and canStart false reads well, so
  // one must not be taken for the other.
  bool canStart = false;
};
constexpr auto json_declaration(json::tag<PreflightResponse>) {
  using R = PreflightResponse;
  return json::record<R>("PreflightResponse",
                         json::field<&R::ok>("ok", json::required),
                         json::field<&R::preflightId>("preflightId", json::required),
                         json::field<&R::canStart>("canStart", json::required));
}

struct StartResponse {
  std::string startedAt;
  std::string endsAt;
};
constexpr auto json_declaration(json::tag<StartResponse>) {
  using R = StartResponse;
  return json::record<R>("StartResponse",
                         json::field<&R::startedAt>("startedAt", json::required),
                         json::field<&R::endsAt>("endsAt", json::required));
}

// Holds the revision at the top level, as in {"revision":12}. A conflict body keeps it one level
// down and lacks this required key, so it does not read as a successful save.
struct StateOkResponse {
  std::uint64_t revision = 0;
};
constexpr auto json_declaration(json::tag<StateOkResponse>) {
  using R = StateOkResponse;
  return json::record<R>("StateOkResponse", json::field<&R::revision>("revision", json::required));
}

// The inner object of a conflict answer. It has the same single field as StateOkResponse but is a
// type of its own, so a conflict's revision cannot be passed by mistake where a saved one is
// expected.
struct StateConflict {
  std::uint64_t revision = 0;
};
constexpr auto json_declaration(json::tag<StateConflict>) {
  using R = StateConflict;
  return json::record<R>("StateConflict", json::field<&R::revision>("revision", json::required));
}

// Exists for the nesting: {"conflict":{"revision":12}} reads with conflict.revision 12. Both
// levels are required, so a plain {"revision":12} does not read as a conflict.
struct StateConflictResponse {
  StateConflict conflict;
};
constexpr auto json_declaration(json::tag<StateConflictResponse>) {
  using R = StateConflictResponse;
  return json::record<R>("StateConflictResponse", json::field<&R::conflict>("conflict", json::required));
}

struct EventResponse {
  std::string id;
  // id is required whatever this flag says, so the answer to a repeated post carries an event id
  // as well.
  bool duplicate = false;
};
constexpr auto json_declaration(json::tag<EventResponse>) {
  using R = EventResponse;
  return json::record<R>("EventResponse",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::duplicate>("duplicate", json::required));
}

struct SubmitResponse {
  std::string submissionId;
  // submissionId is required in this case too, so a repeated hand-in still gets an id back and can
  // be handled like a first one.
  bool alreadySubmitted = false;
  // May be none even when the submission went through, so a missing receipt is not a sign of
  // failure.
  std::optional<std::string> receiptHash;
};
constexpr auto json_declaration(json::tag<SubmitResponse>) {
  using R = SubmitResponse;
  return json::record<R>("SubmitResponse",
                         json::field<&R::submissionId>("submissionId", json::required),
                         json::field<&R::alreadySubmitted>("alreadySubmitted", json::required),
                         json::field<&R::receiptHash>("receiptHash", json::defaulted));
}

// ---- chat messages

struct PlatformChatMessage {
  std::string id;
  std::string thread;
  std::string sender;
  // Stands after sender here and before it in SessionMessage. A string converts to
  // std::optional<std::string>, so positional initialisation in the wrong order compiles and swaps
  // the two; copy between the types by member name.
  std::optional<std::string> stakeholderId;  // written as null when none
  std::string body;
  std::string createdAt;
};
constexpr auto json_declaration(json::tag<PlatformChatMessage>) {
  using R = PlatformChatMessage;
  return json::record<R>("PlatformChatMessage",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::thread>("thread", json::required),
                         json::field<&R::sender>("sender", json::required),
                         json::field<&R::stakeholderId>("stakeholderId", json::optional),
                         json::field<&R::body>("body", json::required),
                         json::field<&R::createdAt>("createdAt", json::required));
}

struct MessagesListResponse {
  std::vector<PlatformChatMessage> messages;
};
constexpr auto json_declaration(json::tag<MessagesListResponse>) {
  using R = MessagesListResponse;
  // Defaulted, so a body without the key reads as an empty list. An empty result therefore does
  // not show whether the platform sent [] or nothing.
  return json::record<R>("MessagesListResponse", json::field<&R::messages>("messages", json::defaulted));
}

// ---- remote test runs

struct RemoteTestCase {
  std::string id;
  std::string origin;
  // Kept as text rather than an enum, so a word that is new to this program still reads; code that
  // branches on it needs a case for unknown values.
  std::string outcome;
  std::optional<std::string> message;  // may be left off the array form too
};
constexpr auto json_declaration(json::tag<RemoteTestCase>) {
  using R = RemoteTestCase;
  return json::record<R>("RemoteTestCase",
                         json::field<&R::id>("id", json::required),
                         json::field<&R::origin>("origin", json::required),
                         json::field<&R::outcome>("outcome", json::required),
                         json::field<&R::message>("message", json::defaulted));
}

// Four separate counts and no total. 5 passed, 1 failed, 0 errors and 2 skipped make 8 tests; add
// them in a wider type if they may be large, since a 32-bit unsigned sum wraps.
struct RemoteSummary {
  std::uint32_t passed = 0;
  std::uint32_t failed = 0;
  std::uint32_t errors = 0;
  std::uint32_t skipped = 0;
};
constexpr auto json_declaration(json::tag<RemoteSummary>) {
  using R = RemoteSummary;
  // All four are required although RemoteRun defaults the summary as a whole: it may be missing
  // and then reads as zeros, but one that lacks a count does not read.
  return json::record<R>("RemoteSummary",
                         json::field<&R::passed>("passed", json::required),
                         json::field<&R::failed>("failed", json::required),
                         json::field<&R::errors>("errors", json::required),
                         json::field<&R::skipped>("skipped", json::required));
}

struct RemoteIgnored {
  std::string path;
  // Free text from the platform, whereas LeftOutEntry::reason for the local snapshot is an enum,
  // so the two cannot be compared directly.
  std::string reason;
};
constexpr auto json_declaration(json::tag<RemoteIgnored>) {
  using R = RemoteIgnored;
  return json::record<R>("RemoteIgnored",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::reason>("reason", json::required));
}

struct RemoteRun {
  std::string status;
  std::optional<std::string> statusReason;
  std::string candidateSnapshotHash;
  std::string suiteVersion;
  std::string environmentVersion;
  std::vector<RemoteTestCase> tests;
  // Read from the body, not counted from tests. Since both are defaulted, four zeros can also mean
  // that no summary came, so judge a run by its status as well.
  RemoteSummary summary;
  std::vector<std::string> restoredTrusted;
  std::vector<RemoteIgnored> ignored;
  std::string output;
  // Belongs with output and says whether that text was cut. It is false as well when the key was
  // left out, because the field is defaulted.
  bool outputTruncated = false;
};
constexpr auto json_declaration(json::tag<RemoteRun>) {
  using R = RemoteRun;
  // status, candidateSnapshotHash and suiteVersion are the required keys. The results are
  // defaulted, so a run that has none to give still reads, with empty lists and an empty output.
  return json::record<R>("RemoteRun",
                         json::field<&R::status>("status", json::required),
                         json::field<&R::statusReason>("statusReason", json::optional),
                         json::field<&R::candidateSnapshotHash>("candidateSnapshotHash", json::required),
                         json::field<&R::suiteVersion>("suiteVersion", json::required),
                         json::field<&R::environmentVersion>("environmentVersion", json::defaulted),
                         json::field<&R::tests>("tests", json::defaulted),
                         json::field<&R::summary>("summary", json::defaulted),
                         json::field<&R::restoredTrusted>("restoredTrusted", json::defaulted),
                         json::field<&R::ignored>("ignored", json::defaulted),
                         json::field<&R::output>("output", json::defaulted),
                         json::field<&R::outputTruncated>("outputTruncated", json::defaulted));
}

struct RemoteRunResponse {
  std::string runId;
  bool reused = false;
  // Present whether or not run is. When run is there it has a status of its own, and the type does
  // not tie the two together, so choose deliberately which one to read.
  std::string status;
  // None when the answer holds no run, so test it before reading results; runId is required and
  // stays available in that case.
  std::optional<RemoteRun> run;
};
constexpr auto json_declaration(json::tag<RemoteRunResponse>) {
  using R = RemoteRunResponse;
  // runId and status are enough for a body to read. reused then stays false, which therefore also
  // covers an answer that does not mention it.
  return json::record<R>("RemoteRunResponse",
                         json::field<&R::runId>("runId", json::required),
                         json::field<&R::reused>("reused", json::defaulted),
                         json::field<&R::status>("status", json::required),
                         json::field<&R::run>("run", json::defaulted));
}

}  // namespace varnex::sim
