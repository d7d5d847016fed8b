// Records that interface commands take as arguments. They are read from the
// call's parsed payload with json::read_argument<R> (the converter form the
// command rows take), and also read from text by the same declarations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "records/json/json.hpp"

namespace varnex {

// A bug report from the page's bug report dialog (`bug_report_submit`, draft).
struct BugReportDraft {
  std::string description;
  std::string steps;
  std::string expected;
  std::string severity;
  std::string screen;
  std::optional<std::string> screenshotBase64;
};
constexpr auto json_declaration(json::tag<BugReportDraft>) {
  using R = BugReportDraft;
  return json::record<R>("BugReportDraft",
                         json::field<&R::description>("description", json::required),
                         json::field<&R::steps>("steps", json::defaulted),
                         json::field<&R::expected>("expected", json::defaulted),
                         json::field<&R::severity>("severity", json::required),
                         json::field<&R::screen>("screen", json::required),
                         json::field<&R::screenshotBase64>("screenshotBase64", json::defaulted));
}

// A session event reported by the page (`append_event`, event).
struct FrontendEvent {
  std::string kind;
  nlohmann::json payload;  // any JSON, null included
};
constexpr auto json_declaration(json::tag<FrontendEvent>) {
  using R = FrontendEvent;
  return json::record<R>("FrontendEvent",
                         json::field<&R::kind>("kind", json::required),
                         json::field<&R::payload>("payload", json::required));
}

// One earlier turn of a conversation about a report (`report_ask`, history).
struct AskTurn {
  std::string role;
  std::string content;
};
constexpr auto json_declaration(json::tag<AskTurn>) {
  using R = AskTurn;
  return json::record<R>("AskTurn",
                         json::field<&R::role>("role", json::required),
                         json::field<&R::content>("content", json::required));
}

// A write of one workspace file at the revision the page last saw
// (`write_file`, req).
struct WriteRequest {
  std::string path;
  std::string content;
  std::uint64_t rev = 0;
};
constexpr auto json_declaration(json::tag<WriteRequest>) {
  using R = WriteRequest;
  return json::record<R>("WriteRequest",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::content>("content", json::required),
                         json::field<&R::rev>("rev", json::required));
}

// One file of a frozen submission (`sim_files_seal`, reviewed; and the
// `files` of a frozen submission's intent record).
struct FrozenFile {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sha256;
};
constexpr auto json_declaration(json::tag<FrozenFile>) {
  using R = FrozenFile;
  return json::record<R>("FrozenFile",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::bytes>("bytes", json::required),
                         json::field<&R::sha256>("sha256", json::required));
}

// A local check of a connected project (`projects_save_check`, check; and the
// `lastCheck` of a project link).
struct CheckRecord {
  std::string at;
  std::string digest;
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t removed = 0;
};
constexpr auto json_declaration(json::tag<CheckRecord>) {
  using R = CheckRecord;
  return json::record<R>("CheckRecord",
                         json::field<&R::at>("at", json::required),
                         json::field<&R::digest>("digest", json::required),
                         json::field<&R::added>("added", json::required | json::as_usize),
                         json::field<&R::changed>("changed", json::required | json::as_usize),
                         json::field<&R::removed>("removed", json::required | json::as_usize));
}

// The in-app editor's activity record (`sim_files_record`, event), tagged by
// "kind". Values are checked by the command, not by the reader.
struct ExternalChange {
  std::string path;
  std::string change;
};
constexpr auto json_declaration(json::tag<ExternalChange>) {
  using R = ExternalChange;
  return json::record<R>("ExternalChange",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::change>("change", json::required));
}

struct ConflictResolved {
  std::string path;
  std::string choice;
};
constexpr auto json_declaration(json::tag<ConflictResolved>) {
  using R = ConflictResolved;
  return json::record<R>("ConflictResolved",
                         json::field<&R::path>("path", json::required),
                         json::field<&R::choice>("choice", json::required));
}

struct TerminalCommand {
  std::string command;
  std::string outcome;
};
constexpr auto json_declaration(json::tag<TerminalCommand>) {
  using R = TerminalCommand;
  return json::record<R>("TerminalCommand",
                         json::field<&R::command>("command", json::required),
                         json::field<&R::outcome>("outcome", json::required));
}

struct EditorActivity : std::variant<ExternalChange, ConflictResolved, TerminalCommand> {
  using variant::variant;
};
// Declared with its first name, which the command list and failure texts show.
constexpr auto json_declaration(json::tag<EditorActivity>) {
  return json::tagged_union<EditorActivity>("SimActivity", "kind",
                                            json::alternative<ExternalChange>("external_change"),
                                            json::alternative<ConflictResolved>("conflict_resolved"),
                                            json::alternative<TerminalCommand>("terminal_command"));
}

}  // namespace varnex
