// Whether a signed-in candidate still needs onboarding, and what it stores.
import type { EngineerProfileView } from "../api/types";
import { type KeyValueStore, pageStorage, writeText } from "./storage";

export function onboardingKey(email: string | null | undefined): string {
  return `varnex-onboarding-${email || "anon"}`;
}

export interface OnboardingRecord {
  displayName: string;
  headline: string;
  role: string;
  skills: string[];
  yearsExperience: string | null;
  githubLogin: string;
}

export async function needsOnboarding(
  email: string | null | undefined,
  getProfile: () => Promise<EngineerProfileView | null>,
  store: KeyValueStore | null = pageStorage(),
): Promise<boolean> {
  try {
    if (!store || store.getItem(onboardingKey(email)) !== null) return false;
  } catch {
    return false;
  }
  let profile: EngineerProfileView | null;
  try {
    profile = await getProfile();
  } catch {
    return false;
  }
  if (!profile) return true;
  const name = (profile.displayName ?? "").trim();
  if (name === "") return true;
  const local = (email ?? "").split("@")[0] ?? "";
  return local !== "" && name.toLowerCase() === local.toLowerCase();
}

export function onboardingRecord(answers: OnboardingRecord): OnboardingRecord {
  return {
    displayName: answers.displayName.trim(),
    headline: answers.headline.trim(),
    role: answers.role.trim(),
    skills: [...answers.skills],
    yearsExperience: answers.yearsExperience,
    githubLogin: answers.githubLogin.trim(),
  };
}

export function storeOnboarding(
  email: string | null | undefined,
  record: OnboardingRecord | { skipped: true },
  store: KeyValueStore | null = pageStorage(),
): void {
  writeText(onboardingKey(email), JSON.stringify(record), store);
}

export const ONBOARDING_STEPS = ["Welcome", "Identity", "Skills", "First simulation"] as const;

export const SKILLS = [
  "Python", "TypeScript", "JavaScript", "Go", "Rust", "Java", "SQL", "React", "Node.js", "Django",
  "Flask", "FastAPI", "AWS", "Docker", "Kubernetes", "CI/CD", "System design", "Debugging", "Testing",
  "Code review",
] as const;

export const EXPERIENCE_BANDS = ["< 1 year", "1-2 years", "3-5 years", "6-10 years", "10+ years"] as const;
