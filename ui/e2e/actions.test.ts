import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type Answer, type HostScript, type Session } from "./support/browser";
import { fourthDocument, storageSentence, threeDetails, threeDocuments } from "./support/documents";
import {
  answer,
  callNames,
  calls,
  disabledState,
  progress,
  release,
  settleAfterCalls,
  shown,
  waitForHeld,
  waitForNotice,
} from "./support/page-state";

const threeNames = threeDocuments.map((document) => document.name);
const goodPassphrase = "kasa-parola-1";
const texts = {
  addShort: "Yerel kasa parolası en az 10 karakter olmalı.",
  exportShort: "Belgeyi açmak için kasa parolanızı girin.",
  added: "Belge yerel kasaya şifrelenerek eklendi.",
  deleted: "Belge yerel kasadan silindi.",
  hostShort: "Kasa parolası en az 10 karakter olmalı",
};

let session: Session;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

// Opens the page over three documents (or the given list answers) with the rest of the
// host's answers from `script`.
async function openWith(script: HostScript = {}, list: Answer[] = [{ value: threeDocuments }]): Promise<Page> {
  const page = await session.open({ vault_list: list, ...script });
  await settleAfterCalls(page, 1);
  return page;
}

const rowButton = (page: Page, row: number, title: "Dışa aktar" | "Sil") =>
  page.locator(".row").nth(row).locator(`button[title="${title}"]`);

describe("loading the list", () => {
  it("shows the records in the order returned, with size and the start of the digest", async () => {
    const page = await openWith();
    expect(await calls(page)).toEqual([{ name: "vault_list", args: {} }]);
    const state = await shown(page);
    expect(state.rows).toEqual(threeNames.map((name, index) => ({ name, detail: threeDetails[index] })));
    expect(state).toMatchObject({
      empty: null,
      notice: null,
      storage: storageSentence(3),
      status: { text: "Kasa kullanıma hazır", class: "ok" },
    });
    await page.close();
  });

  it("shows an empty vault as the empty box, a count of 0 and the off status", async () => {
    const page = await openWith({}, [{ value: [] }]);
    expect(await shown(page)).toMatchObject({
      rows: [],
      empty: "Yerel kasada henüz belge yok. “Belge ekle” ile ilk dosyanızı şifreleyebilirsiniz.",
      storage: storageSentence(0),
      status: { text: "Henüz belge eklenmedi", class: "off" },
      notice: null,
    });
    await page.close();
  });

  it("shows a failed first load's text unchanged and keeps the empty list", async () => {
    const page = await openWith({}, [{ error: "Kasa dizini okunamadı: Permission denied (os error 13)" }]);
    expect(await shown(page)).toMatchObject({
      notice: "Kasa dizini okunamadı: Permission denied (os error 13)",
      rows: [],
      storage: storageSentence(0),
    });
    await page.close();
  });

  it("reloads on Yenile: success replaces the list and keeps the notice, failure keeps the list", async () => {
    const page = await openWith();
    await page.click(".primary"); // empty passphrase: leaves a notice behind
    await waitForNotice(page, texts.addShort);

    await answer(page, "vault_list", [{ value: [fourthDocument] }]);
    await page.click(".listHead button");
    await settleAfterCalls(page, 2);
    expect(await shown(page)).toMatchObject({ rows: [{ name: "tapu.jpg", detail: "5120.0 MB • b5bb9d8014a0…" }], notice: texts.addShort });

    await answer(page, "vault_list", [{ error: "liste hatası" }]);
    await page.click(".listHead button");
    await waitForNotice(page, "liste hatası");
    expect((await shown(page)).rows.map((row) => row.name)).toEqual(["tapu.jpg"]);
    expect(await callNames(page)).toEqual(["vault_list", "vault_list", "vault_list"]);
    await page.close();
  });
});

