import { useEffect, useMemo, useState } from "preact/hooks";
import { addDocument, deleteDocument, exportDocument, loadList, openWorkspace, type PageState } from "./actions";
import { Cards } from "./Cards";
import { DocumentList } from "./DocumentList";
import { host } from "./host";
import { OpenFolderIcon } from "./icons";
import { actionsDisabled, addButtonLabel, idle } from "./rules";
import { Sidebar } from "./Sidebar";
import type { VaultMeta } from "./types";

// The vault page. Its four values live only while the page is loaded.
export function App() {
  const [documents, setDocuments] = useState<VaultMeta[]>([]);
  const [passphrase, setPassphrase] = useState("");
  const [notice, setNotice] = useState("");
  const [busy, setBusy] = useState(idle);
  const page: PageState = useMemo(() => ({ setDocuments, setNotice, setBusy }), []);
  const disabled = actionsDisabled(busy);

  useEffect(() => {
    void loadList(host, page);
  }, [page]);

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
