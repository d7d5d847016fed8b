// The editors a folder can be handed to, by the names the page uses, and
// the command each one's launcher is called by on the PATH.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace varnex::os {

struct Editor {
  std::string_view name;     // as the page names it
  std::string_view command;  // looked up on the PATH
};

inline constexpr std::array<Editor, 2> kEditors{{{"vscode", "code"}, {"cursor", "cursor"}}};

// None for a name the table does not hold.
constexpr std::optional<std::string_view> editor_command(std::string_view name) {
  for (const Editor& editor : kEditors) {
    if (editor.name == name) return editor.command;
  }
  return std::nullopt;
}

}  // namespace varnex::os