describe("the page's passphrase check", () => {
  it("stops adding and exporting at 9 characters without a dialog; deleting needs none", async () => {
    const page = await openWith({ "dialog.confirm": [{ value: true }], vault_delete: [{ value: null }] });
    await page.fill("input", "123456789");
    await page.click(".primary");
    await waitForNotice(page, texts.addShort);
    await rowButton(page, 0, "Dışa aktar").click();
    await waitForNotice(page, texts.exportShort);
    expect(await callNames(page)).toEqual(["vault_list"]);

    await page.fill("input", "");
    await rowButton(page, 0, "Sil").click();
    await waitForNotice(page, texts.deleted);
    expect((await calls(page)).slice(1, 3)).toEqual([
      { name: "dialog.confirm", args: { message: `"${threeNames[0]}" yerel kasadan silinsin mi? Bu işlem geri alınamaz.` } },
      { name: "vault_delete", args: { id: threeDocuments[0]!.id } },
    ]);
    await page.close();
  });

  it("counts UTF-16 units: five astral characters pass, and the host's refusal is shown unchanged", async () => {
    const page = await openWith({
      "dialog.open": [{ value: "/home/ayse/kimlik.pdf" }],
      vault_import_file: [{ error: texts.hostShort }],
    });
    await page.fill("input", "😀😀😀😀😀");
    await page.click(".primary");
    await waitForNotice(page, texts.hostShort);
    expect((await calls(page)).slice(1)).toEqual([
      { name: "dialog.open", args: { directory: false, multiple: false } },
      { name: "vault_import_file", args: { path: "/home/ayse/kimlik.pdf", passphrase: "😀😀😀😀😀" } },
    ]);
    await page.close();
  });
});

describe("adding a document", () => {
  it("imports the chosen file, reports it and reloads the list; the passphrase stays", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/home/ayse/tapu.jpg" }], vault_import_file: [{ value: null }] });
    await page.fill("input", goodPassphrase);
    await answer(page, "vault_list", [{ value: [...threeDocuments, fourthDocument] }]);
    await page.click(".primary");
    await settleAfterCalls(page, 4);
    expect(await calls(page)).toEqual([
      { name: "vault_list", args: {} },
      { name: "dialog.open", args: { directory: false, multiple: false } },
      { name: "vault_import_file", args: { path: "/home/ayse/tapu.jpg", passphrase: goodPassphrase } },
      { name: "vault_list", args: {} },
    ]);
    expect(await shown(page)).toMatchObject({
      notice: texts.added,
      storage: storageSentence(4),
      passphrase: goodPassphrase,
      addLabel: "Belge ekle",
    });
    expect((await shown(page)).rows.map((row) => row.name)).toEqual([...threeNames, "tapu.jpg"]);
    await page.close();
  });

  it("shows the reload's error, not the success message, when the reload after it fails", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/tmp/a.pdf" }], vault_import_file: [{ value: null }] });
    await page.fill("input", goodPassphrase);
    await answer(page, "vault_list", [{ error: "Kasa dizini okunamadı" }]);
    await page.click(".primary");
    await settleAfterCalls(page, 4);
    expect(await shown(page)).toMatchObject({ notice: "Kasa dizini okunamadı", storage: storageSentence(3) });
    await page.close();
  });
});

describe("exporting a document", () => {
  it("writes into the chosen folder and shows the full returned path, without reloading", async () => {
    const written = "/home/ayse/Masaüstü/Nüfus \"kayıt\" örneği (1).png";
    const page = await openWith({ "dialog.open": [{ value: "/home/ayse/Masaüstü" }], vault_export_file: [{ value: written }] });
    await page.fill("input", goodPassphrase);
    await rowButton(page, 1, "Dışa aktar").click();
    await waitForNotice(page, `Belge dışa aktarıldı: ${written}`);
    expect((await calls(page)).slice(1)).toEqual([
      { name: "dialog.open", args: { directory: true, multiple: false } },
      {
        name: "vault_export_file",
        args: { id: threeDocuments[1]!.id, passphrase: goodPassphrase, destinationDir: "/home/ayse/Masaüstü" },
      },
    ]);
    await page.close();
  });
});

describe("deleting a document", () => {
  it("asks with the name, double quotes and all, between straight quotes, then deletes and reloads", async () => {
    const page = await openWith({ "dialog.confirm": [{ value: true }], vault_delete: [{ value: null }] });
    await answer(page, "vault_list", [{ value: [threeDocuments[0], threeDocuments[2]] }]);
    await rowButton(page, 1, "Sil").click();
    await settleAfterCalls(page, 4);
    expect((await calls(page)).slice(1)).toEqual([
      {
        name: "dialog.confirm",
        args: { message: '"Nüfus "kayıt" örneği.png" yerel kasadan silinsin mi? Bu işlem geri alınamaz.' },
      },
      { name: "vault_delete", args: { id: "b24d61e3" } },
      { name: "vault_list", args: {} },
    ]);
    expect(await shown(page)).toMatchObject({ notice: texts.deleted, storage: storageSentence(2) });
    await page.close();
  });
});

