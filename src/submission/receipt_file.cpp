#include "submission/submission.hpp"
#include <fcntl.h>

#include <cerrno>

#include "files/file_read.hpp"
#include "files/folder_listing.hpp"

namespace varnex::submission {

std::filesystem::path receipt_path(const std::filesystem::path& root) { return root / ".varnex" / "receipt.json"; }

Result<Receipt> get_receipt(const session::SessionState& state) {
  // Asked first: a signed-out candidate learns nothing of the workspace.
  if (!state.current_user_id()) return fail(AppError::auth("Sign in to view your receipt"));
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  // The workspace is the root; the receipt is read below it, its state
  // folder not followed if it is a link.
  const UniqueFd workspace(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!workspace) return fail(io_error_from_errno(errno));
  auto state_folder = open_folder_at(workspace.get(), ".varnex");
  if (!state_folder) return fail(io_error_from_errno(state_folder.error()));
  auto text = read_capped_file_at(state_folder->get(), "receipt.json", kReceiptFileMaxBytes);
  if (!text) return fail(text.error());
  auto receipt = json::read_json<Receipt>(*text);
  if (!receipt) return fail(AppError::io(receipt.error().display()));
  return std::move(*receipt);
}

}  // namespace varnex::submission
