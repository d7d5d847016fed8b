#include "submission/submission.hpp"
#include "util/file_read.hpp"

namespace varnex::submission {

namespace {

// A value that is no receipt at all names the record with its length, as
// its readers have always been told ("invalid type: integer `5`, expected
// struct Receipt with 11 elements"); the record layer's own name for it is
// "struct Receipt". Only the record's own type error ends this way: its
// members are texts, counts and flags.
std::string receipt_read_failure(json::JsonReadError error) {
  constexpr std::string_view kRecordLayerName = "expected struct Receipt";
  if (error.message.starts_with("invalid type: ") && error.message.ends_with(kRecordLayerName)) {
    error.message += " with 11 elements";
  }
  return error.display();
}

}  // namespace

std::filesystem::path receipt_path(const std::filesystem::path& root) { return root / ".varnex" / "receipt.json"; }

Result<Receipt> get_receipt(const session::SessionState& state) {
  // Asked first: a signed-out candidate learns nothing of the workspace.
  if (!state.current_user_id()) return fail(AppError::auth("Sign in to view your receipt"));
  auto root = state.get_workspace_root();
  if (!root) return fail(root.error());
  auto text = read_capped_file(receipt_path(*root), kReceiptFileMaxBytes);
  if (!text) return fail(text.error());
  auto receipt = json::read_json<Receipt>(*text);
  if (!receipt) return fail(AppError::io(receipt_read_failure(std::move(receipt.error()))));
  return std::move(*receipt);
}

}  // namespace varnex::submission
