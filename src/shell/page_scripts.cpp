#include "shell/page_scripts.hpp"

namespace varnex::shell {

// The port arrives from the bridge by a message to this very window; until
// then posts wait in a queue. Only the window's own message with a port is
// taken, before any listener of the page can see it.
const char* const kPageWorldScript = R"js((() => {
  "use strict";
  let port = null;
  const queue = [];
  const shell = {};
  const take = (event) => {
    if (port !== null || event.source !== window || !event.data || event.data.varnexPort !== true ||
        event.ports.length !== 1) {
      return;
    }
    event.stopImmediatePropagation();
    window.removeEventListener("message", take, true);
    port = event.ports[0];
    port.onmessage = (message) => {
      const receive = shell.receive;
      if (typeof receive === "function") receive(message.data);
    };
    for (const pending of queue.splice(0)) port.postMessage(pending);
  };
  window.addEventListener("message", take, true);
  Object.defineProperty(shell, "post", {
    value: (message) => {
      if (port !== null) port.postMessage(message);
      else queue.push(structuredClone(message));
    },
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
  const channel = new MessageChannel();
  const port = channel.port1;
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  const answer = (reply) => {
    if (reply === null || typeof reply !== "object" || typeof reply.okBytes !== "string") {
      port.postMessage(reply);
      return;
    }
    let bytes;
    try {
      bytes = fromBase64(reply.okBytes);
    } catch {
      port.postMessage({ id: reply.id, err: "the reply could not be read" });
      return;
    }
    port.postMessage({ id: reply.id, ok: bytes }, [bytes.buffer]);
  };
  port.onmessage = (event) => {
    const message = event.data;
    handler.postMessage({ frame, origin: location.origin, message }).then(
      answer,
      (error) => port.postMessage({
        id: message !== null && typeof message === "object" ? message.id : null,
        err: String(error && error.message ? error.message : error),
      }));
  };
  if (frame === "main") globalThis.__varnexDeliver = (message) => port.postMessage(message);
  window.postMessage({ varnexPort: true }, "*", [channel.port2]);
})();
)js";

}  // namespace varnex::shell