describe("a host refusal is shown unchanged and nothing is reloaded", () => {
  const refusal = 'Şifre çözülemedi: parola yanlış veya dosya bozuk "x"';
  it.each<[string, HostScript, (page: Page) => Promise<void>]>([
    ["adding", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ error: refusal }] }, (page) => page.click(".primary")],
    ["exporting", { "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ error: refusal }] }, (page) => rowButton(page, 0, "Dışa aktar").click()],
    ["deleting", { "dialog.confirm": [{ value: true }], vault_delete: [{ error: refusal }] }, (page) => rowButton(page, 2, "Sil").click()],
    ["a refused shell call", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ error: "Command vault_import_file not allowed by ACL" }] }, (page) => page.click(".primary")],
  ])("%s", async (_, script, act) => {
    const page = await openWith(script);
    await page.fill("input", goodPassphrase);
    await act(page);
    await settleAfterCalls(page, 3);
    const expected = script.vault_import_file?.[0]?.error ?? refusal;
    expect(await shown(page)).toMatchObject({ notice: expected, storage: storageSentence(3), addLabel: "Belge ekle" });
    expect((await callNames(page)).filter((name) => name === "vault_list")).toHaveLength(1);
    expect(Object.values(await disabledState(page)).flat()).not.toContain(true);
    await page.close();
  });
});

describe("a cancelled or failed dialog changes nothing, not even the notice", () => {
  it.each<[string, string, Answer, (page: Page) => Promise<void>]>([
    ["file picker cancelled", "dialog.open", { value: null }, (page) => page.click(".primary")],
    ["file picker gave several paths", "dialog.open", { value: ["/tmp/a", "/tmp/b"] }, (page) => page.click(".primary")],
    ["file picker failed", "dialog.open", { error: "dialog unavailable" }, (page) => page.click(".primary")],
    ["folder picker cancelled", "dialog.open", { value: null }, (page) => rowButton(page, 0, "Dışa aktar").click()],
    ["folder picker failed", "dialog.open", { error: "dialog unavailable" }, (page) => rowButton(page, 0, "Dışa aktar").click()],
    ["confirmation cancelled", "dialog.confirm", { value: false }, (page) => rowButton(page, 0, "Sil").click()],
    ["confirmation failed", "dialog.confirm", { error: "dialog unavailable" }, (page) => rowButton(page, 0, "Sil").click()],
  ])("%s", async (_, dialog, reply, act) => {
    const page = await openWith({ [dialog]: [reply] });
    await page.click(".primary"); // empty passphrase: a notice to keep
    await waitForNotice(page, texts.addShort);
    await page.fill("input", goodPassphrase);
    const before = await shown(page);
    await act(page);
    await settleAfterCalls(page, 2);
    expect(await callNames(page)).toEqual(["vault_list", dialog]);
    expect(await shown(page)).toEqual(before);
    expect(Object.values(await disabledState(page)).flat()).not.toContain(true);
    await page.close();
  });
});

