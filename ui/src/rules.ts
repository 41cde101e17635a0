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

// The open picker answers with one path, a list of paths or nothing; only a single path
// lets an action go on.
export function singlePath(answer: unknown): string | null {
  return typeof answer === "string" && answer.length > 0 ? answer : null;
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
