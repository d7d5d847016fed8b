// The reply declarations of the command table (the "reply" of each row of
// commands.json) and the one reading of a reply against them. The native
// contract check (scripts/check-replies.mjs) and the screen tests' stub
// channel both use it, so page and core answer in one shape.
//
// A declaration is {kind, keys?, optional?, items?}: kind is one JSON kind
// ("object", "array", "string", "number", "boolean", "null"), "any", "bytes",
// or a list of kinds. For an object, `keys` are always present and
// `optional` may be left out; no other key may come. For an array, `items`
// declares every element.

export function kindOf(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

const kindsOf = (decl) => (Array.isArray(decl.kind) ? decl.kind : [decl.kind]);

/** The ways `value` differs from `decl`, as texts naming where; [] when it fits. */
export function replyProblems(decl, value, where = "reply") {
  const kinds = kindsOf(decl);
  if (kinds.includes("any")) return [];
  const kind = kindOf(value);
  if (kinds.includes("bytes")) {
    const isBytes = value instanceof Uint8Array || value instanceof ArrayBuffer ||
      (Array.isArray(value) && value.every((b) => Number.isInteger(b) && b >= 0 && b < 256));
    return isBytes ? [] : [`${where}: ${kind} where raw bytes were declared`];
  }
  if (!kinds.includes(kind)) return [`${where}: ${kind} where ${kinds.join(" or ")} was declared`];
  const out = [];
  if (kind === "object" && decl.keys) {
    const allowed = new Set([...decl.keys, ...(decl.optional ?? [])]);
    for (const k of decl.keys) if (!(k in value)) out.push(`${where}: key ${k} is missing`);
    for (const k of Object.keys(value)) if (!allowed.has(k)) out.push(`${where}: key ${k} is not declared`);
  }
  if (kind === "array" && decl.items) {
    value.forEach((item, i) => out.push(...replyProblems(decl.items, item, `${where}[${i}]`)));
  }
  return out;
}

/**
 * A scripted stub answer made whole the way the core writes it: declared
 * keys the script left out are null (the core writes every declared key), so
 * tests script only what they look at. A kind or a key the declaration does
 * not have is refused, so a test can never lean on a reply the core cannot
 * give. Returns {value} or {problems}.
 */
export function completeReply(decl, value, where = "reply") {
  const kinds = kindsOf(decl);
  const kind = kindOf(value);
  let whole = value;
  if (kind === "object" && kinds.includes("object") && decl.keys) {
    whole = { ...value };
    for (const k of decl.keys) if (!(k in whole)) whole[k] = null;
  }
  if (kind === "array" && decl.items && kindsOf(decl.items).includes("object")) {
    whole = value.map((item) => completeReply(decl.items, item).value ?? item);
  }
  const problems = replyProblems(decl, whole, where);
  return problems.length ? { problems } : { value: whole };
}
