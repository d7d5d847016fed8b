// What `react-dom/client` resolves to in this build (vite.config.ts): Preact's
// root, with passive effects and their clean-ups run in a microtask after
// each commit instead of after the next frame. React runs them before the
// next input event once an input caused the render; the screens rely on that,
// for instance a draft saved on leaving a screen must be the last typed, and
// an editor must not be handed a value older than the keys already pressed.
import { options } from "preact";

options.requestAnimationFrame = (flush) => queueMicrotask(flush);

export { createRoot } from "preact/compat/client";
