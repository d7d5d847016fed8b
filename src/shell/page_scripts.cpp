#include "shell/page_scripts.hpp"

namespace varnex::shell {

// Calls and replies are messages to this very window: the bridge of this
// window is the only other listener that takes them. A message port between
// the two worlds would be carried through another process, one round trip
// per message, which cost more than the command itself. Both listeners are
// added before any script of the page, so the page's own listeners never see
// the channel's messages.
const char* const kPageWorldScript = R"js((() => {
  "use strict";
  const shell = {};
  window.addEventListener("message", (event) => {
    const data = event.data;
    // A frame's message to this window names that frame as its source.
    if (event.source !== window || data === null || typeof data !== "object" || data.varnexReply !== true) return;
    event.stopImmediatePropagation();
    const receive = shell.receive;
    if (typeof receive === "function") receive(data.message);
  }, true);
  Object.defineProperty(shell, "post", {
    value: (message) => window.postMessage({ varnexCall: true, message }, "*"),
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
  // Posted to this window only: a message never outlives its document.
  const toPage = (message, transfer) => window.postMessage({ varnexReply: true, message }, "*", transfer ?? []);
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  const answer = (reply) => {
    if (reply === null || typeof reply !== "object" || typeof reply.okBytes !== "string") {
      toPage(reply);
      return;
    }
    let bytes;
    try {
      bytes = fromBase64(reply.okBytes);
    } catch {
      toPage({ id: reply.id, err: "the reply could not be read" });
      return;
    }
    toPage({ id: reply.id, ok: bytes }, [bytes.buffer]);
  };
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== window || data === null || typeof data !== "object" || data.varnexCall !== true) return;
    event.stopImmediatePropagation();
    const message = data.message;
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
