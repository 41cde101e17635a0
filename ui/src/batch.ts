import type { Notice } from "./notice";
import { countText } from "./names";
import { texts } from "./texts";

// The item a batch works on: its place in the batch and its name as shown.
export interface BatchItem {
  position: number;
  count: number;
  name: string;
}

// The progress bar's label: "3 / 12: rapor.pdf".
export function itemLabel(item: BatchItem): string {
  return `${countText(item.position)} / ${countText(item.count)}: ${item.name}`;
}

// A failed item: its name as shown and the host's text.
export interface Failure {
  name: string;
  text: string;
}

// What a batch did: items done, items passed over on the user's word (an export's
// declined overwrite), items that failed, and how many were not done because the
// user stopped the batch (the stopped one and those after it).
export interface Outcome {
  done: number;
  skipped: string[];
  failed: Failure[];
  stopped: number;
}

export const emptyOutcome = (): Outcome => ({ done: 0, skipped: [], failed: [], stopped: 0 });

const failureLines = (outcome: Outcome) => outcome.failed.map((failure) => `${failure.name}: ${failure.text}`);

// The notice's kind: a failure is an error; a stop or a declined overwrite, which the
// user asked for, is information; else success.
function kindOf(outcome: Outcome): Notice["kind"] {
  if (outcome.failed.length > 0) return "error";
  if (outcome.stopped > 0 || outcome.skipped.length > 0) return "info";
  return "success";
}

// One sentence from the parts that apply, after "İşlem iptal edildi." when stopped.
function sentence(outcome: Outcome, parts: (string | null)[]): string {
  const text = `${parts.filter((part) => part !== null).join(", ")}.`;
  return outcome.stopped > 0 ? `${texts.cancelled} ${text}` : text;
}

const some = (count: number, text: string) => (count > 0 ? `${countText(count)} belge ${text}` : null);

// The notice after adding `count` files. One file keeps the single texts: the success
// sentence, the host's failure unchanged or the cancel.
export function importNotice(count: number, outcome: Outcome): Notice {
  if (count === 1) {
    if (outcome.done === 1) return { kind: "success", text: texts.added };
    if (outcome.stopped === 1) return { kind: "info", text: texts.cancelled };
    return { kind: "error", text: outcome.failed[0]?.text ?? "" };
  }
  if (outcome.done === count) return { kind: "success", text: `${countText(count)} belge yerel kasaya şifrelenerek eklendi.` };
  return {
    kind: kindOf(outcome),
    text: sentence(outcome, [
      `${countText(outcome.done)} belge eklendi`,
      some(outcome.failed.length, "eklenemedi"),
      some(outcome.stopped, "iptal edildiği için eklenmedi"),
    ]),
    items: failureLines(outcome),
  };
}

// The notice after exporting `count` documents into `folder`; `written` is the path the
// host wrote for a single document.
export function exportNotice(count: number, outcome: Outcome, folder: string, written: string): Notice {
  if (count === 1) {
    if (outcome.done === 1) return { kind: "success", text: texts.exportedPrefix + written };
    if (outcome.skipped.length === 1) return { kind: "info", text: texts.exportDeclined };
    if (outcome.stopped === 1) return { kind: "info", text: texts.cancelled };
    return { kind: "error", text: outcome.failed[0]?.text ?? "" };
  }
  if (outcome.done === count) return { kind: "success", text: `${countText(count)} belge dışa aktarıldı: ${folder}` };
  return {
    kind: kindOf(outcome),
    text: sentence(outcome, [
      `${countText(outcome.done)} belge dışa aktarıldı`,
      some(outcome.skipped.length, "atlandı"),
      some(outcome.failed.length, "dışa aktarılamadı"),
      some(outcome.stopped, "iptal edildiği için dışa aktarılmadı"),
    ]),
    items: [
      `${texts.targetFolder}${folder}`,
      ...outcome.skipped.map((name) => `${name}: ${texts.keptExisting}`),
      ...failureLines(outcome),
    ],
  };
}

// The notice after deleting `count` documents.
export function deleteNotice(count: number, outcome: Outcome): Notice {
  if (count === 1) {
    if (outcome.done === 1) return { kind: "success", text: texts.deleted };
    if (outcome.stopped === 1) return { kind: "info", text: texts.cancelled };
    return { kind: "error", text: outcome.failed[0]?.text ?? "" };
  }
  if (outcome.done === count) return { kind: "success", text: `${countText(count)} belge yerel kasadan silindi.` };
  return {
    kind: kindOf(outcome),
    text: sentence(outcome, [
      `${countText(outcome.done)} belge silindi`,
      some(outcome.failed.length, "silinemedi"),
      some(outcome.stopped, "iptal edildiği için silinmedi"),
    ]),
    items: failureLines(outcome),
  };
}

// The sentence for dropped folders, which the vault cannot hold: each named.
export function foldersRefused(names: string[]): string {
  return `${texts.foldersRefusedPrefix}${names.map((name) => `“${name}”`).join(", ")}.`;
}
