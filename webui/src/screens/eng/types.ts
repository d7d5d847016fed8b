// Shapes of the engineering task replies, as the core sends them.

export interface EngAttemptSummary {
  id: string;
  kind: string;
  status: string;
  roleTitle: string;
  organizationName: string;
  allowedMinutes: number;
  dueAt?: string | null;
  submittedAt?: string | null;
  reportReleased?: boolean;
}

export interface EngInvitationSummary {
  id: string;
  roleTitle: string;
  organizationName: string;
  allowedMinutes: number;
  expiresAt: string;
}

export interface EngTaskListFull {
  attempts: EngAttemptSummary[];
  invitations: EngInvitationSummary[];
  inboxVerified: boolean;
}

export interface LocalReceiptEntry {
  attemptId: string;
  clientSubmissionId: string;
  submissionId?: string | null;
  submittedAt?: string | null;
  state: string;
}

export interface InboxInvitation {
  id: string;
  organizationName: string;
  simulationTitle: string;
  roleTitle?: string | null;
  status: string;
  expiresAt?: string | null;
}
