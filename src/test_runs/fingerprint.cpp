#include "sync/workspace_snapshot.hpp"
#include "test_runs/test_runs.hpp"
#include "util/sha256.hpp"

namespace varnex::test_runs {

namespace {

// One file's share of the digest: path, 0x00, text, 0x00, nothing else.
void feed(Sha256& digest, std::string_view path, std::string_view text) {
  static constexpr char kZero = '\0';
  digest.update(path);
  digest.update(std::string_view(&kZero, 1));
  digest.update(text);
  digest.update(std::string_view(&kZero, 1));
}

}  // namespace

Result<SnapshotMap> snapshot_workspace_map(const std::filesystem::path& root, std::vector<LeftOutEntry>* left_out) {
  SnapshotMap files;
  // Handed over in path order, so each goes in at the end without a search.
  auto taken = sync::visit_sorted_workspace_snapshot(
      root,
      [&](std::string path, std::string text) {
        files.insert_or_assign(files.end(), std::move(path), std::move(text));
      },
      {}, left_out);
  if (!taken) return fail(taken.error());
  return files;
}

std::string fingerprint_workspace(const SnapshotMap& files) {
  Sha256 digest;
  for (const auto& [path, text] : files) feed(digest, path, text);
  return digest.finish_hex();
}

Result<std::string> workspace_fingerprint(const session::SessionState& state, std::vector<LeftOutEntry>* left_out) {
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  // The same bytes as fingerprint_workspace over the map, but fed while the
  // later files are still being read, and each text dropped once fed.
  Sha256 digest;
  auto taken = sync::visit_sorted_workspace_snapshot(
      *root, [&](std::string path, std::string text) { feed(digest, path, text); }, {}, left_out);
  if (!taken) return fail(taken.error());
  return digest.finish_hex();
}

Result<std::string> workspace_fingerprint(session::SessionCore& core) {
  std::vector<LeftOutEntry> left_out;
  auto fingerprint = workspace_fingerprint(core.state, &left_out);
  if (fingerprint) core.sync.set_left_out(std::move(left_out));
  return fingerprint;
}

}  // namespace varnex::test_runs
