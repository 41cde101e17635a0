import { HardDriveIcon, LockIcon } from "./icons";
import { countText } from "./names";

interface CardsProps {
  passphrase: string;
  repeated: string;
  onPassphrase: (text: string) => void;
  onRepeated: (text: string) => void;
  count: number;
}

// The passphrase card holds a second field for the same passphrase once the first
// has text: adding a document needs both to match, exporting reads only the first.
export function Cards({ passphrase, repeated, onPassphrase, onRepeated, count }: CardsProps) {
  return (
    <div class="grid">
      <article>
        <h2>
          <LockIcon size={17} />
          <label for="passphrase">Kasa parolası</label>
        </h2>
        <p id="passphrase-hint">En az 10 karakter. Aynı belgeyi dışa aktarırken aynı parola gerekir.</p>
        <input
          id="passphrase"
          type="password"
          autocomplete="off"
          placeholder="Kasa parolanız"
          aria-describedby="passphrase-hint"
          value={passphrase}
          onInput={(event) => onPassphrase(event.currentTarget.value)}
        />
        {passphrase !== "" && (
          <>
            <label class="repeat" for="passphrase-repeat">
              Parola tekrarı
            </label>
            <p id="passphrase-repeat-hint">Belge eklerken parolayı bir kez daha yazın; dışa aktarırken gerekmez.</p>
            <input
              id="passphrase-repeat"
              type="password"
              autocomplete="off"
              placeholder="Kasa parolanız, yeniden"
              aria-describedby="passphrase-repeat-hint"
              value={repeated}
              onInput={(event) => onRepeated(event.currentTarget.value)}
            />
          </>
        )}
      </article>
      <article>
        <h2>
          <HardDriveIcon size={17} />
          Yerel depolama
        </h2>
        <p>{countText(count)} şifreli belge bu cihazın DERVALON uygulama verisi altında saklanıyor.</p>
        {count > 0 ? <div class="ok">Kasa kullanıma hazır</div> : <div class="off">Henüz belge eklenmedi</div>}
      </article>
    </div>
  );
}
