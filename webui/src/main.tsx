import "./boot";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import "./screens.css";
// Every screen's style sheet is in the first one, in this order, so a screen
// whose code arrives later never shows unstyled.
import "./screens/evidence/evidence.css";
import "./screens/eng/eng.css";
import "./screens/authored/terminal/terminal.css";
import "./screens/authored/workbench/workbench.css";
import "./screens/authored/authored.css";
import "./screens/simulation/simulation.css";
import { keepFocus } from "./components/stepFocus";
import { Root } from "./screens/Root";

// The focus never falls to the body when the control that had it goes.
keepFocus();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
