// The command row of the project upload.
#include "command/command_row.hpp"
#include "project_upload/project_upload.hpp"
#include "records/json/json.hpp"

namespace varnex::project_upload {

// Adds the upload's single row, whose handler hands its five arguments to projects_upload with the
// default settings, so the 180-second timeout applies. It holds state by reference, so state must
// outlive every call through the table.
void register_project_upload_commands(CommandTable& table, AppState& state) {
  using namespace args;
  table.add(async_command(
      "projects_upload",
      with_args(text("linkId"), text("name"), text("manifest"), text("intent"), optional_text("contentHash")),
      [&state](const std::string& id, const std::string& name, const std::string& manifest, const std::string& intent,
               const std::optional<std::string>& content_hash) {
        return projects_upload(state, id, name, manifest, intent, content_hash);
      },
      json::WriteResult{}));
}

}  // namespace varnex::project_upload
