#include "shell/page_scripts.hpp"

namespace varnex::shell {

// Calls and replies are events dispatched on this frame's own document,
// which both worlds share: a dispatch runs the other world's listener at
// once, in this process, and only scripts that can reach this document can
// dispatch on it (a frame of another origin cannot). A message port between
// the worlds would be carried through another process, one round trip per
// message; a message to the window would name the caller's window, not the
// frame's, when a parent calls into its frame. Both listeners are added
// before any script of the page and stop the channel's events at the
// document.
const char* const kPageWorldScript = R"js((() => {
  "use strict";
  const shell = {};
  document.addEventListener("varnex-reply", (event) => {
    event.stopImmediatePropagation();
    const receive = shell.receive;
    if (typeof receive === "function") receive(event.detail);
  }, true);
  Object.defineProperty(shell, "post", {
    value: (message) => document.dispatchEvent(new CustomEvent("varnex-call", { detail: message })),
    enumerable: true,
  });
  Object.defineProperty(window, "__VARNEX__", { value: shell, enumerable: false });
})();
)js";

// Runs where the page cannot reach: what it says of the frame and origin is
// what the frame really is.
const char* const kBridgeWorldScript = R"js((() => {
  "use strict";
  const frame = window.top === window ? "main" : "sub";
  // The page's own documents are never framed, not even by the page: a
  // framed copy could be made to click and post for the one on top. The
  // policy cannot tell a frame's navigation from the window's, so the
  // framed document stops here, before its first script.
  if (frame === "sub" && location.protocol === "varnex-app:") {
    window.stop();
    document.documentElement?.remove();
    return;
  }
  const handler = window.webkit.messageHandlers.varnex;
  const toPage = (message) => document.dispatchEvent(new CustomEvent("varnex-reply", { detail: message }));
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  const unreadable = (reply) => toPage({ id: reply.id, err: "the reply could not be read" });
  const answer = (reply) => {
    if (reply === null || typeof reply !== "object") {
      toPage(reply);
      return;
    }
    // A result or failure value comes as its JSON text, read here, in the
    // page's process.
    const failed = typeof reply.errJson === "string";
    if (failed || typeof reply.okJson === "string") {
      let value;
      try {
        value = JSON.parse(failed ? reply.errJson : reply.okJson);
      } catch {
        unreadable(reply);
        return;
      }
      toPage(failed ? { id: reply.id, err: value } : { id: reply.id, ok: value });
      return;
    }
    if (typeof reply.okBytes !== "string") {
      toPage(reply);
      return;
    }
    let bytes;
    try {
      bytes = fromBase64(reply.okBytes);
    } catch {
      unreadable(reply);
      return;
    }
    toPage({ id: reply.id, ok: bytes });
  };
  document.addEventListener("varnex-call", (event) => {
    event.stopImmediatePropagation();
    const message = event.detail;
    handler.postMessage({ frame, origin: location.origin, message }).then(
      answer,
      (error) => toPage({
        id: message !== null && typeof message === "object" ? message.id : null,
        err: String(error && error.message ? error.message : error),
      }));
  }, true);
  if (frame === "main") globalThis.__varnexDeliver = (message) => toPage(message);
})();
)js";

}  // namespace varnex::shell
