// Fuzz target of the JSON text reader. Besides finding crashes and sanitizer
// reports it checks three properties on every input:
//  - a free value that reads is written (both styles) to text that reads back
//    to the same value;
//  - a record that reads is written to text that reads back and writes the
//    same again;
//  - a record that reads from text also reads from the parsed value of the
//    same text, to the same record.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/argument_records.hpp"
#include "records/session_forms.hpp"

namespace {

using namespace varnex;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "property broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

template <class T>
void check_record(std::string_view text, const std::expected<nlohmann::json, json::JsonReadError>& value) {
  auto from_text = json::read_json<T>(text);
  if (!from_text) return;
  const std::string written = json::to_json_text(*from_text);
  auto again = json::read_json<T>(written);
  if (!again) broken("record written does not read back", again.error().display());
  if (json::to_json_text(*again) != written) broken("record changes when read back", written);
  if (json::to_indented_json_text(*again) != json::to_indented_json_text(*from_text)) {
    broken("indented record changes when read back", written);
  }
  if (value) {
    auto from_value = json::read_json<T>(*value);
    if (!from_value) broken("record reads from text but not from its value", from_value.error().display());
    if (json::to_json_text(*from_value) != written) broken("text and value readers disagree", written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = json::read_json_value(text);
  if (value) {
    for (const std::string& written : {json::to_json_text(*value), json::to_indented_json_text(*value)}) {
      auto back = json::read_json_value(written);
      if (!back) broken("free value written does not read back", back.error().display());
      if (*back != *value) broken("free value changes when read back", written);
    }
  }
  check_record<WriteRequest>(text, value);
  check_record<BugReportDraft>(text, value);
  check_record<FrontendEvent>(text, value);
  check_record<EditorActivity>(text, value);
  check_record<std::vector<FrozenFile>>(text, value);
  check_record<CheckRecord>(text, value);
  check_record<SyncSummary>(text, value);
  check_record<Event>(text, value);
  check_record<EventPost>(text, value);
  check_record<FileSnapshot>(text, value);
  check_record<std::optional<WriteRequest>>(text, value);
  check_record<std::vector<std::int64_t>>(text, value);
  check_record<std::map<std::string, std::uint32_t>>(text, value);
  return 0;
}
