// What a captured session's recording covers: the tool's coverage manifest
// when it is JSON, else a local estimate; the adapters' own limits either way.
#include <limits>

#include "capture_sessions/capture_sessions.hpp"
#include "util/json_strings.hpp"

namespace varnex::capture_sessions {
namespace {

// The camelCase member, or only when that key is absent the snake_case one.
// A camelCase member of the wrong type is not replaced by the other key.
const nlohmann::json* manifest_member(const nlohmann::json& manifest, const char* camel, const char* snake) {
  if (!manifest.is_object()) return nullptr;
  if (auto it = manifest.find(camel); it != manifest.end()) return &*it;
  if (auto it = manifest.find(snake); it != manifest.end()) return &*it;
  return nullptr;
}

// A JSON integer from 0 to 4294967295; a fraction or an exponent (3.0, 1e3)
// is no integer. Larger counts do not fit the reply and are left out.
std::optional<std::uint32_t> manifest_count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

CaptureCoverage local_estimate(const std::vector<std::string>& adapter_signals) {
  return CaptureCoverage{
      .source = "local_estimate",
      .coverageStatus = "partial_consent_or_drops",
      .countsByCategory = {},
      .unsupportedEventsCount = std::nullopt,
      .missingEventSignals = adapter_signals,
      .blindSpots = {"Only events from installed hooks inside the recorded folder are visible.",
                     "Missing capture means unknown, not manual authorship."},
  };
}

}  // namespace

CaptureCoverage session_coverage(const std::optional<std::string>& manifest_bytes,
                                 const std::vector<std::string>& adapter_signals) {
  if (!manifest_bytes) return local_estimate(adapter_signals);
  auto parsed = json::read_json_value(*manifest_bytes);
  if (!parsed) return local_estimate(adapter_signals);
  const nlohmann::json& doc = *parsed;

  CaptureCoverage out;
  out.source = "manifest_file";
  if (const nlohmann::json* status = manifest_member(doc, "coverageStatus", "coverage_status"); status && status->is_string()) {
    out.coverageStatus = status->get<std::string>();
  }
  if (const nlohmann::json* counts = manifest_member(doc, "countsByCategory", "counts_by_category");
      counts && counts->is_object()) {
    for (const auto& [category, value] : counts->items()) {
      if (auto n = manifest_count(value)) out.countsByCategory[category] = *n;
    }
  }
  if (const nlohmann::json* unsupported = manifest_member(doc, "unsupportedEventsCount", "unsupported_events_count")) {
    out.unsupportedEventsCount = manifest_count(*unsupported);
  }
  if (const nlohmann::json* blind = manifest_member(doc, "blindSpots", "blind_spots"); blind && blind->is_array()) {
    out.blindSpots = collect_json_strings(*blind);
  }
  out.missingEventSignals = adapter_signals.empty() ? out.blindSpots : adapter_signals;
  return out;
}

}  // namespace varnex::capture_sessions
