// Assignment links: a link from outside the app names an engineering task
// invitation, which the shell offers to accept, and the error of a link that
// could not be opened.
import { useEffect, useState } from "react";
import { engApi } from "../api/commands";
import { onEvent } from "../api/shell";
import { Dialog } from "../components/Dialog";
import { useLatestCall } from "../components/useLatestLoad";
import { formatError, isAuthRequired } from "../api/errors";

export function useAssignmentLink({
  openAttempt,
  onSignInExpired,
}: {
  openAttempt: (id: string, kind: string) => void;
  onSignInExpired: () => void;
}) {
  const [linkError, setLinkError] = useState<string | null>(null);
  const [pendingLink, setPendingLink] = useState<string | null>(null);
  const [linkBusy, setLinkBusy] = useState(false);
  const takes = useLatestCall();
  const accepts = useLatestCall();

  // Assignment links: a link from outside is only taken here; it is accepted
  // after the candidate confirms it, since any web page can fire one.
  useEffect(() => {
    const live = takes.begin();
    const take = () => {
      engApi.takeAssignmentLink().then(
        (id) => {
          if (!live() || typeof id !== "string" || id === "") return;
          setLinkError(null);
          setPendingLink(id);
        },
        () => {},
      );
    };
    take();
    let stop: (() => void) | null = null;
    onEvent("assignment-link", take).then(
      (unsub) => {
        if (live()) stop = unsub;
        else unsub();
      },
      () => {},
    );
    return () => {
      takes.end();
      stop?.();
    };
  }, [takes]);

  const acceptLink = async (id: string) => {
    const live = accepts.begin();
    setLinkBusy(true);
    try {
      const attemptId = await engApi.acceptInvitation(id);
      let kind = "authored";
      try {
        const list = await engApi.listTasks();
        const found = list?.attempts?.find((a) => a.id === attemptId);
        if (found?.kind === "standard") kind = "standard";
      } catch {
        // Without the list the task opens in the authored view.
      }
      if (!live()) return;
      setPendingLink((cur) => (cur === id ? null : cur));
      openAttempt(attemptId, kind);
    } catch (e) {
      if (!live()) return;
      setPendingLink((cur) => (cur === id ? null : cur));
      if (isAuthRequired(e)) onSignInExpired();
      else setLinkError(`Could not open the assignment link: ${formatError(e)}`);
    } finally {
      if (live()) setLinkBusy(false);
    }
  };

  return { linkError, setLinkError, pendingLink, setPendingLink, linkBusy, acceptLink };
}

type AssignmentLink = ReturnType<typeof useAssignmentLink>;

export function AssignmentLinkError({ link }: { link: AssignmentLink }) {
  const { linkError, setLinkError } = link;
  if (!linkError) return null;
  return (
    <div className="error link-error" role="alert">
      <span>{linkError}</span>{" "}
      <button type="button" className="btn sm ghost" onClick={() => setLinkError(null)}>
        Dismiss
      </button>
    </div>
  );
}

export function AssignmentLinkDialog({ link, email }: { link: AssignmentLink; email: string | null }) {
  const { pendingLink, setPendingLink, linkBusy, acceptLink } = link;
  if (!pendingLink) return null;
  return (
    <Dialog
      title="Open this assignment?"
      onClose={() => {
        if (!linkBusy) setPendingLink(null);
      }}
      actions={[
        // Focus starts on the safe choice, so a stray Enter accepts nothing.
        { label: "Not now", kind: "ghost", onClick: () => setPendingLink(null), disabled: linkBusy, autoFocus: true },
        {
          label: "Accept and open",
          disabled: linkBusy,
          busyLabel: "Opening…",
          onClick: () => void acceptLink(pendingLink),
        },
      ]}
    >
      <p>
        A link from outside this app asks Varnex to accept an engineering task invitation for your account
        {email ? ` (${email})` : ""} and open the task.
      </p>
      <p className="muted">
        Invitation <span className="mono">{pendingLink}</span>. Continue only if you expected this invitation;
        nothing is accepted until you choose “Accept and open”.
      </p>
    </Dialog>
  );
}
