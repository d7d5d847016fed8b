#include "sync/workspace_snapshot.hpp"
#include "test_runs/test_runs.hpp"
#include "util/sha256.hpp"

namespace varnex::test_runs {

Result<SnapshotMap> snapshot_workspace_map(const std::filesystem::path& root) {
  sync::FilePairs pairs;
  if (auto taken = sync::snapshot_workspace_files(root, pairs); !taken) return fail(taken.error());
  SnapshotMap files;
  for (auto& [path, text] : pairs) files.insert_or_assign(std::move(path), std::move(text));
  return files;
}

std::string fingerprint_workspace(const SnapshotMap& files) {
  static constexpr char kZero = '\0';
  Sha256 digest;
  for (const auto& [path, text] : files) {
    digest.update(path);
    digest.update(std::string_view(&kZero, 1));
    digest.update(text);
    digest.update(std::string_view(&kZero, 1));
  }
  return digest.finish_hex();
}

Result<std::string> workspace_fingerprint(const session::SessionState& state) {
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  auto files = snapshot_workspace_map(*root);
  if (!files) return fail(files.error());
  return fingerprint_workspace(*files);
}

}  // namespace varnex::test_runs
