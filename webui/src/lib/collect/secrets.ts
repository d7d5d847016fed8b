// The credential scan of a file's text: one finding per line at most, the
// first kind whose first match is not an obvious stand-in.
export const MAX_SCANNED_LINE = 4000;

const W = "(?<![A-Za-z0-9_])";
const E = "(?![A-Za-z0-9_])";
const KINDS: [string, RegExp][] = [
  ["private key", /-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----/],
  ["AWS access key", new RegExp(`${W}AKIA[A-Z0-9]{16}${E}`)],
  ["GitHub token", new RegExp(`${W}(?:(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,})${E}`)],
  ["Slack token", new RegExp(`${W}xox[baprs]-[A-Za-z0-9-]{20,}(?![A-Za-z0-9_-])`)],
  ["Stripe secret key", new RegExp(`${W}(?:sk|rk)_live_[A-Za-z0-9]{16,}${E}`)],
  ["API key", new RegExp(`${W}sk-(?:ant-)?[A-Za-z0-9_-]{32,}(?![A-Za-z0-9_-])`)],
  ["Google API key", new RegExp(`(?<![A-Za-z0-9_-])AIza[A-Za-z0-9_-]{35}(?![A-Za-z0-9_-])`)],
  ["service JWT", /eyJ[A-Za-z0-9_-]{20,}\.eyJ[A-Za-z0-9_-]{40,}\.[A-Za-z0-9_-]{20,}/],
  ["password in a connection string", /[a-z][a-z0-9+.-]*:\/\/[^\s:/@]+:[^\s:/@]{6,}@[^\s:/@]+/i],
];

const STAND_IN = /fake|example|placeholder|sample|dummy|changeme|xxxx|\.\.\.|<.*>|your/i;

export interface SecretFinding {
  line: number;
  kind: string;
}

export function scanText(text: string): SecretFinding[] {
  const found: SecretFinding[] = [];
  text.split("\n").forEach((line, i) => {
    if (line.length > MAX_SCANNED_LINE) return;
    for (const [kind, re] of KINDS) {
      const m = re.exec(line);
      if (m && !STAND_IN.test(m[0])) {
        found.push({ line: i + 1, kind });
        return;
      }
    }
  });
  return found;
}

export function findingsDetail(found: SecretFinding[]): string {
  return found
    .slice(0, 3)
    .map((f) => `line ${f.line}: ${f.kind}`)
    .join("; ");
}
