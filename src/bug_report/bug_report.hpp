// Bug reports: sent to the platform and listed back with their triage
// status. Nothing is kept on this computer.
//
// Both bodies send a request: workers only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.hpp"
#include "command/app_state.hpp"
#include "command/command_table.hpp"
#include "records/bug_report/bug_report_records.hpp"
#include "records/argument_records.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::bug_report {

// The screen's name when it is a slug (1 to 40 of a-z, 0-9, "-"), else "app".
std::string screen_slug(std::string_view screen);

// The report as sent: compact JSON, keys in alphabetical order; the
// screenshot only when there is one.
std::string build_bug_report_body(const BugReportDraft& draft, std::string_view app_version);

// The `reports` member of the list reply, read into records.
Result<std::vector<records::MyBugReport>> read_bug_report_list(const nlohmann::json& reply);

// Command bug_report_list.
Result<std::vector<records::MyBugReport>> bug_report_list(auth::AuthContext& auth);
// Command bug_report_submit.
Result<records::BugReportReceipt> bug_report_submit(auth::AuthContext& auth, const BugReportDraft& draft);

void register_bug_report_commands(CommandTable& table, AppState& state);

}  // namespace varnex::bug_report
