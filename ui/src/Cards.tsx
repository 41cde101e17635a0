import { HardDriveIcon, LockIcon } from "./icons";

interface CardsProps {
  passphrase: string;
  onPassphrase: (text: string) => void;
  count: number;
}

export function Cards({ passphrase, onPassphrase, count }: CardsProps) {
  return (
    <div class="grid">
      <article>
        <h2>
          <LockIcon size={17} />
          Kasa parolası
        </h2>
        <p>En az 10 karakter. Aynı belgeyi dışa aktarırken aynı parola gerekir.</p>
        <input
          type="password"
          autocomplete="off"
          placeholder="Kasa parolanız"
          value={passphrase}
          onInput={(event) => onPassphrase(event.currentTarget.value)}
        />
      </article>
      <article>
        <h2>
          <HardDriveIcon size={17} />
          Yerel depolama
        </h2>
        <p>{count} şifreli belge bu cihazın DERVALON uygulama verisi altında saklanıyor.</p>
        {count > 0 ? <div class="ok">Kasa kullanıma hazır</div> : <div class="off">Henüz belge eklenmedi</div>}
      </article>
    </div>
  );
}
