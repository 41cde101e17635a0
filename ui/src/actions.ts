import { errorText, type Host } from "./host";
import { texts } from "./texts";
import { deleteQuestion, deleting, exporting, idle, importing, passphraseLongEnough, singlePath } from "./rules";
import type { BusyMarker } from "./rules";
import type { VaultMeta } from "./types";

// What the actions change on the page.
export interface PageState {
  setDocuments(documents: VaultMeta[]): void;
  setNotice(text: string): void;
  setBusy(marker: BusyMarker): void;
}

// Replaces the list with the host's; on failure keeps it and shows the error.
export async function loadList(host: Host, page: PageState): Promise<void> {
  try {
    page.setDocuments(await host.listDocuments());
  } catch (error) {
    page.setNotice(errorText(error));
  }
}

// Opens the workspace window, then hides this one (its state stays).
export async function openWorkspace(host: Host, page: PageState): Promise<void> {
  try {
    await host.openWorkspace();
    await host.hideOwnWindow();
  } catch (error) {
    page.setNotice(texts.workspaceFailedPrefix + errorText(error));
  }
}

// Asks the picker for one path; a failed, cancelled or multiple answer gives null.
async function pick(host: Host, directory: boolean): Promise<string | null> {
  try {
    return singlePath(await host.pickPath(directory));
  } catch {
    return null;
  }
}

// Runs `operation` under the busy marker; it clears the notice first and the marker last.
async function whileBusy(page: PageState, marker: BusyMarker, operation: () => Promise<void>) {
  page.setBusy(marker);
  page.setNotice("");
  try {
    await operation();
  } finally {
    page.setBusy(idle);
  }
}

export async function addDocument(host: Host, page: PageState, passphrase: string): Promise<void> {
  if (!passphraseLongEnough(passphrase)) {
    page.setNotice(texts.addShortPassphrase);
    return;
  }
  const path = await pick(host, false);
  if (path === null) return;
  await whileBusy(page, importing, async () => {
    try {
      await host.importFile(path, passphrase);
    } catch (error) {
      page.setNotice(errorText(error));
      return;
    }
    page.setNotice(texts.added);
    await loadList(host, page);
  });
}

export async function exportDocument(
  host: Host,
  page: PageState,
  passphrase: string,
  document: VaultMeta,
): Promise<void> {
  if (!passphraseLongEnough(passphrase)) {
    page.setNotice(texts.exportShortPassphrase);
    return;
  }
  const folder = await pick(host, true);
  if (folder === null) return;
  await whileBusy(page, exporting(document.id), async () => {
    try {
      page.setNotice(texts.exportedPrefix + (await host.exportFile(document.id, passphrase, folder)));
    } catch (error) {
      page.setNotice(errorText(error));
    }
  });
}

export async function deleteDocument(host: Host, page: PageState, document: VaultMeta): Promise<void> {
  let confirmed = false;
  try {
    confirmed = await host.confirm(deleteQuestion(document.name));
  } catch {
    return;
  }
  if (!confirmed) return;
  await whileBusy(page, deleting(document.id), async () => {
    try {
      await host.deleteDocument(document.id);
    } catch (error) {
      page.setNotice(errorText(error));
      return;
    }
    page.setNotice(texts.deleted);
    await loadList(host, page);
  });
}

// Asks the host to stop the running import or export. The stopped call reports its own
// failure; only a failed request is shown here. True when the host took the request.
export async function cancelTransfer(host: Host, page: PageState): Promise<boolean> {
  try {
    await host.cancelCommand();
    return true;
  } catch (error) {
    page.setNotice(errorText(error));
    return false;
  }
}