describe("the busy marker", () => {
  const enabledWhileBusy = { refresh: false, navigation: [false, false], passphrase: false };
  it.each<[string, HostScript, string, (page: Page) => Promise<void>, string | null]>([
    ["adding", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null, hold: true }] }, "vault_import_file", (page) => page.click(".primary"), "Ekleniyor…"],
    ["exporting", { "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ value: "/tmp/x", hold: true }] }, "vault_export_file", (page) => rowButton(page, 1, "Dışa aktar").click(), null],
    ["deleting", { "dialog.confirm": [{ value: true }], vault_delete: [{ value: null, hold: true }] }, "vault_delete", (page) => rowButton(page, 1, "Sil").click(), null],
  ])("while %s: add and row buttons disabled, the rest usable", async (_, script, command, act, busyLabel) => {
    const page = await openWith(script);
    await page.click(".primary");
    await waitForNotice(page, texts.addShort);
    await page.fill("input", goodPassphrase);
    await act(page);
    await waitForHeld(page, command);
    await settleAfterCalls(page, 3);
    expect(await disabledState(page)).toEqual({ add: true, rowButtons: [true, true, true, true, true, true], ...enabledWhileBusy });
    const bar = command === "vault_delete" ? null : { text: "%0", fill: 0 };
    expect(await shown(page)).toMatchObject({ notice: null, addLabel: busyLabel ?? "Belge ekle", progress: bar });

    // A list load may run meanwhile.
    await answer(page, "vault_list", [{ value: threeDocuments.slice(0, 2) }]);
    await page.click(".listHead button");
    await settleAfterCalls(page, 4);
    expect((await shown(page)).rows).toHaveLength(2);
    expect((await disabledState(page)).add).toBe(true);

    await release(page, command);
    await page.waitForFunction(() => !(document.querySelector(".primary") as HTMLButtonElement).disabled);
    expect(await disabledState(page)).toEqual({ add: false, rowButtons: (await shown(page)).rows.flatMap(() => [false, false]), ...enabledWhileBusy });
    expect(await shown(page)).toMatchObject({ addLabel: "Belge ekle", progress: null });
    await page.close();
  });

  it("stays set until the reload after an addition has finished", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null }] });
    await page.fill("input", goodPassphrase);
    await answer(page, "vault_list", [{ value: [...threeDocuments, fourthDocument], hold: true }]);
    await page.click(".primary");
    await waitForHeld(page, "vault_list");
    await settleAfterCalls(page, 4);
    expect(await shown(page)).toMatchObject({ notice: texts.added, addLabel: "Ekleniyor…" });
    expect((await disabledState(page)).add).toBe(true);
    await release(page, "vault_list");
    await page.waitForFunction(() => document.querySelectorAll(".row").length === 4);
    await settleAfterCalls(page, 4);
    expect(await disabledState(page)).toMatchObject({ add: false, rowButtons: Array(8).fill(false) });
    await page.close();
  });
});

describe("progress and cancelling", () => {
  const half = 536870912;
  it.each<[string, HostScript, string, string, (page: Page) => Promise<void>]>([
    ["adding", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null, hold: true }] }, "vault_import_file", "vault_export_file", (page) => page.click(".primary")],
    ["exporting", { "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ value: "/tmp/x", hold: true }] }, "vault_export_file", "vault_import_file", (page) => rowButton(page, 1, "Dışa aktar").click()],
  ])("while %s: the bar follows the reports, and İptal stops the call", async (_, script, command, other, act) => {
    const page = await openWith(script);
    await page.fill("input", goodPassphrase);
    await act(page);
    await waitForHeld(page, command);
    await progress(page, { command, done: 225485784, total: half });
    await page.waitForFunction(() => document.querySelector(".transfer .percent")?.textContent === "%42");
    await progress(page, { command: other, done: half, total: half }); // another command's report
    await settleAfterCalls(page, 3);
    expect((await shown(page)).progress).toEqual({ text: "%42", fill: 42 });

    await page.click(".transfer button:has-text('İptal')");
    await waitForNotice(page, "İşlem iptal edildi.");
    expect((await calls(page)).slice(3)).toEqual([{ name: "command.cancel", args: {} }]);
    expect(await shown(page)).toMatchObject({ progress: null, storage: storageSentence(3), addLabel: "Belge ekle" });
    expect(Object.values(await disabledState(page)).flat()).not.toContain(true);
    await page.close();
  });
});

describe("opening the workspace", () => {
  it.each<[string, HostScript, string[], string | null]>([
    ["opens it, then hides this window", { open_workspace_window: [{ value: null }], "window.hide": [{ value: null }] }, ["open_workspace_window", "window.hide"], null],
    ["reports a failed open", { open_workspace_window: [{ error: "Pencere bulunamadı" }] }, ["open_workspace_window"], "Çalışma alanı açılamadı: Pencere bulunamadı"],
    ["reports a failed hide", { open_workspace_window: [{ value: null }], "window.hide": [{ error: "Command window.hide not allowed by ACL" }] }, ["open_workspace_window", "window.hide"], "Çalışma alanı açılamadı: Command window.hide not allowed by ACL"],
  ])("%s", async (_, script, expectedCalls, notice) => {
    const page = await openWith(script);
    await page.fill("input", goodPassphrase);
    await page.click("aside button:has-text('Çalışma Alanı')");
    await settleAfterCalls(page, 1 + expectedCalls.length);
    expect((await calls(page)).slice(1)).toEqual(expectedCalls.map((name) => ({ name, args: {} })));
    expect(await shown(page)).toMatchObject({ notice, passphrase: goodPassphrase, storage: storageSentence(3) });
    await page.close();
  });

  it("the Yerel Kasa button calls nothing", async () => {
    const page = await openWith();
    await page.click("aside button.active");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(await callNames(page)).toEqual(["vault_list"]);
    await page.close();
  });
});
