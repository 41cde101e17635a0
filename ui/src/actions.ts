import { errorText, type Host } from "./host";
import { texts } from "./texts";
import {
  deleteQuestion,
  deleting,
  exporting,
  idle,
  importing,
  overwriteQuestion,
  passphraseLongEnough,
  singlePath,
} from "./rules";
import type { BusyMarker } from "./rules";
import type { VaultMeta } from "./types";

// What the actions change on the page. Every action clears the notice when it starts,
// so a message never outlives the action it belongs to.
export interface PageState {
  setDocuments(documents: VaultMeta[]): void;
  showSuccess(text: string): void;
  showInfo(text: string): void;
  showError(text: string): void;
  clearNotice(): void;
  setBusy(marker: BusyMarker): void;
}

// Replaces the list with the host's; on failure keeps it and shows the error. The
// notice is left as it is, so the message of the action that reloads stays.
export async function loadList(host: Host, page: PageState): Promise<void> {
  try {
    page.setDocuments(await host.listDocuments());
  } catch (error) {
    page.showError(errorText(error));
  }
}

// "Yenile": a new action, so the old notice goes first.
export async function refreshList(host: Host, page: PageState): Promise<void> {
  page.clearNotice();
  await loadList(host, page);
}

// Opens the workspace window, then hides this one (its state stays).
export async function openWorkspace(host: Host, page: PageState): Promise<void> {
  page.clearNotice();
  try {
    await host.openWorkspace();
    await host.hideOwnWindow();
  } catch (error) {
    page.showError(texts.workspaceFailedPrefix + errorText(error));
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

// Asks a question whose accepting button says `accept`; a question that cannot be shown
// counts as cancelled.
async function confirmed(host: Host, question: string, accept: string): Promise<boolean> {
  try {
    return await host.confirm(question, accept);
  } catch {
    return false;
  }
}

// A failed call's text: a cancel the user asked for is information, the rest errors.
function showFailure(page: PageState, error: unknown) {
  const text = errorText(error);
  if (text === texts.cancelled) {
    page.showInfo(text);
  } else {
    page.showError(text);
  }
}

// Runs `operation` under the busy marker, which it clears last.
async function whileBusy(page: PageState, marker: BusyMarker, operation: () => Promise<void>) {
  page.setBusy(marker);
  try {
    await operation();
  } finally {
    page.setBusy(idle);
  }
}

// Adding needs the passphrase typed twice, the same both times, before the picker
// opens: a typo would otherwise lock the document for good.
export async function addDocument(host: Host, page: PageState, passphrase: string, repeated: string): Promise<void> {
  page.clearNotice();
  if (!passphraseLongEnough(passphrase)) {
    page.showError(texts.addShortPassphrase);
    return;
  }
  if (repeated !== passphrase) {
    page.showError(texts.passphraseMismatch);
    return;
  }
  const path = await pick(host, false);
  if (path === null) return;
  await whileBusy(page, importing, async () => {
    try {
      await host.importFile(path, passphrase);
    } catch (error) {
      showFailure(page, error);
      return;
    }
    page.showSuccess(texts.added);
    await loadList(host, page);
  });
}

// Exports into the chosen folder. A name the folder already holds is replaced only
// after the user said yes to the question, by repeating the call with "overwrite".
export async function exportDocument(
  host: Host,
  page: PageState,
  passphrase: string,
  document: VaultMeta,
): Promise<void> {
  page.clearNotice();
  if (!passphraseLongEnough(passphrase)) {
    page.showError(texts.exportShortPassphrase);
    return;
  }
  const folder = await pick(host, true);
  if (folder === null) return;
  await whileBusy(page, exporting, async () => {
    const attempt = async (overwrite: boolean) =>
      page.showSuccess(texts.exportedPrefix + (await host.exportFile(document.id, passphrase, folder, overwrite)));
    try {
      await attempt(false);
    } catch (error) {
      if (errorText(error) !== texts.exportTargetExists) {
        showFailure(page, error);
        return;
      }
      // The host refuses a taken name before it reports any progress, so the question
      // comes before the progress bar.
      if (!(await confirmed(host, overwriteQuestion(document.name), texts.overwriteButton))) {
        page.showInfo(texts.exportDeclined);
        return;
      }
      try {
        await attempt(true);
      } catch (again) {
        showFailure(page, again);
      }
    }
  });
}

export async function deleteDocument(host: Host, page: PageState, document: VaultMeta): Promise<void> {
  page.clearNotice();
  if (!(await confirmed(host, deleteQuestion(document.name), texts.deleteButton))) return;
  await whileBusy(page, deleting, async () => {
    try {
      await host.deleteDocument(document.id);
    } catch (error) {
      page.showError(errorText(error));
      return;
    }
    page.showSuccess(texts.deleted);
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
    page.showError(errorText(error));
    return false;
  }
}
