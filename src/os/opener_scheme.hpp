// Making this program the opener of varnex: links for the current user: a
// desktop entry under $XDG_DATA_HOME/applications that handles
// x-scheme-handler/varnex, made the default handler with xdg-mime.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varnex::os {

inline constexpr std::string_view kLinkScheme = "varnex";
inline constexpr std::string_view kSchemeHandlerEntry = "ai.varnex.desktop-url-handler.desktop";

// Whether the running program was installed by the system's package
// manager, whose package declares the scheme handler itself.
bool installed_by_system_package();

// The running program's own path.
std::filesystem::path own_executable();

// Writes (or rewrites) the entry for `executable` and makes it the default
// handler. The error is the reason for the candidate.
std::expected<void, std::string> register_link_scheme(const std::filesystem::path& executable);

// The desktop entry's text for `executable`.
std::string scheme_handler_entry(const std::filesystem::path& executable);

}  // namespace varnex::os
