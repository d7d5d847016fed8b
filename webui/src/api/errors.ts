// The page's one display form of a failed command.

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null;
}

export function formatError(failure: unknown): string {
  if (isObject(failure) && "message" in failure) {
    const message = String(failure.message);
    const ref = failure.ref;
    return typeof ref === "string" && ref !== "" ? `${message} (${ref})` : message;
  }
  return String(failure);
}

/** The text of a platform reply that refused: its error, else its HTTP status. */
export function refusalText(reply: { error?: unknown; status?: number | null } | null | undefined): string {
  return reply?.error ? String(reply.error) : `Varnex answered HTTP ${reply?.status ?? ""}`;
}

export function isAuthRequired(failure: unknown): boolean {
  return isObject(failure) && failure.code === "auth_required";
}

export function errorCode(failure: unknown): string | undefined {
  return isObject(failure) && typeof failure.code === "string" ? failure.code : undefined;
}

export const SIGN_IN_EXPIRED = "Your sign-in expired. Please sign in again.";
