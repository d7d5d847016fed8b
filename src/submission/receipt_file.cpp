#include "submission/submission.hpp"

#include "files/atomic_file.hpp"
#include "files/file_read.hpp"
#include "session/state_folder.hpp"

namespace varnex::submission {

namespace {

constexpr const char* kReceiptName = "receipt.json";

}  // namespace

std::filesystem::path receipt_path(const std::filesystem::path& root) {
  return root / session::kStateFolder / kReceiptName;
}

Result<void> write_receipt(const std::filesystem::path& root, const Receipt& receipt) {
  auto state_folder = session::open_state_folder(root, session::MissingStateFolder::create);
  if (!state_folder) return fail(state_folder.error());
  return write_file_atomic_in(state_folder->get(), kReceiptName, write_receipt_file(receipt));
}

Result<Receipt> get_receipt(const session::SessionState& state) {
  // Asked first: a signed-out candidate learns nothing of the workspace.
  if (!state.current_user_id()) return fail(AppError::auth("Sign in to view your receipt"));
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  // The workspace is the root; the receipt is read below it, its state
  // folder not followed if it is a link.
  auto state_folder = session::open_state_folder(*root);
  if (!state_folder) return fail(state_folder.error());
  auto text = read_capped_file_at(state_folder->get(), kReceiptName, kReceiptFileMaxBytes, FinalLink::Refuse);
  if (!text) return fail(text.error());
  auto receipt = json::read_json<Receipt>(*text);
  if (!receipt) return fail(AppError::io(receipt.error().display()));
  return std::move(*receipt);
}

}  // namespace varnex::submission
