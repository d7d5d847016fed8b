// The application data folder and the Documents folder, found the XDG way.
// Both read the environment through a lookup so tests can give their own.
// Nothing here creates a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnex::os {

inline constexpr std::string_view kAppIdentifier = "ai.varnex.desktop";

// The value of an environment variable, or none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The lookup of this process's environment.
EnvLookup process_environment();

// $HOME when it is an absolute path; none otherwise.
std::optional<std::filesystem::path> home_dir(const EnvLookup& env);

// {XDG_DATA_HOME}/ai.varnex.desktop, with ~/.local/share when XDG_DATA_HOME
// is unset, empty or relative (relative values are invalid by the XDG
// rules). None when it would need $HOME and $HOME is unset or relative.
std::optional<std::filesystem::path> app_data_dir(const EnvLookup& env);

// The XDG documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of
// user-dirs.dirs in $XDG_CONFIG_HOME (default ~/.config), "$HOME/" expanded.
// None when neither names one, when it names the home folder itself (the
// XDG way of turning a folder off), or when the folder does not exist.
std::optional<std::filesystem::path> documents_dir(const EnvLookup& env);

}  // namespace varnex::os
