// The provisioning screen alone under strict mode in a development build,
// where React mounts every effect twice.
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "../../../src/styles.css";
import { ProvisioningScreen } from "../../../src/screens/simulation/ProvisioningScreen";

function Page() {
  const [done, setDone] = useState<string | null>(null);
  if (done) return <p id="done">{done}</p>;
  return <ProvisioningScreen onDone={(v) => setDone(String(v.platform_session_id))} onBack={() => setDone("back")} />;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);
