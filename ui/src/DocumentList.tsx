import { detailLine } from "./format";
import { DownloadIcon, LockIcon, RefreshIcon, TrashIcon } from "./icons";
import type { VaultMeta } from "./types";

interface ListProps {
  documents: VaultMeta[];
  disabled: boolean;
  onRefresh: () => void;
  onExport: (document: VaultMeta) => void;
  onDelete: (document: VaultMeta) => void;
}

// The list heading stays put; the documents below it scroll on their own. Each row's
// buttons are named with their document, so that "Sil: rapor.pdf" says which one.
export function DocumentList({ documents, disabled, onRefresh, onExport, onDelete }: ListProps) {
  return (
    <>
      <div class="listHead">
        <div>
          <strong id="list-title">Şifreli belgeler</strong>
          <p>Dosyalar yalnız bu bilgisayardaki yerel kasada tutulur.</p>
        </div>
        <button type="button" onClick={onRefresh}>
          <RefreshIcon />
          Yenile
        </button>
      </div>
      <div class="documents">
        {documents.length === 0 ? (
          <div class="empty">
            Yerel kasada henüz belge yok. “Belge ekle” ile ilk dosyanızı şifreleyebilirsiniz.
          </div>
        ) : (
          <ul aria-labelledby="list-title">
            {documents.map((document) => (
              <li class="row" key={document.id}>
                <div class="file">
                  <LockIcon size={18} />
                  <div>
                    <strong>{document.name}</strong>
                    <small>{detailLine(document.size, document.sha256)}</small>
                  </div>
                </div>
                <div class="actions">
                  <button
                    type="button"
                    title="Dışa aktar"
                    aria-label={`Dışa aktar: ${document.name}`}
                    disabled={disabled}
                    onClick={() => onExport(document)}
                  >
                    <DownloadIcon />
                  </button>
                  <button
                    type="button"
                    title="Sil"
                    aria-label={`Sil: ${document.name}`}
                    disabled={disabled}
                    onClick={() => onDelete(document)}
                  >
                    <TrashIcon />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </>
  );
}
