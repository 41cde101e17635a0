import { CloudIcon, LockIcon, ScalesIcon, ShieldCheckIcon } from "./icons";

export function Sidebar({ onWorkspace }: { onWorkspace: () => void }) {
  return (
    <aside>
      <div class="brand">
        <div class="badge">
          <ScalesIcon size={20} />
        </div>
        <div>
          <strong>DERVALON</strong>
          <small>Masaüstü • v{__DERVALON_VERSION__}</small>
        </div>
      </div>
      <nav aria-label="Bölümler">
        <button type="button" onClick={onWorkspace}>
          <CloudIcon size={17} />
          Çalışma Alanı
        </button>
        {/* The page itself: marked as the current one, nothing to press. */}
        <span class="active" aria-current="page">
          <LockIcon size={17} />
          Yerel Kasa
        </span>
      </nav>
      <div class="secure">
        <ShieldCheckIcon size={16} />
        <strong>Yerel şifreli saklama</strong>
        <p>Belgeler AES-256-GCM ile bu bilgisayarda şifreli tutulur. Kasa parolası sunucuya gönderilmez.</p>
      </div>
    </aside>
  );
}
