import { describe, expect, it } from "vitest";
import { applyProgress, nextItemTransfer, parseProgress, percentDone, percentText, shownPercent, type Transfer } from "./progress";
import { deleting, exporting, idle, importing, type BusyMarker } from "./rules";

describe("percent done", () => {
  const gib = 1024 ** 3;
  it.each([
    [0, 0, 100, "%100"], // an empty file, reported done
    [0, 536870912, 0, "%0"],
    [1048576, 536870912, 0, "%0"], // 0.195…: rounded down
    [225485783, 536870912, 41, "%41"], // 41.99…
    [225485784, 536870912, 42, "%42"],
    [10 * gib - 1, 10 * gib, 99, "%99"], // one byte short is not 100
    [10 * gib, 10 * gib, 100, "%100"],
    [10 * gib + 1, 10 * gib, 100, "%100"], // more than the total is clamped
    [-5, 100, 0, "%0"],
  ])("%d of %d → %d, %s", (done, total, percent, text) => {
    expect(percentDone(done, total)).toBe(percent);
    expect(percentText(percentDone(done, total))).toBe(text);
  });
});

describe("a progress event's detail", () => {
  it.each<[string, unknown, unknown]>([
    ["a report", '{"command":"vault_import_file","done":1048576,"total":536870912}', { command: "vault_import_file", done: 1048576, total: 536870912 }],
    ["extra fields ignored", '{"command":"vault_export_file","done":0,"total":0,"x":1}', { command: "vault_export_file", done: 0, total: 0 }],
    ["not JSON", "{command:", null],
    ["JSON null", "null", null],
    ["an object, not text", { command: "vault_import_file", done: 1, total: 2 }, null],
    ["done missing", '{"command":"vault_import_file","total":2}', null],
    ["total as text", '{"command":"vault_import_file","done":1,"total":"2"}', null],
    ["command missing", '{"done":1,"total":2}', null],
  ])("%s", (_, detail, report) => {
    expect(parseProgress(detail)).toEqual(report);
  });
});

describe("the progress bar's state", () => {
  const importReport = { command: "vault_import_file", done: 50, total: 200 };
  const exportReport = { command: "vault_export_file", done: 150, total: 200 };
  const earlier: Transfer = { done: 190, total: 200 };

  it.each<[string, Transfer | null, BusyMarker, typeof importReport, number | null]>([
    ["an import takes import reports", null, importing, importReport, 25],
    // No bar before the operation's own first report: an export's overwrite question
    // comes before any.
    ["an import ignores export reports", null, importing, exportReport, null],
    ["an export takes export reports", null, exporting, exportReport, 75],
    ["an export ignores import reports", earlier, exporting, importReport, 95],
    ["an export replaces earlier bytes with its own", earlier, exporting, exportReport, 75],
    ["no bar while deleting", null, deleting, importReport, null],
    ["no bar while idle", earlier, idle, exportReport, null],
  ])("%s", (_, before, busy, report, percent) => {
    expect(shownPercent(applyProgress(before, busy, report), busy)).toBe(percent);
  });
});

describe("the bar in a batch", () => {
  const item = (position: number, count: number) => ({ position, count, name: "a.pdf" });
  it.each<[string, Transfer | null, BusyMarker, ReturnType<typeof item> | null, number | null]>([
    ["a second import starts at 0 % once the bar is shown", nextItemTransfer({ done: 200, total: 200 }), importing, item(2, 3), 0],
    ["a second export waits for its first report if no bar was shown", nextItemTransfer(null), exporting, item(2, 3), null],
    ["deleting several shows the items done", null, deleting, item(3, 4), 50],
    ["deleting one shows no bar", null, deleting, item(1, 1), null],
  ])("%s", (_, transfer, busy, batchItem, percent) => {
    expect(shownPercent(transfer, busy, batchItem)).toBe(percent);
  });
});
