import {
  deleteNotice,
  emptyOutcome,
  exportNotice,
  foldersRefused,
  importNotice,
  type BatchItem,
  type Outcome,
} from "./batch";
import { errorText, type Drop, type Host } from "./host";
import { baseName, visibleName } from "./names";
import type { Notice } from "./notice";
import {
  addRefusal,
  deleteManyQuestion,
  deleteQuestion,
  deleting,
  exporting,
  idle,
  importing,
  overwriteQuestion,
  passphraseLongEnough,
  pickedPaths,
  singlePath,
} from "./rules";
import type { BusyMarker } from "./rules";
import { texts } from "./texts";
import type { VaultMeta } from "./types";

// What the actions change on the page. Every action clears the notice when it starts,
// so a message never outlives the action it belongs to.
export interface PageState {
  setDocuments(documents: VaultMeta[]): void;
  showNotice(notice: Notice): void;
  showError(text: string): void;
  clearNotice(): void;
  setBusy(marker: BusyMarker): void;
  // The item a batch works on, for the progress bar's label; null between batches.
  setItem(item: BatchItem | null): void;
}

// The page's half of "İptal": set when the user asks to stop, read by a batch before
// each item. The host stops the item under way on its own.
export class StopRequest {
  requested = false;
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

// Asks the picker for files; a failed or cancelled picker gives none.
async function pickFiles(host: Host): Promise<string[]> {
  try {
    return pickedPaths(await host.pickPath(false, true));
  } catch {
    return [];
  }
}

// Asks the picker for one folder; a failed, cancelled or multiple answer gives null.
async function pickFolder(host: Host): Promise<string | null> {
  try {
    return singlePath(await host.pickPath(true, false));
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

// Runs `operation` under the busy marker, which it clears last.
async function whileBusy(page: PageState, marker: BusyMarker, operation: () => Promise<void>) {
  page.setBusy(marker);
  try {
    await operation();
  } finally {
    page.setBusy(idle);
  }
}

// One item of a batch: its name as shown, and the work, which resolves "skipped" when
// the user declined it.
interface Step {
  name: string;
  run(): Promise<"done" | "skipped">;
}

// Runs the steps one after another, naming each in the progress bar. A failure is noted
// and the batch goes on; the host's cancellation text (İptal, or the window closing)
// and a stop asked for between two items end it, leaving the rest undone.
async function runBatch(page: PageState, stop: StopRequest, steps: Step[]): Promise<Outcome> {
  stop.requested = false;
  const outcome = emptyOutcome();
  for (const [index, step] of steps.entries()) {
    if (stop.requested) {
      outcome.stopped = steps.length - index;
      break;
    }
    page.setItem({ position: index + 1, count: steps.length, name: step.name });
    try {
      if ((await step.run()) === "skipped") outcome.skipped.push(step.name);
      else outcome.done++;
    } catch (error) {
      const text = errorText(error);
      if (text === texts.cancelled) {
        outcome.stopped = steps.length - index;
        break;
      }
      outcome.failed.push({ name: step.name, text });
    }
  }
  page.setItem(null);
  return outcome;
}

// Imports the files one after another with one passphrase, then shows one notice
// (with `notes` under it) and lists the vault again if any was added.
async function importFiles(host: Host, page: PageState, stop: StopRequest, passphrase: string, paths: string[], notes: string[]) {
  await whileBusy(page, importing, async () => {
    const steps = paths.map((path) => ({
      name: visibleName(baseName(path)),
      run: async () => {
        await host.importFile(path, passphrase);
        return "done" as const;
      },
    }));
    const outcome = await runBatch(page, stop, steps);
    page.showNotice(withNotes(importNotice(paths.length, outcome), notes));
    if (outcome.done > 0) await loadList(host, page);
  });
}

// `notice` with `notes` added under it; a note about something refused makes it an error.
function withNotes(notice: Notice, notes: string[]): Notice {
  if (notes.length === 0) return notice;
  return { kind: "error", text: notice.text, items: [...(notice.items ?? []), ...notes] };
}

// "Belge ekle": the passphrase fields must allow it before the picker opens; then every
// picked file is added.
export async function addDocument(host: Host, page: PageState, stop: StopRequest, passphrase: string, repeated: string): Promise<void> {
  page.clearNotice();
  const refusal = addRefusal(passphrase, repeated);
  if (refusal !== null) {
    page.showError(refusal);
    return;
  }
  const paths = await pickFiles(host);
  if (paths.length === 0) return;
  await importFiles(host, page, stop, passphrase, paths, []);
}

// Files dropped on the window are added as if picked with "Belge ekle", under the same
// passphrase rules; dropped folders are named in a notice and left out. Nothing is
// added while another operation runs.
export async function addDropped(
  host: Host,
  page: PageState,
  stop: StopRequest,
  passphrase: string,
  repeated: string,
  drop: Drop,
  busy: boolean,
): Promise<void> {
  page.clearNotice();
  const notes = drop.folders.length > 0 ? [foldersRefused(drop.folders.map((folder) => visibleName(baseName(folder))))] : [];
  if (busy && drop.paths.length > 0) {
    page.showNotice({ kind: "error", text: texts.dropWhileBusy, items: notes });
    return;
  }
  if (drop.paths.length === 0) {
    page.showError(notes[0]!);
    return;
  }
  const refusal = addRefusal(passphrase, repeated);
  if (refusal !== null) {
    page.showNotice({ kind: "error", text: refusal, items: notes });
    return;
  }
  await importFiles(host, page, stop, passphrase, drop.paths, notes);
}

// Exports the documents into one chosen folder, one after another. A name the folder
// already holds is replaced only after a yes to the question about it, by repeating the
// call with "overwrite"; with several documents the question carries "Hepsine uygula",
// whose answer stands for the names taken after it.
export async function exportDocuments(
  host: Host,
  page: PageState,
  stop: StopRequest,
  passphrase: string,
  documents: VaultMeta[],
): Promise<void> {
  page.clearNotice();
  if (documents.length === 0) return;
  if (!passphraseLongEnough(passphrase)) {
    page.showError(texts.exportShortPassphrase);
    return;
  }
  const folder = await pickFolder(host);
  if (folder === null) return;
  await whileBusy(page, exporting, async () => {
    const several = documents.length > 1;
    let forAll: boolean | null = null;
    let written = "";
    // Whether to replace the taken name of `document`: asked, unless answered for all.
    const replace = async (document: VaultMeta) => {
      if (forAll !== null) return forAll;
      const question = overwriteQuestion(visibleName(document.name));
      if (!several) return confirmed(host, question, texts.overwriteButton);
      try {
        const answer = await host.confirmEach(question, texts.overwriteButton, texts.applyToAll);
        if (answer.forAll) forAll = answer.accepted;
        return answer.accepted;
      } catch {
        return false;
      }
    };
    const steps = documents.map((document) => ({
      name: visibleName(document.name),
      run: async () => {
        try {
          written = await host.exportFile(document.id, passphrase, folder, false);
          return "done" as const;
        } catch (error) {
          // The host refuses a taken name before it reports any progress, so the
          // question comes before the item's progress.
          if (errorText(error) !== texts.exportTargetExists) throw error;
        }
        if (!(await replace(document))) return "skipped" as const;
        written = await host.exportFile(document.id, passphrase, folder, true);
        return "done" as const;
      },
    }));
    const outcome = await runBatch(page, stop, steps);
    page.showNotice(exportNotice(documents.length, outcome, folder, written));
  });
}

// Deletes the documents after one question (naming the document, or how many), then
// lists the vault again if any was deleted.
export async function deleteDocuments(host: Host, page: PageState, stop: StopRequest, documents: VaultMeta[]): Promise<void> {
  page.clearNotice();
  if (documents.length === 0) return;
  const question = documents.length === 1 ? deleteQuestion(visibleName(documents[0]!.name)) : deleteManyQuestion(documents.length);
  if (!(await confirmed(host, question, texts.deleteButton))) return;
  await whileBusy(page, deleting, async () => {
    const steps = documents.map((document) => ({
      name: visibleName(document.name),
      run: async () => {
        await host.deleteDocument(document.id);
        return "done" as const;
      },
    }));
    const outcome = await runBatch(page, stop, steps);
    page.showNotice(deleteNotice(documents.length, outcome));
    if (outcome.done > 0) await loadList(host, page);
  });
}

// Stops the running operation: the host stops the import or export under way, which
// then reports its own failure, and a batch leaves the items after it. Only a failed
// request is shown here. True when the host took the request.
export async function cancelTransfer(host: Host, page: PageState, stop: StopRequest): Promise<boolean> {
  stop.requested = true;
  try {
    await host.cancelCommand();
    return true;
  } catch (error) {
    stop.requested = false;
    page.showError(errorText(error));
    return false;
  }
}
