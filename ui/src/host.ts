import { parseProgress, type ProgressReport } from "./progress";
import type { VaultMeta } from "./types";

// The only way the page reaches the host: the shell's call function, which resolves with
// the command's JSON value or rejects with the host's error text.
type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    __DERVALON_INVOKE__?: Invoke;
  }
}

function invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const call = window.__DERVALON_INVOKE__;
  if (typeof call !== "function") return Promise.reject(`Command ${name} not found`);
  return call(name, args);
}

export interface Host {
  listDocuments(): Promise<VaultMeta[]>;
  importFile(path: string, passphrase: string): Promise<void>;
  // Without `overwrite` the host refuses a name the folder already holds, with
  // texts.exportTargetExists.
  exportFile(id: string, passphrase: string, destinationDir: string, overwrite: boolean): Promise<string>;
  deleteDocument(id: string): Promise<void>;
  openWorkspace(): Promise<void>;
  // The native open picker for files (`multiple`: several at once) or one folder; its
  // raw answer.
  pickPath(directory: boolean, multiple: boolean): Promise<unknown>;
  // A question with the accepting button `accept` and "İptal"; true only for `accept`.
  confirm(message: string, accept: string): Promise<boolean>;
  // The same question with a check box `applyToAll` under it: the answer, and whether
  // it is to be given to the questions that would follow.
  confirmEach(message: string, accept: string, applyToAll: string): Promise<EachAnswer>;
  hideOwnWindow(): Promise<void>;
  // Asks the host to stop the import or export under way; the stopped call then fails
  // with the host's text. Does nothing when none runs.
  cancelCommand(): Promise<void>;
  // Calls `listener` with each progress report of a running import or export until the
  // returned function is called.
  onProgress(listener: (report: ProgressReport) => void): () => void;
  // Calls `listener` with each warning of a decrypted file that an interrupted export
  // left in a folder the host cannot reach, until the returned function is called.
  onLeftover(listener: (text: string) => void): () => void;
  // Calls `listener` with each set of files and folders dropped on the vault window,
  // until the returned function is called.
  onDropped(listener: (drop: Drop) => void): () => void;
}

export interface EachAnswer {
  accepted: boolean;
  forAll: boolean;
}

// Paths dropped on the window: the files, and the folders among what was dropped.
export interface Drop {
  paths: string[];
  folders: string[];
}

// The event the host dispatches on the document while an import or export runs; its
// detail is the report as JSON text.
const progressEvent = "dervalon-progress";
// The event that carries a leftover warning (see onLeftover); its detail is the sentence
// as JSON text.
const leftoverEvent = "dervalon-leftover";
// The event for files dropped on the vault window; its detail is JSON text
// {"paths": [...], "folders": [...]} (see parseDrop).
const dropEvent = "dervalon-dropped-files";

// Calls `listener` with each event `name`'s detail as `parse` reads it (null is skipped),
// until the returned function is called.
function listen<T>(name: string, parse: (detail: unknown) => T | null, listener: (value: T) => void): () => void {
  const handle = (event: Event) => {
    const value = parse((event as CustomEvent<unknown>).detail);
    if (value !== null) listener(value);
  };
  document.addEventListener(name, handle);
  return () => document.removeEventListener(name, handle);
}

export const host: Host = {
  listDocuments: async () => (await invoke("vault_list")) as VaultMeta[],
  importFile: async (path, passphrase) => {
    await invoke("vault_import_file", { path, passphrase });
  },
  exportFile: async (id, passphrase, destinationDir, overwrite) =>
    String(await invoke("vault_export_file", { id, passphrase, destinationDir, overwrite })),
  deleteDocument: async (id) => {
    await invoke("vault_delete", { id });
  },
  openWorkspace: async () => {
    await invoke("open_workspace_window");
  },
  pickPath: (directory, multiple) => invoke("dialog.open", { directory, multiple }),
  confirm: async (message, accept) => (await invoke("dialog.confirm", { message, accept })) === true,
  confirmEach: async (message, accept, applyToAll) => parseEachAnswer(await invoke("dialog.confirm", { message, accept, applyToAll })),
  hideOwnWindow: async () => {
    await invoke("window.hide");
  },
  cancelCommand: async () => {
    await invoke("command.cancel");
  },
  onProgress: (listener) => listen(progressEvent, parseProgress, listener),
  onLeftover: (listener) => listen(leftoverEvent, parseLeftover, listener),
  onDropped: (listener) => listen(dropEvent, parseDrop, listener),
};

// The answer to a question with the "apply to all" check box: {"accepted": bool,
// "applyToAll": bool}. A plain true or false (a host that shows no check box) answers
// this question alone; anything else is a no.
export function parseEachAnswer(reply: unknown): EachAnswer {
  if (typeof reply === "boolean") return { accepted: reply, forAll: false };
  if (typeof reply !== "object" || reply === null) return { accepted: false, forAll: false };
  const { accepted, applyToAll } = reply as Record<string, unknown>;
  return { accepted: accepted === true, forAll: applyToAll === true };
}

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string" && item !== "") : [];

// The paths of a drop event's detail, or null for a detail that is not such JSON text
// or names nothing. A missing list counts as empty; entries that are not text are left
// out.
export function parseDrop(detail: unknown): Drop | null {
  if (typeof detail !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(detail);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { paths, folders } = value as Record<string, unknown>;
  const drop = { paths: textList(paths), folders: textList(folders) };
  return drop.paths.length > 0 || drop.folders.length > 0 ? drop : null;
}

// The sentence of a leftover event's detail, or null for anything else.
export function parseLeftover(detail: unknown): string | null {
  if (typeof detail !== "string") return null;
  try {
    const text: unknown = JSON.parse(detail);
    return typeof text === "string" && text !== "" ? text : null;
  } catch {
    return null;
  }
}

// The text of a failed call: the host's error text unchanged.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
