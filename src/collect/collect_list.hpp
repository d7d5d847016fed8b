// The body of the command collect_list: the listing of a connected project's
// folder, scanned on the blocking pool under the command's limits.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "error/app_error.hpp"
#include "collect/scan.hpp"
#include "records/collect_forms.hpp"
#include "runtime/task_pool.hpp"

namespace varnex::collect {

// A project folder as the link lookup resolves it.
struct ProjectFolder {
  std::filesystem::path path;  // the resolved real path
  std::string root_name;       // its display name
};

// Any thread; blocks for the whole walk. Scans with kCollectMaxEntries and
// kCollectMaxDepth; a scan failure is Execution "root_refused: …" or
// "too_many_entries: …", and Io with the system's text where a folder could
// not be opened or listed for want of descriptors or memory.
Result<CollectListing> collect_list_in(const ProjectFolder& folder, const ScanOptions& options = {});

// Runs `resolve` (the link's folder, whose error is the answer) and then
// collect_list_in in one task of `blocking`, and waits for it. A task that
// ends by throwing answers Execution with the failure's text.
Result<CollectListing> collect_list_on(runtime::TaskPool& blocking,
                                       std::function<Result<ProjectFolder>()> resolve);

}  // namespace varnex::collect
