export function ReconnectBanner({ online, buffered }: { online: boolean; buffered: number }) {
  if (online && buffered === 0) return null;
  return (
    <div className="reconnect-banner" role="status">
      {!online ? <span>Offline. Varnex cannot reach the server until this computer reconnects.</span> : null}
      {buffered > 0 ? <span>{buffered} upload(s) buffered on this device</span> : null}
    </div>
  );
}
