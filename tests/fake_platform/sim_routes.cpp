/*
 * Builds session and invitation answers as new JSON values, so a test may alter one freely. The
 * session starts from a fixed text, and the variant with files is that same session with one
 * member added, so a change to the text reaches both. The invitations are composed from their
 * arguments directly.
 */
#include "fake_platform/sim_routes.hpp"

namespace varnex::fake {

nlohmann::json full_session_json(std::string_view id) {
  return nlohmann::json::parse(R"({
    "session": {"id": "", "status": "not_started", "durationMinutes": 90, "startedAt": null, "endsAt": null,
                "submittedAt": null, "curveballPresentedAt": null, "curveballAcknowledgedAt": null},
    "content": {"title": "Billing fix", "stakeholders": []},
    "workbench": {},
    "gate": {"consentPolicyVersion": "v1", "consentAccepted": false, "preflightOk": true,
             "preflightLimitations": [], "desktopRequired": true},
    "state": {"revision": 3, "currentTaskId": null, "notes": "", "deliverable": null, "workspace": {},
              "completedTaskIds": []},
    "messages": [],
    "file_package": null
  })")
      .patch(nlohmann::json::array({{{"op", "replace"}, {"path", "/session/id"}, {"value", std::string(id)}}}));
}

nlohmann::json full_session_with_files(const nlohmann::json& files, std::string_view id) {
  auto session = full_session_json(id);
  // The base session has "workspace" as an empty object, so this adds "files" and leaves the rest
  // of the state, revision 3 included, as it was.
  session["state"]["workspace"]["files"] = files;
  return session;
}

// The empty lists are written as json::array() because bare empty braces would not give a JSON
// array.
nlohmann::json invitation_preview_json(std::string_view organization, std::string_view title) {
  return {{"ok", true},
          {"reason", nullptr},
          {"invitation",
           {{"status", "pending"},
            {"candidateEmail", nullptr},
            {"candidateName", nullptr},
            {"expiresAt", "2027-01-01T00:00:00Z"},
            {"organizationName", std::string(organization)},
            {"simulation",
             {{"title", std::string(title)}, {"roleTitle", "Engineer"}, {"scenarioSummary", ""},
              {"durationMinutes", 90}, {"toolsAvailable", nlohmann::json::array()},
              {"skillsEvaluated", nlohmann::json::array()}}}}}};
}

nlohmann::json inbox_invitation_json(std::string_view id) {
  return {{"id", std::string(id)},         {"organizationName", "Acme"},  {"simulationTitle", "Billing fix"},
          {"roleTitle", "Engineer"},       {"candidateName", "Ana"},      {"status", "pending"},
          {"expiresAt", "2027-01-01T00:00:00Z"}, {"token", "tok"}};
}

}  // namespace varnex::fake
