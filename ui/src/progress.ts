import type { BatchItem } from "./batch";
import { deleting, exporting, importing, type BusyMarker } from "./rules";

// One progress report from the host: bytes done and total bytes of the command that runs.
export interface ProgressReport {
  command: string;
  done: number;
  total: number;
}

// The bytes the page last heard of for the running operation. The page drops it when
// the next operation starts, so an earlier operation's bytes are never shown for it.
export interface Transfer {
  done: number;
  total: number;
}

const isCount = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// The host sends each report as JSON text; anything else, or a report with a missing or
// non-numeric field, is ignored.
export function parseProgress(detail: unknown): ProgressReport | null {
  if (typeof detail !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(detail);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { command, done, total } = value as Record<string, unknown>;
  if (typeof command !== "string" || !isCount(done) || !isCount(total)) return null;
  return { command, done, total };
}

// The host command whose progress the page shows under a busy marker: only adding and
// exporting report progress.
export function transferCommand(busy: BusyMarker): string | null {
  if (busy === importing) return "vault_import_file";
  if (busy === exporting) return "vault_export_file";
  return null;
}

// The transfer after a report arrives: taken when it comes from the command the current
// operation runs, else the transfer stays as it was.
export function applyProgress(transfer: Transfer | null, busy: BusyMarker, report: ProgressReport): Transfer | null {
  if (transferCommand(busy) !== report.command) return transfer;
  return { done: report.done, total: report.total };
}

// The percentage the progress bar shows under the busy marker: null when no bar is
// shown. An import's or export's bar appears with its first report, so nothing is shown
// as under way while the host is still checking (an export's question about a taken
// name comes before any report). Deleting reports no bytes: a batch of deletions shows
// the share of items done.
export function shownPercent(transfer: Transfer | null, busy: BusyMarker, item: BatchItem | null = null): number | null {
  if (busy === deleting) return item !== null && item.count > 1 ? Math.floor(((item.position - 1) * 100) / item.count) : null;
  if (transferCommand(busy) === null || transfer === null) return null;
  return percentDone(transfer.done, transfer.total);
}

// The bytes shown when a batch moves on to its next item: none of it yet, once the bar
// is shown; until then the bar waits for the item's first report.
export function nextItemTransfer(transfer: Transfer | null): Transfer | null {
  return transfer === null ? null : { done: 0, total: 1 };
}

// Whole percent done, rounded down so 100 means every byte, and kept within 0–100. An
// empty file (total 0) is complete once a report says so.
export function percentDone(done: number, total: number): number {
  if (total <= 0) return done >= total ? 100 : 0;
  return Math.min(100, Math.max(0, Math.floor((done * 100) / total)));
}

// The percentage as Turkish writes it: the sign before the number.
export function percentText(percent: number): string {
  return `%${percent}`;
}
