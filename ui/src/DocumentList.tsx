import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { RowHandlers } from "./DocumentRow";
import { RefreshIcon } from "./icons";
import { countText } from "./names";
import { pure } from "./pure";
import { NameSearch, sortOrder, type SortMode } from "./search";
import { Selection } from "./selection";
import { texts } from "./texts";
import type { VaultMeta } from "./types";
import { WindowedRows } from "./WindowedRows";

interface ListProps {
  documents: VaultMeta[];
  // While an operation runs, every control of the rows and the selection is disabled.
  disabled: boolean;
  onRefresh: () => void;
  onExport: (documents: VaultMeta[]) => void;
  onDelete: (documents: VaultMeta[]) => void;
}

// The heading's count: "1.204 belge, 12 gösteriliyor".
export function countLine(total: number, shown: number): string {
  return `${countText(total)} belge, ${countText(shown)} gösteriliyor`;
}

// How long the page folds names for the search at a time while idle.
const foldSliceMs = 8;

// The list heading and its tools stay put; the documents below them scroll on their
// own. A search field filters by name as the user types, the order is chosen beside it,
// and ticked rows are exported or deleted together. The parent renders it again only
// when one of its props changes; the work that grows with the list (ordering, folding
// the names, filtering) runs only when the list, the order or the search changes.
export const DocumentList = pure(function DocumentList({ documents, disabled, onRefresh, onExport, onDelete }: ListProps) {
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<SortMode>("added");
  const [selectionVersion, setSelectionVersion] = useState(0);
  const selection = useMemo(() => new Selection(), []);
  const changed = () => setSelectionVersion((version) => version + 1);

  const order = useMemo(() => sortOrder(documents, sort), [documents, sort]);
  const search = useMemo(() => new NameSearch(documents), [documents]);
  const shown = useMemo(() => search.filter(order, query), [search, order, query]);

  // A new list forgets the ticks of documents it no longer holds; new rows are counted.
  const seen = useRef<{ documents: VaultMeta[]; shown: Uint32Array } | null>(null);
  if (seen.current?.documents !== documents) selection.keepOnly(documents);
  if (seen.current?.shown !== shown) selection.recount(documents, shown);
  seen.current = { documents, shown };

  // The names are folded for the search in short slices while the page is idle.
  useEffect(() => {
    let timer = 0;
    const slice = () => {
      if (!search.prepare(foldSliceMs)) timer = window.setTimeout(slice, 0);
    };
    timer = window.setTimeout(slice, 0);
    return () => window.clearTimeout(timer);
  }, [search]);

  // The rows call these through one object that never changes, so rows keep their props.
  const latest = useRef({ onExport, onDelete });
  latest.current = { onExport, onDelete };
  const handlers = useMemo<RowHandlers>(
    () => ({
      onExport: (document) => latest.current.onExport([document]),
      onDelete: (document) => latest.current.onDelete([document]),
      onToggle: (document) => {
        selection.toggle(document.id);
        changed();
      },
    }),
    [],
  );

  const tickShown = (ticked: boolean) => {
    selection.setShown(documents, shown, ticked);
    changed();
  };
  const picked = () => selection.picked(documents, order);
  const clearAll = () => {
    selection.setShown(documents, order, false);
    changed();
  };
  const allTicked = shown.length > 0 && selection.inShown === shown.length;

  return (
    <>
      <div class="listHead">
        <div class="title">
          <div class="heading">
            <strong id="list-title">Şifreli belgeler</strong>
            <span class="count" aria-live="polite">
              {countLine(documents.length, shown.length)}
            </span>
          </div>
          <p>Dosyalar yalnız bu bilgisayardaki yerel kasada tutulur.</p>
        </div>
        <div class="tools">
          <input
            type="checkbox"
            class="tickAll"
            aria-label="Gösterilenlerin tümünü seç"
            title="Gösterilenlerin tümünü seç"
            checked={allTicked}
            indeterminate={selection.inShown > 0 && !allTicked}
            disabled={disabled || shown.length === 0}
            onChange={() => tickShown(!allTicked)}
          />
          <input
            type="search"
            class="search"
            aria-label="Belge ara"
            placeholder="Belge ara"
            autocomplete="off"
            value={query}
            onInput={(event) => setQuery(event.currentTarget.value)}
          />
          <select aria-label="Sıralama" value={sort} onChange={(event) => setSort(event.currentTarget.value as SortMode)}>
            <option value="added">Eklenme sırası</option>
            <option value="name">Ada göre</option>
            <option value="size">Boyuta göre</option>
          </select>
          <button type="button" onClick={onRefresh}>
            <RefreshIcon />
            Yenile
          </button>
        </div>
      </div>
      {documents.length === 0 ? (
        <div class="empty">Yerel kasada henüz belge yok. “Belge ekle” ile ilk dosyanızı şifreleyebilirsiniz.</div>
      ) : shown.length === 0 ? (
        <div class="nomatch">{texts.noMatch}</div>
      ) : (
        <fieldset class="listBody" disabled={disabled}>
          <WindowedRows
            documents={documents}
            shown={shown}
            selection={selection}
            selectionVersion={selectionVersion}
            handlers={handlers}
            scrollKey={`${sort}\n${query}`}
            controlsOff={disabled}
          />
        </fieldset>
      )}
      {selection.size > 0 && (
        <div class="selectionBar">
          <span>{countText(selection.size)} belge seçili</span>
          <button type="button" disabled={disabled} onClick={() => onExport(picked())}>
            Seçilenleri dışa aktar
          </button>
          <button type="button" disabled={disabled} onClick={() => onDelete(picked())}>
            Seçilenleri sil
          </button>
          <button type="button" disabled={disabled} onClick={clearAll}>
            Seçimi kaldır
          </button>
        </div>
      )}
    </>
  );
});
