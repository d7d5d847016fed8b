// Text given as runs of plain and bold parts, rendered as text.
export function Runs({ parts }: { parts: Array<{ text: string; bold?: boolean }> }) {
  return (
    <>
      {parts.map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : <span key={i}>{p.text}</span>))}
    </>
  );
}
