import { countText } from "./names";
import { texts } from "./texts";

// The page's own passphrase check counts UTF-16 code units, as the string length does;
// the host applies its own rule (in characters) afterwards.
export const minimumPassphraseLength = 10;

export function passphraseLongEnough(passphrase: string): boolean {
  return passphrase.length >= minimumPassphraseLength;
}

// The question asked before a deletion: the name between straight double quotes, as is.
export function deleteQuestion(name: string): string {
  return `"${name}"${texts.deleteQuestionSuffix}`;
}

// The question asked before an export replaces a file: the name as the delete
// question quotes it.
export function overwriteQuestion(name: string): string {
  return `"${name}"${texts.overwriteQuestionSuffix}`;
}

// The question asked before several documents are deleted: how many.
export function deleteManyQuestion(count: number): string {
  return `${countText(count)}${texts.deleteManySuffix}`;
}

// The folder picker answers with one path or nothing; only a single path lets an
// export go on.
export function singlePath(answer: unknown): string | null {
  return typeof answer === "string" && answer.length > 0 ? answer : null;
}

// The file picker, asked for several files, answers with a list of paths, or null when
// cancelled; a single path is taken too. Empty and non-text entries are dropped, and a
// path listed twice is added once.
export function pickedPaths(answer: unknown): string[] {
  const listed = typeof answer === "string" ? [answer] : Array.isArray(answer) ? answer : [];
  return [...new Set(listed.filter((path): path is string => typeof path === "string" && path.length > 0))];
}

// Why the passphrase fields do not allow adding, or null when they do: the passphrase
// must be long enough and typed the same twice, since a typo would lock the documents
// for good.
export function addRefusal(passphrase: string, repeated: string): string | null {
  if (!passphraseLongEnough(passphrase)) return texts.addShortPassphrase;
  if (repeated !== passphrase) return texts.passphraseMismatch;
  return null;
}

// The busy marker: empty when idle, else which kind of operation runs. Every row is
// disabled alike while one runs, so the marker need not name the document.
export type BusyMarker = "" | "import" | "export" | "delete";
export const idle: BusyMarker = "";
export const importing: BusyMarker = "import";
export const exporting: BusyMarker = "export";
export const deleting: BusyMarker = "delete";

// While any operation runs, the add button and every row's buttons are disabled.
export function actionsDisabled(busy: BusyMarker): boolean {
  return busy !== idle;
}

export function addButtonLabel(busy: BusyMarker): string {
  return busy === importing ? "Ekleniyor…" : "Belge ekle";
}
