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
      <button type="button" onClick={onWorkspace}>
        <CloudIcon size={17} />
        Çalışma Alanı
      </button>
      <button type="button" class="active">
        <LockIcon size={17} />
        Yerel Kasa
      </button>
      <div class="secure">
        <ShieldCheckIcon size={16} />
        <strong>Yerel şifreli saklama</strong>
        <p>Belgeler AES-256-GCM ile bu bilgisayarda şifreli tutulur. Kasa parolası sunucuya gönderilmez.</p>
      </div>
    </aside>
  );
}
