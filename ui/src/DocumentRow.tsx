import { Component } from "preact";
import { detailLine } from "./format";
import { DownloadIcon, LockIcon, TrashIcon } from "./icons";
import { visibleName } from "./names";
import { shallowEqual } from "./pure";
import type { VaultMeta } from "./types";

// What a row's controls do; one object for the whole list, so that rows keep their props.
export interface RowHandlers {
  onExport(document: VaultMeta): void;
  onDelete(document: VaultMeta): void;
  onToggle(document: VaultMeta): void;
}

interface RowProps {
  document: VaultMeta;
  // The row's place among the shown rows, from 0, and their number.
  index: number;
  setSize: number;
  top: number;
  ticked: boolean;
  // The row the keyboard reaches the list on: only its controls are in the Tab order.
  current: boolean;
  handlers: RowHandlers;
}

// One document of the list. It renders again only when one of its own props changes:
// the passphrase, the busy state (its controls are disabled by the list's fieldset) and
// the progress never reach it. The name is isolated from the text around it, shown with
// its bidirectional controls made visible, cut with an ellipsis when long, and given in
// full in its tooltip and in the buttons' names ("Sil: rapor.pdf").
export class DocumentRow extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps): boolean {
    return !shallowEqual(this.props, next);
  }

  render({ document, index, setSize, top, ticked, current, handlers }: RowProps) {
    const name = visibleName(document.name);
    const nameId = `row-name-${index}`;
    const tabIndex = current ? 0 : -1;
    return (
      <li
        class="row"
        data-index={index}
        aria-posinset={index + 1}
        aria-setsize={setSize}
        aria-labelledby={nameId}
        tabIndex={tabIndex}
        style={{ top: `${top}px` }}
      >
        <div class="file">
          <input
            type="checkbox"
            data-control="tick"
            aria-label={`Seç: ${name}`}
            checked={ticked}
            tabIndex={tabIndex}
            onChange={() => handlers.onToggle(document)}
          />
          <LockIcon size={18} />
          <div class="text">
            <strong id={nameId} title={name}>
              <bdi>{name}</bdi>
            </strong>
            <small>{detailLine(document.size, document.sha256)}</small>
          </div>
        </div>
        <div class="actions">
          <button
            type="button"
            data-control="export"
            title="Dışa aktar"
            aria-label={`Dışa aktar: ${name}`}
            tabIndex={tabIndex}
            onClick={() => handlers.onExport(document)}
          >
            <DownloadIcon />
          </button>
          <button
            type="button"
            data-control="delete"
            title="Sil"
            aria-label={`Sil: ${name}`}
            tabIndex={tabIndex}
            onClick={() => handlers.onDelete(document)}
          >
            <TrashIcon />
          </button>
        </div>
      </li>
    );
  }
}
