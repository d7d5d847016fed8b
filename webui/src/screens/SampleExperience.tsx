// The sample workspace, loaded as its own chunk when first opened. The
// sample's "home" and "profile" views take the evidence screens through
// `screens` (placeholders until they are passed here).
import { SampleExperience } from "./simulation/sample/SampleExperience";

export default function SampleChunk({ onExit }: { onExit: () => void }) {
  return <SampleExperience onExit={onExit} />;
}
