// Lines both kinds of task word the same way.

/** The role as a line: the title, and the organization after `joiner` when there is one. */
export function roleLine(role: { title: string; organizationName?: string | null }, joiner: string): string {
  return role.organizationName ? `${role.title}${joiner}${role.organizationName}` : role.title;
}
