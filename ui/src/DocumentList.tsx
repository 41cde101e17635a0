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

export function DocumentList({ documents, disabled, onRefresh, onExport, onDelete }: ListProps) {
  return (
    <>
      <div class="listHead">
        <div>
          <strong>Şifreli belgeler</strong>
          <p>Dosyalar yalnız bu bilgisayardaki yerel kasada tutulur.</p>
        </div>
        <button type="button" onClick={onRefresh}>
          <RefreshIcon />
          Yenile
        </button>
      </div>
      {documents.length === 0 ? (
        <div class="empty">
          Yerel kasada henüz belge yok. “Belge ekle” ile ilk dosyanızı şifreleyebilirsiniz.
        </div>
      ) : (
        documents.map((document) => (
          <div class="row" key={document.id}>
            <div class="file">
              <LockIcon size={18} />
              <div>
                <strong>{document.name}</strong>
                <small>{detailLine(document.size, document.sha256)}</small>
              </div>
            </div>
            <div class="actions">
              <button type="button" title="Dışa aktar" aria-label="Dışa aktar" disabled={disabled} onClick={() => onExport(document)}>
                <DownloadIcon />
              </button>
              <button type="button" title="Sil" aria-label="Sil" disabled={disabled} onClick={() => onDelete(document)}>
                <TrashIcon />
              </button>
            </div>
          </div>
        ))
      )}
    </>
  );
}
