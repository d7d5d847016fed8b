/*
 * Runs a project scan on the blocking pool and turns its outcome into the command's answer. The
 * folder is resolved inside the same task, just before the scan.
 */
#include "collect/collect_list.hpp"

#include <exception>

#include <fmt/format.h>

#include "collect/scan.hpp"

namespace varnex::collect {

Result<CollectListing> collect_list_in(const ProjectFolder& folder, const ScanOptions& options) {
  auto scanned = scan_project(folder.path, kCollectMaxEntries, kCollectMaxDepth, options);
  if (!scanned) {
    // Io is rebuilt from the error number; the other kinds keep the scan's message behind a fixed
    // prefix.
    if (scanned.error().kind == ScanError::Kind::Io) return fail(io_error_from_errno(scanned.error().error));
    // Io has already returned, so whatever is not RootRefused here is the entry limit.
    const char* kind = scanned.error().kind == ScanError::Kind::RootRefused ? "root_refused" : "too_many_entries";
    return fail(AppError::execution(std::string(kind) + ": " + scanned.error().message));
  }
  return CollectListing{folder.root_name, std::move(scanned->files), std::move(scanned->skipped),
                        std::move(scanned->attribute_paths)};
}

Result<CollectListing> collect_list_on(runtime::TaskPool& blocking,
                                       std::function<Result<ProjectFolder>()> resolve) {
  try {
    return blocking.run([resolve = std::move(resolve)]() -> Result<CollectListing> {
      auto folder = resolve();
      if (!folder) return fail(std::move(folder.error()));
      return collect_list_in(*folder);
    });
  } catch (const std::exception& e) {
    return fail(AppError::internal_fault(fmt::format("collect_list: {}", e.what())));
  } catch (...) {
    return fail(AppError::internal_fault("collect_list: unknown failure"));
  }
}

}  // namespace varnex::collect
