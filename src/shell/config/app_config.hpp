// The built-in configuration the shell is started with: identity, the one
// window, the page's origin and its content security policy. Fixed at build
// time; nothing here is read from a file or the environment.
#pragma once

#include <string_view>

namespace varnex::shell {

inline constexpr std::string_view kProductName = "Varnex";
inline constexpr std::string_view kAppId = "ai.varnex.desktop";
inline constexpr std::string_view kPackageName = "varnex-desktop";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Varnex";
inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
inline constexpr int kWindowMinWidth = 1100;
inline constexpr int kWindowMinHeight = 700;

// The page's own origin. A scheme of its own keeps the page apart from every
// web origin; WebKit treats it as secure (crypto.subtle) and CORS-enabled.
inline constexpr std::string_view kPageScheme = "varnex-app";
inline constexpr std::string_view kPageOrigin = "varnex-app://localhost";
inline constexpr std::string_view kPageEntryUrl = "varnex-app://localhost/";

// The deep-link scheme the desktop entry registers.
inline constexpr std::string_view kDeepLinkScheme = "varnex";

}  // namespace varnex::shell
