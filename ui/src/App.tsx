import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  addDocument,
  cancelTransfer,
  deleteDocument,
  exportDocument,
  loadList,
  openWorkspace,
  type PageState,
} from "./actions";
import { Cards } from "./Cards";
import { DocumentList } from "./DocumentList";
import { host } from "./host";
import { OpenFolderIcon } from "./icons";
import { applyProgress, shownPercent, type Transfer } from "./progress";
import { actionsDisabled, addButtonLabel, idle } from "./rules";
import { Sidebar } from "./Sidebar";
import { TransferBar } from "./TransferBar";
import type { VaultMeta } from "./types";

// The vault page. Its values live only while the page is loaded.
export function App() {
  const [documents, setDocuments] = useState<VaultMeta[]>([]);
  const [passphrase, setPassphrase] = useState("");
  const [notice, setNotice] = useState("");
  const [busy, setBusy] = useState(idle);
  const [transfer, setTransfer] = useState<Transfer | null>(null);
  // The marker as the actions last set it, already before the next render, so a report
  // that arrives right after an operation starts is matched to it.
  const busyNow = useRef(idle);
  const page: PageState = useMemo(
    () => ({
      setDocuments,
      setNotice,
      setBusy: (marker) => {
        busyNow.current = marker;
        setBusy(marker);
      },
    }),
    [],
  );
  const disabled = actionsDisabled(busy);
  const percent = shownPercent(transfer, busy);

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

  return (
    <main>
      <Sidebar onWorkspace={() => void openWorkspace(host, page)} />
      <section>
        <header>
          <div>
            <h1>Yerel Kasa</h1>
            <p>Hassas belgeleri bu bilgisayarda şifreli olarak saklayın.</p>
          </div>
          <button type="button" class="primary" disabled={disabled} onClick={() => void addDocument(host, page, passphrase)}>
            <OpenFolderIcon size={17} />
            {addButtonLabel(busy)}
          </button>
        </header>
        <Cards passphrase={passphrase} onPassphrase={setPassphrase} count={documents.length} />
        {percent !== null && <TransferBar percent={percent} onCancel={() => cancelTransfer(host, page)} />}
        {notice !== "" && <div class="notice">{notice}</div>}
        <DocumentList
          documents={documents}
          disabled={disabled}
          onRefresh={() => void loadList(host, page)}
          onExport={(document) => void exportDocument(host, page, passphrase, document)}
          onDelete={(document) => void deleteDocument(host, page, document)}
        />
      </section>
    </main>
  );
}
