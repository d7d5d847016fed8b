/*
 * Turns path and text pairs into a snapshot whose two maps share their keys.
 */
#include "records/session_forms.hpp"

#include "util/sha256.hpp"

namespace varnex {

FileSnapshot hash_package_files(const std::vector<std::pair<std::string, std::string>>& files, std::string scenario_id,
                                std::string scenario_version) {
  FileSnapshot snapshot;
  snapshot.scenarioId = std::move(scenario_id);
  snapshot.scenarioVersion = std::move(scenario_version);
  for (const auto& [path, text] : files) {
    // Assignment replaces, so a path given twice keeps its last text, and the digest below
    // follows.
    snapshot.files[path] = text;
    snapshot.manifest[path] = sha256_hex(text);
  }
  return snapshot;
}

}  // namespace varnex
