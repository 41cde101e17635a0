import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  addDocument,
  addDropped,
  cancelTransfer,
  deleteDocuments,
  exportDocuments,
  loadList,
  openWorkspace,
  refreshList,
  StopRequest,
  type PageState,
} from "./actions";
import type { BatchItem } from "./batch";
import { Cards } from "./Cards";
import { DocumentList } from "./DocumentList";
import { host } from "./host";
import { OpenFolderIcon } from "./icons";
import { LeftoverNotices } from "./LeftoverNotices";
import type { Notice } from "./notice";
import { NoticeLine } from "./NoticeLine";
import { guardPassphrase } from "./passphraseGuard";
import { applyProgress, nextItemTransfer, shownPercent, type Transfer } from "./progress";
import { actionsDisabled, addButtonLabel, idle } from "./rules";
import { Sidebar } from "./Sidebar";
import { texts } from "./texts";
import { TransferBar } from "./TransferBar";
import type { VaultMeta } from "./types";

// The vault page. Its values live only while the page is loaded.
export function App() {
  const [documents, setDocuments] = useState<VaultMeta[]>([]);
  const [passphrase, setPassphrase] = useState("");
  const [repeated, setRepeated] = useState("");
  const [notice, setNotice] = useState<Notice | null>(null);
  const [busy, setBusy] = useState(idle);
  const [transfer, setTransfer] = useState<Transfer | null>(null);
  const [item, setItem] = useState<BatchItem | null>(null);
  const [leftovers, setLeftovers] = useState<string[]>([]);
  // The marker as the actions last set it, already before the next render, so a report
  // that arrives right after an operation starts is matched to it.
  const busyNow = useRef(idle);
  // The passphrase fields as typed, for the list's actions and dropped files, which are
  // made once so that the list does not render again on each key press.
  const typed = useRef({ passphrase: "", repeated: "" });
  typed.current = { passphrase, repeated };
  const stop = useMemo(() => new StopRequest(), []);
  const page: PageState = useMemo(
    () => ({
      setDocuments,
      showNotice: setNotice,
      showError: (text) => setNotice({ kind: "error", text }),
      clearNotice: () => setNotice(null),
      setBusy: (marker) => {
        busyNow.current = marker;
        setBusy(marker);
        // A new operation starts without the bytes of the one before.
        if (marker !== idle) setTransfer(null);
      },
      setItem: (next) => {
        setItem(next);
        // The next item of a batch starts without the bytes of the one before.
        if (next !== null && next.position > 1) setTransfer(nextItemTransfer);
      },
    }),
    [],
  );
  const disabled = actionsDisabled(busy);
  const percent = shownPercent(transfer, busy, item);

  const listActions = useMemo(
    () => ({
      onRefresh: () => void refreshList(host, page),
      onExport: (chosen: VaultMeta[]) => void exportDocuments(host, page, stop, typed.current.passphrase, chosen),
      onDelete: (chosen: VaultMeta[]) => void deleteDocuments(host, page, stop, chosen),
    }),
    [],
  );

  useEffect(() => {
    void loadList(host, page);
  }, [page]);

  // Each report is matched to the operation running when it arrives.
  useEffect(
    () =>
      host.onProgress((report) => {
        const marker = busyNow.current;
        setTransfer((last) => applyProgress(last, marker, report));
      }),
    [],
  );

  useEffect(() => host.onLeftover((text) => setLeftovers((shown) => [...shown, text])), []);

  // Files dropped on the window are added as "Belge ekle" adds picked ones.
  useEffect(
    () =>
      host.onDropped((drop) => {
        const { passphrase, repeated } = typed.current;
        void addDropped(host, page, stop, passphrase, repeated, drop, busyNow.current !== idle);
      }),
    [],
  );

  // The passphrase leaves the page when the window is hidden or closed, and after a
  // while without input; that last one is said, so the empty field is no surprise.
  const wasTyped = useRef(false);
  useEffect(
    () =>
      guardPassphrase(document, window, (reason) => {
        if (reason === "idle" && wasTyped.current) setNotice({ kind: "info", text: texts.idleCleared });
        wasTyped.current = false;
        setPassphrase("");
        setRepeated("");
      }),
    [],
  );

  // Emptying the first field empties the second, which then goes out of view.
  const onPassphrase = (text: string) => {
    wasTyped.current = text !== "";
    setPassphrase(text);
    if (text === "") setRepeated("");
  };

  return (
    <main>
      <Sidebar onWorkspace={() => void openWorkspace(host, page)} />
      <section>
        <header>
          <div>
            <h1>Yerel Kasa</h1>
            <p>Hassas belgeleri bu bilgisayarda şifreli olarak saklayın.</p>
          </div>
          <button
            type="button"
            class="primary"
            disabled={disabled}
            onClick={() => void addDocument(host, page, stop, passphrase, repeated)}
          >
            <OpenFolderIcon size={17} />
            {addButtonLabel(busy)}
          </button>
        </header>
        <Cards
          passphrase={passphrase}
          repeated={repeated}
          onPassphrase={onPassphrase}
          onRepeated={setRepeated}
          count={documents.length}
        />
        {percent !== null && <TransferBar percent={percent} item={item} onCancel={() => cancelTransfer(host, page, stop)} />}
        <NoticeLine
          notice={notice}
          warnings={
            <LeftoverNotices
              texts={leftovers}
              onDismiss={(index) => setLeftovers((shown) => shown.filter((_, i) => i !== index))}
            />
          }
        />
        <DocumentList documents={documents} disabled={disabled} {...listActions} />
      </section>
    </main>
  );
}
