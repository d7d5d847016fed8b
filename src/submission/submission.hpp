// Handing a simulation session in: the package hash over the workspace's
// files and event log, the two roads of the submission (the files inside
// the submission when the workspace has a package file, a state save before
// it otherwise), the receipt kept in `.varnex/receipt.json`, and reading
// that receipt back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_table.hpp"
#include "error/app_error.hpp"
#include "records/receipt.hpp"
#include "records/session_forms.hpp"
#include "session/session_core.hpp"
#include "sync/workspace_snapshot.hpp"
#include "util/sha256.hpp"

namespace varnex::auth {
class AuthContext;
}

namespace varnex::submission {

// SHA-256 as lower-case hex over, for each file in the order given, its
// path, 0x00, its text, 0x00; then for each event its seq in decimal, 0x00,
// its kind, 0x00, its payload as compact JSON with keys in byte order
// (nothing when it cannot be written), 0x00. Time stamps and platform ids
// are not part of it. Fed as the log is read, so the log is never held whole.
class PackageHash {
 public:
  void add_files(const sync::FilePairs& files);
  // One file a piece at a time, as add_files hashes it whole.
  void begin_file(std::string_view path);
  void add_text(std::string_view piece) { hash_.update(piece); }
  void end_file();
  void add_event(const Event& event);
  std::string finish_hex() { return hash_.finish_hex(); }

 private:
  Sha256 hash_;
};

// The same over a list of events held in memory. Pure.
std::string compute_package_hash(const sync::FilePairs& files, const std::vector<Event>& events);

// A hand-in's request body written straight from the workspace's files as
// they are read (sync/files_body.hpp): the files go into the body and the
// package hash, and no other copy of them is held. `files`: how many;
// `left_out`: what the snapshot left out, named.
struct HandInBody {
  std::string text;
  std::uint64_t files = 0;
  sync::LeftOutEntries left_out;
};

// The submit body of the package road: the text submit_body writes for
// these answers and the file snapshot of the workspace's files (their texts
// and SHA-256 under each path) with the scenario's id and version.
Result<HandInBody> package_submit_body(const std::filesystem::path& root, PackageHash& hash,
                                       const nlohmann::json& answers, bool external_ai_disclosed,
                                       std::string_view scenario_id, std::string_view scenario_version,
                                       const sync::SnapshotHook& before_step = {});

// The state save of the state road: the text state_save_body writes for a
// patch of the workspace value and, when given, the notes.
Result<HandInBody> workspace_state_body(const std::filesystem::path& root, PackageHash& hash,
                                        std::uint64_t base_revision, const std::optional<std::string>& notes,
                                        const sync::SnapshotHook& before_step = {});

// `.varnex/receipt.json` of a workspace.
std::filesystem::path receipt_path(const std::filesystem::path& root);
// The receipt's file form written whole below the workspace's `.varnex` as
// get_receipt reads it (session/state_folder.hpp, made when missing): a link
// in its place is refused with the read's text, never written through.
Result<void> write_receipt(const std::filesystem::path& root, const Receipt& receipt);
// Eleven short members: a file larger than this is no receipt, and is not read.
inline constexpr std::size_t kReceiptFileMaxBytes = 1u << 20;

// The command submit: snapshot, hash, hand-in, receipt file, the local event
// "session_submitted", and the session marked submitted. Until that last
// step the session stays active whatever fails. A second call while one is
// under way is Execution "the session is already being submitted". Blocks
// on the network: workers only.
// A session record that cannot be written after the hand-in goes to `errors`.
Result<Receipt> submit(auth::AuthContext& auth, session::SessionCore& core, RecentErrorLog& errors,
                       const nlohmann::json& handoff, bool external_ai_disclosed);

// The command get_receipt: Auth "Sign in to view your receipt" when nobody
// is signed in, NoSession without a workspace, Io when the file is missing
// or does not read as a Receipt. Reads one small file: any thread.
Result<Receipt> get_receipt(const session::SessionState& state);

void register_submission_commands(CommandTable& table, session::SessionCore& core, RecentErrorLog& errors,
                                  auth::AuthContext& auth);

}  // namespace varnex::submission
