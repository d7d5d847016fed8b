import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import "./screens.css";
import { Root } from "./screens/Root";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
