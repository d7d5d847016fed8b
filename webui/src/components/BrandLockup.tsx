import lockupOnDark from "../assets/varnex-lockup-on-dark.png";
import lockupLight from "../assets/varnex-lockup.png";

export function BrandLockup({ size = 28, tone = "dark" }: { size?: number; tone?: "dark" | "light" }) {
  const height = Math.round(size * 0.85);
  const width = Math.round((height * 644) / 276);
  return (
    <img
      src={tone === "light" ? lockupLight : lockupOnDark}
      width={width}
      height={height}
      alt="Varnex"
      draggable={false}
      className="brand-lockup"
    />
  );
}

