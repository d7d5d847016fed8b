// The two user scripts that carry the command channel into every frame (see
// README.md): the page's `window.__VARNEX__`, and the bridge that runs in an
// isolated script world, the only world where the message handler exists.
#pragma once

#include <string_view>

namespace varnex::shell {

inline constexpr const char* kMessageHandlerName = "varnex";
inline constexpr const char* kBridgeWorldName = "varnex-bridge";

// Page world, every frame, at document start.
extern const char* const kPageWorldScript;
// Bridge world, every frame, at document start.
extern const char* const kBridgeWorldScript;
// The key of a reply whose result is raw bytes, as base64; the bridge hands
// the page `ok` as a Uint8Array instead. Spelled the same in the bridge.
inline constexpr const char* kBytesReplyKey = "okBytes";
// The keys of a reply whose result (or failure value) is JSON, as its text;
// the bridge hands the page `ok` (or `err`) read from it. Spelled the same in
// the bridge.
inline constexpr const char* kJsonReplyKey = "okJson";
inline constexpr const char* kJsonFailureKey = "errJson";
// Called in the bridge world of the main frame with one message object.
inline constexpr std::string_view kBridgeDeliverFunction = "__varnexDeliver";

}  // namespace varnex::shell
