#include "submission/submission.hpp"
#include "util/file_read.hpp"

namespace varnex::submission {

std::filesystem::path receipt_path(const std::filesystem::path& root) { return root / ".varnex" / "receipt.json"; }

Result<Receipt> get_receipt(const session::SessionState& state) {
  // Asked first: a signed-out candidate learns nothing of the workspace.
  if (!state.current_user_id()) return fail(AppError::auth("Sign in to view your receipt"));
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  auto text = read_capped_file(receipt_path(*root), kReceiptFileMaxBytes);
  if (!text) return fail(text.error());
  auto receipt = json::read_json<Receipt>(*text);
  if (!receipt) return fail(AppError::io(receipt.error().display()));
  return std::move(*receipt);
}

}  // namespace varnex::submission
