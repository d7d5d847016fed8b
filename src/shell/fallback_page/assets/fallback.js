// The page a build carries when the real page was not built: it shows that
// the window, the asset table and the command channel work, nothing more.
const shell = window.__VARNEX__;
const waiting = new Map();
const handlers = new Map();
let lastId = 0;

function receive(message) {
  if (typeof message.event === "string") {
    for (const handler of handlers.get(message.event) ?? []) handler(message.payload);
    return;
  }
  const settle = waiting.get(message.id);
  if (!settle) return;
  waiting.delete(message.id);
  settle(message);
}

function call(name, args = {}) {
  return new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, (reply) => ("err" in reply ? reject(reply.err) : resolve(reply.ok)));
    shell.post({ id, name, args });
  });
}

async function on(event, handler) {
  if (!handlers.has(event)) handlers.set(event, []);
  handlers.get(event).push(handler);
  await call("plugin:event|listen", { event });
}

function line(text) {
  const p = document.createElement("p");
  p.className = "line";
  p.textContent = text;
  document.querySelector("main").append(p);
}

function describe(value) {
  return typeof value === "string" ? value : JSON.stringify(value);
}

const root = document.getElementById("root");
root.innerHTML = "<main><h1>Varnex</h1><p>This build carries no page. Build the page, then the client again.</p></main>";

if (!shell) {
  line("command channel: not available");
} else {
  shell.receive = receive;
  on("assignment-link", (id) => line(`event assignment-link: ${describe(id)}`))
    .then(() => call("assignment_link_take"))
    .then((ok) => line(`command channel: ready (assignment link ${describe(ok)})`))
    .catch((err) => line(`command channel: ${describe(err)}`));
}
