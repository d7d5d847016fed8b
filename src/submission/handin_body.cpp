#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/json/json.hpp"
#include "submission/submission.hpp"
#include "sync/files_body.hpp"
#include "util/sha256.hpp"

namespace varnex::submission {
namespace {

constexpr std::string_view kDoing = "hand in the work";

std::string json_text(std::string_view text) {
  json::JsonWriter writer;
  writer.string(text);
  return writer.take();
}

// A file begun in the hash; one read in pieces may yet be dropped, so the
// hash as it stood before it is kept in `before` until the next begins.
void begin_file(PackageHash& hash, std::optional<PackageHash>& before, const std::string& path, bool in_pieces) {
  if (in_pieces) {
    before.emplace(hash);
  } else {
    before.reset();
  }
  hash.begin_file(path);
}

}  // namespace

Result<HandInBody> package_submit_body(const std::filesystem::path& root, PackageHash& hash,
                                       const nlohmann::json& answers, bool external_ai_disclosed,
                                       std::string_view scenario_id, std::string_view scenario_version,
                                       const sync::SnapshotHook& before_step) {
  // {"answers":…,"externalAiDisclosed":…,"fileSnapshot":{"files":{…},
  // "manifest":{…},"scenarioId":…,"scenarioVersion":…}}: the keys in byte
  // order, as the free value submit_body dumps.
  HandInBody body;
  body.text = fmt::format(R"({{"answers":{},"externalAiDisclosed":{},"fileSnapshot":{{"files":{{)", answers.dump(),
                          external_ai_disclosed ? "true" : "false");
  const std::string ids = fmt::format(R"(}},"scenarioId":{},"scenarioVersion":{}}}}})", json_text(scenario_id),
                                      json_text(scenario_version));
  // Each file's digest goes into the manifest after the texts.
  std::vector<std::pair<std::string, std::string>> manifest;
  std::optional<Sha256> digest;
  std::optional<PackageHash> before;
  const sync::FileTap tap{.begin =
                              [&](const std::string& path, bool in_pieces) {
                                begin_file(hash, before, path, in_pieces);
                                digest.emplace();
                              },
                          .piece =
                              [&](std::string_view piece) {
                                hash.add_text(piece);
                                digest->update(piece);
                              },
                          .end =
                              [&](const std::string& path, std::uint64_t) {
                                hash.end_file();
                                manifest.emplace_back(path, digest->finish_hex());
                              },
                          .drop = [&](const std::string&) { hash = std::move(*before); }};
  // The manifest names each file again beside 64 digits, quotes, a colon
  // and a comma.
  auto files = sync::append_file_members(body.text, root, {.bytes = ids.size() + 16, .per_file = 72}, kDoing, tap,
                                         before_step, &body.left_out);
  if (!files) return fail(files.error());
  body.files = *files;
  body.text += R"(},"manifest":{)";
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    if (i > 0) body.text.push_back(',');
    body.text += json_text(manifest[i].first);
    body.text.push_back(':');
    body.text += json_text(manifest[i].second);
  }
  body.text += ids;
  return body;
}

Result<HandInBody> workspace_state_body(const std::filesystem::path& root, PackageHash& hash,
                                        std::uint64_t base_revision, const std::optional<std::string>& notes,
                                        const sync::SnapshotHook& before_step) {
  // {"baseRevision":N,"notes":…,"workspace":{"files":{…}}}, the keys in
  // byte order.
  HandInBody body;
  body.text = fmt::format(R"({{"baseRevision":{},)", base_revision);
  if (notes) body.text += fmt::format(R"("notes":{},)", json_text(*notes));
  body.text += R"("workspace":{"files":{)";
  std::optional<PackageHash> before;
  const sync::FileTap tap{
      .begin = [&](const std::string& path, bool in_pieces) { begin_file(hash, before, path, in_pieces); },
      .piece = [&](std::string_view piece) { hash.add_text(piece); },
      .end = [&](const std::string&, std::uint64_t) { hash.end_file(); },
      .drop = [&](const std::string&) { hash = std::move(*before); }};
  // Room for a longer revision when a conflict makes the save go again.
  auto files = sync::append_file_members(body.text, root, {.bytes = 3 + 24}, kDoing, tap, before_step, &body.left_out);
  if (!files) return fail(files.error());
  body.files = *files;
  body.text += "}}}";
  return body;
}

}  // namespace varnex::submission
