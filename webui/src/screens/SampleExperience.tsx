// The sample workspace, loaded as its own chunk when first opened. Its
// "home" and "profile" views are the real Home and Passport screens: Home
// with the sample's session, no e-mail and no project data, its actions
// leading to the sample's own views.
import { useMemo } from "react";
import { HomeScreen, type HomeNav } from "./evidence/HomeScreen";
import { PassportScreen } from "./evidence/PassportScreen";
import { EMPTY_PROJECTS } from "./projectsData";
import { SampleExperience, type SampleHomeProps, type SampleScreens } from "./simulation/sample/SampleExperience";

function SampleHome({ session, show }: SampleHomeProps) {
  const nav = useMemo<HomeNav>(() => {
    const home = () => show("home");
    return {
      continueSession: () => show("workspace"),
      openAttempt: () => show("workspace"),
      openInvitations: () => show("setup"),
      openPassport: () => show("profile"),
      openProjects: home,
      openProject: home,
      openReport: home,
      openAgentSessions: home,
    };
  }, [show]);
  return <HomeScreen session={session} email={null} projects={EMPTY_PROJECTS} nav={nav} />;
}

function SampleProfile() {
  return <PassportScreen />;
}

const SCREENS: SampleScreens = { Home: SampleHome, Profile: SampleProfile };

export default function SampleChunk({ onExit }: { onExit: () => void }) {
  return <SampleExperience onExit={onExit} screens={SCREENS} />;
}
