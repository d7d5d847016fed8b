export interface ReplyDeclaration {
  kind: string | string[];
  keys?: string[];
  optional?: string[];
  items?: ReplyDeclaration;
}
export function kindOf(value: unknown): string;
export function replyProblems(decl: ReplyDeclaration, value: unknown, where?: string): string[];
export function completeReply(
  decl: ReplyDeclaration,
  value: unknown,
  where?: string,
): { value: unknown; problems?: undefined } | { problems: string[]; value?: undefined };
