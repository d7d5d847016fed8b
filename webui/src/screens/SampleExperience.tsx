// The sample workspace, loaded as its own chunk when first opened.
import { PendingScreen } from "./Pending";

export default function SampleExperience({ onExit }: { onExit: () => void }) {
  return (
    <PendingScreen text="Loading the sample workspace…">
      <button type="button" className="btn ghost mt-4" onClick={onExit}>
        Back
      </button>
    </PendingScreen>
  );
}
