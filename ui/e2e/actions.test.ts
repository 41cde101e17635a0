import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type Answer, type HostScript, type Session } from "./support/browser";
import { fourthDocument, storageSentence, threeDetails, threeDocuments } from "./support/documents";
import {
  addButton,
  answer,
  callNames,
  calls,
  cancelButton,
  disabledState,
  documentRows,
  passphraseField,
  progress,
  refreshButton,
  release,
  repeatField,
  rowButton,
  settleAfterCalls,
  shown,
  typePassphrase,
  waitForHeld,
  waitForNotice,
  workspaceButton,
} from "./support/page-state";

const threeNames = threeDocuments.map((document) => document.name);
const [firstName, secondName, thirdName] = threeNames as [string, string, string];
const goodPassphrase = "kasa-parola-1";
const texts = {
  addShort: "Yerel kasa parolası en az 10 karakter olmalı.",
  exportShort: "Belgeyi açmak için kasa parolanızı girin.",
  mismatch: "Parolalar eşleşmiyor",
  added: "Belge yerel kasaya şifrelenerek eklendi.",
  deleted: "Belge yerel kasadan silindi.",
  hostShort: "Kasa parolası en az 10 karakter olmalı",
  exists: "Hedef klasörde aynı adlı bir dosya zaten var",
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
async function openWith(script: HostScript = {}, list: Answer[] = [{ value: threeDocuments }], prepare?: (page: Page) => Promise<void>): Promise<Page> {
  const page = await session.open({ vault_list: list, ...script }, undefined, prepare);
  await settleAfterCalls(page, 1);
  return page;
}

// An action that leaves an error notice behind: adding without a passphrase.
async function leaveANotice(page: Page): Promise<void> {
  await addButton(page).click();
  await waitForNotice(page, texts.addShort);
}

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

  it("shows a failed first load's text unchanged, as an error, and keeps the empty list", async () => {
    const page = await openWith({}, [{ error: "Kasa dizini okunamadı: Permission denied (os error 13)" }]);
    expect(await shown(page)).toMatchObject({
      notice: "Kasa dizini okunamadı: Permission denied (os error 13)",
      noticeKind: "error",
      rows: [],
      storage: storageSentence(0),
    });
    await page.close();
  });

  it("reloads on Yenile: the old notice goes, success replaces the list, failure keeps it", async () => {
    const page = await openWith();
    await leaveANotice(page);

    await answer(page, "vault_list", [{ value: [fourthDocument] }]);
    await refreshButton(page).click();
    await settleAfterCalls(page, 2);
    expect(await shown(page)).toMatchObject({ rows: [{ name: "tapu.jpg", detail: "5120.0 MiB • b5bb9d8014a0…" }], notice: null });

    await answer(page, "vault_list", [{ error: "liste hatası" }]);
    await refreshButton(page).click();
    await waitForNotice(page, "liste hatası");
    expect((await shown(page)).rows.map((row) => row.name)).toEqual(["tapu.jpg"]);
    expect(await callNames(page)).toEqual(["vault_list", "vault_list", "vault_list"]);
    await page.close();
  });
});

describe("the page's passphrase checks", () => {
  it("stops adding and exporting at 9 characters without a dialog; deleting needs none", async () => {
    const page = await openWith({ "dialog.confirm": [{ value: true }], vault_delete: [{ value: null }] });
    await typePassphrase(page, "123456789", "123456789");
    await addButton(page).click();
    await waitForNotice(page, texts.addShort);
    await rowButton(page, firstName, "Dışa aktar").click();
    await waitForNotice(page, texts.exportShort);
    expect(await callNames(page)).toEqual(["vault_list"]);

    await passphraseField(page).fill("");
    await rowButton(page, firstName, "Sil").click();
    await waitForNotice(page, texts.deleted, "success");
    expect((await calls(page)).slice(1, 3)).toEqual([
      { name: "dialog.confirm", args: { message: `"${firstName}" yerel kasadan silinsin mi? Bu işlem geri alınamaz.`, accept: "Sil" } },
      { name: "vault_delete", args: { id: threeDocuments[0]!.id } },
    ]);
    await page.close();
  });

  it("counts UTF-16 units: five astral characters pass, and the host's refusal is shown unchanged", async () => {
    const page = await openWith({
      "dialog.open": [{ value: "/home/ayse/kimlik.pdf" }],
      vault_import_file: [{ error: texts.hostShort }],
    });
    await typePassphrase(page, "😀😀😀😀😀", "😀😀😀😀😀");
    await addButton(page).click();
    await waitForNotice(page, texts.hostShort);
    expect((await calls(page)).slice(1)).toEqual([
      { name: "dialog.open", args: { directory: false, multiple: true } },
      { name: "vault_import_file", args: { path: "/home/ayse/kimlik.pdf", passphrase: "😀😀😀😀😀" } },
    ]);
    await page.close();
  });

  it("shows the repeat field only while the first one has text, and adds only when both match", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/home/ayse/tapu.jpg" }], vault_import_file: [{ value: null }] });
    expect(await repeatField(page).count()).toBe(0);
    await passphraseField(page).fill(goodPassphrase);
    await repeatField(page).fill("kasa-parola-2");
    await addButton(page).click();
    await waitForNotice(page, texts.mismatch);
    expect(await callNames(page)).toEqual(["vault_list"]); // no file picker

    // Emptying the first field empties and hides the second.
    await passphraseField(page).fill("");
    expect(await repeatField(page).count()).toBe(0);
    await passphraseField(page).fill(goodPassphrase);
    expect(await repeatField(page).inputValue()).toBe("");
    await addButton(page).click();
    await waitForNotice(page, texts.mismatch);

    await repeatField(page).fill(goodPassphrase);
    await addButton(page).click();
    await waitForNotice(page, texts.added, "success");
    expect((await callNames(page)).slice(1)).toEqual(["dialog.open", "vault_import_file", "vault_list"]);
    await page.close();
  });

  it("exports with the first field alone", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ value: "/tmp/notlar.txt" }] });
    await passphraseField(page).fill(goodPassphrase);
    await rowButton(page, thirdName, "Dışa aktar").click();
    await waitForNotice(page, "Belge dışa aktarıldı: /tmp/notlar.txt", "success");
    await page.close();
  });
});

describe("clearing the passphrase", () => {
  const filled = async (page: Page) => [await passphraseField(page).inputValue(), await repeatField(page).count()];

  it("when the window hides the page", async () => {
    const page = await openWith();
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    // What the web view does when its window is hidden.
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(await filled(page)).toEqual(["", 0]);
    expect((await shown(page)).notice).toBeNull(); // nobody sees a hidden window
    await page.close();
  });

  it("five minutes after the last input, not before", async () => {
    const page = await openWith({}, undefined, (tab) => tab.clock.install());
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await page.clock.fastForward("04:00");
    await passphraseField(page).press("End"); // input starts the wait again
    await page.clock.fastForward("04:00");
    expect(await filled(page)).toEqual([goodPassphrase, 1]);
    await page.clock.fastForward("01:01");
    expect(await filled(page)).toEqual(["", 0]);
    // The empty field is explained, as information.
    await waitForNotice(page, "Parola, beş dakika işlem yapılmadığı için temizlendi.", "info");
    expect((await shown(page)).noticeKind).toBe("info");
    await page.close();
  });
});

describe("adding a document", () => {
  it("imports the chosen file, reports it and reloads the list; the passphrase stays", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/home/ayse/tapu.jpg" }], vault_import_file: [{ value: null }] });
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await answer(page, "vault_list", [{ value: [...threeDocuments, fourthDocument] }]);
    await addButton(page).click();
    await settleAfterCalls(page, 4);
    expect(await calls(page)).toEqual([
      { name: "vault_list", args: {} },
      { name: "dialog.open", args: { directory: false, multiple: true } },
      { name: "vault_import_file", args: { path: "/home/ayse/tapu.jpg", passphrase: goodPassphrase } },
      { name: "vault_list", args: {} },
    ]);
    expect(await shown(page)).toMatchObject({
      notice: texts.added,
      noticeKind: "success",
      storage: storageSentence(4),
      passphrase: goodPassphrase,
      addLabel: "Belge ekle",
    });
    expect((await shown(page)).rows.map((row) => row.name)).toEqual([...threeNames, "tapu.jpg"]);
    await page.close();
  });

  it("shows the reload's error, not the success message, when the reload after it fails", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/tmp/a.pdf" }], vault_import_file: [{ value: null }] });
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await answer(page, "vault_list", [{ error: "Kasa dizini okunamadı" }]);
    await addButton(page).click();
    await settleAfterCalls(page, 4);
    expect(await shown(page)).toMatchObject({ notice: "Kasa dizini okunamadı", noticeKind: "error", storage: storageSentence(3) });
    await page.close();
  });
});

describe("exporting a document", () => {
  const folder = "/home/ayse/Masaüstü";
  const written = `${folder}/Nüfus "kayıt" örneği.png`;
  const exportCall = (overwrite: boolean) => ({
    name: "vault_export_file",
    args: { id: threeDocuments[1]!.id, passphrase: goodPassphrase, destinationDir: folder, overwrite },
  });

  it("writes into the chosen folder and shows the full returned path, without reloading", async () => {
    const page = await openWith({ "dialog.open": [{ value: folder }], vault_export_file: [{ value: written }] });
    await passphraseField(page).fill(goodPassphrase);
    await rowButton(page, secondName, "Dışa aktar").click();
    await waitForNotice(page, `Belge dışa aktarıldı: ${written}`, "success");
    expect((await calls(page)).slice(1)).toEqual([{ name: "dialog.open", args: { directory: true, multiple: false } }, exportCall(false)]);
    await page.close();
  });

  it.each<[string, boolean, string[], string, "success" | "info"]>([
    ["replaces a file of the same name only after a yes", true, ["dialog.open", "vault_export_file", "dialog.confirm", "vault_export_file"], `Belge dışa aktarıldı: ${written}`, "success"],
    ["leaves it on a no, and says the export was called off", false, ["dialog.open", "vault_export_file", "dialog.confirm"], "Dışa aktarma iptal edildi.", "info"],
  ])("%s", async (_, yes, names, notice, noticeKind) => {
    const page = await openWith({
      "dialog.open": [{ value: folder }],
      vault_export_file: [{ error: texts.exists }, { value: written }],
      "dialog.confirm": [{ value: yes }],
    });
    await passphraseField(page).fill(goodPassphrase);
    await rowButton(page, secondName, "Dışa aktar").click();
    await settleAfterCalls(page, 1 + names.length);
    const made = (await calls(page)).slice(1);
    expect(made.map((call) => call.name)).toEqual(names);
    expect(made[1]).toEqual(exportCall(false));
    expect(made[2]).toEqual({ name: "dialog.confirm", args: { message: `"${secondName}" zaten var. Üzerine yazılsın mı?`, accept: "Üzerine yaz" } });
    if (yes) expect(made[3]).toEqual(exportCall(true));
    await addButton(page).and(page.locator(":enabled")).waitFor();
    expect(await shown(page)).toMatchObject({ notice, noticeKind });
    await page.close();
  });
});

describe("a decrypted leftover the host could not reach", () => {
  const folder = "/media/usb/Belgeler";
  const warning = `Yarıda kalan bir dışa aktarmanın şifresi çözülmüş dosyası bu klasörde kalmış olabilir: ${folder}. Klasöre yeniden erişilebildiğinde DERVALON onu silecek.`;
  const warnings = (page: Page) => page.locator('[role="alert"] .notice', { hasText: "Yarıda kalan" });

  it("stays on screen through the next action's notice until dismissed", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/home/ayse" }], vault_export_file: [{ value: "/home/ayse/x.pdf" }] });
    await page.evaluate((text) => (window as unknown as { __hostMock: { leftover(t: string): void } }).__hostMock.leftover(text), warning);
    await page.evaluate(() => document.dispatchEvent(new CustomEvent("dervalon-leftover", { detail: "{not json" })));
    await passphraseField(page).fill(goodPassphrase);
    await rowButton(page, secondName, "Dışa aktar").click();
    await waitForNotice(page, "Belge dışa aktarıldı: /home/ayse/x.pdf", "success");
    expect(await warnings(page).allTextContents()).toEqual([`${warning}Tamam`]);
    await warnings(page).getByRole("button", { name: "Tamam" }).click();
    expect(await warnings(page).count()).toBe(0);
    await page.close();
  });
});

describe("the overwrite question", () => {
  const folder = "/home/ayse/Masaüstü";
  const written = `${folder}/Nüfus "kayıt" örneği.png`;
  it("comes before any progress is shown", async () => {
    const page = await openWith({
      "dialog.open": [{ value: folder }],
      vault_export_file: [{ error: texts.exists }, { value: written, hold: true }],
      "dialog.confirm": [{ value: true, hold: true }],
    });
    await passphraseField(page).fill(goodPassphrase);
    await rowButton(page, secondName, "Dışa aktar").click();
    await waitForHeld(page, "dialog.confirm");
    await settleAfterCalls(page, 4);
    expect((await shown(page)).progress).toBeNull();
    await release(page, "dialog.confirm");
    await waitForHeld(page, "vault_export_file");
    await settleAfterCalls(page, 5);
    expect((await shown(page)).progress).toBeNull(); // nothing reported yet
    await progress(page, { command: "vault_export_file", done: 50, total: 200 });
    await page.getByRole("progressbar").and(page.locator('[aria-valuenow="25"]')).waitFor();
    await release(page, "vault_export_file");
    await waitForNotice(page, `Belge dışa aktarıldı: ${written}`, "success");
    await page.close();
  });
});

describe("deleting a document", () => {
  it("asks with the name, double quotes and all, between straight quotes, then deletes and reloads", async () => {
    const page = await openWith({ "dialog.confirm": [{ value: true }], vault_delete: [{ value: null }] });
    await answer(page, "vault_list", [{ value: [threeDocuments[0], threeDocuments[2]] }]);
    await rowButton(page, secondName, "Sil").click();
    await settleAfterCalls(page, 4);
    expect((await calls(page)).slice(1)).toEqual([
      {
        name: "dialog.confirm",
        args: { message: '"Nüfus "kayıt" örneği.png" yerel kasadan silinsin mi? Bu işlem geri alınamaz.', accept: "Sil" },
      },
      { name: "vault_delete", args: { id: "b24d61e3" } },
      { name: "vault_list", args: {} },
    ]);
    expect(await shown(page)).toMatchObject({ notice: texts.deleted, noticeKind: "success", storage: storageSentence(2) });
    await page.close();
  });
});

describe("a host refusal is shown unchanged, as an error, and nothing is reloaded", () => {
  const refusal = 'Şifre çözülemedi: parola yanlış veya dosya bozuk "x"';
  it.each<[string, HostScript, (page: Page) => Promise<void>]>([
    ["adding", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ error: refusal }] }, (page) => addButton(page).click()],
    ["exporting", { "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ error: refusal }] }, (page) => rowButton(page, firstName, "Dışa aktar").click()],
    ["deleting", { "dialog.confirm": [{ value: true }], vault_delete: [{ error: refusal }] }, (page) => rowButton(page, thirdName, "Sil").click()],
    ["a refused shell call", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ error: "Command vault_import_file not allowed by ACL" }] }, (page) => addButton(page).click()],
  ])("%s", async (_, script, act) => {
    const page = await openWith(script);
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await act(page);
    await settleAfterCalls(page, 3);
    const expected = script.vault_import_file?.[0]?.error ?? refusal;
    expect(await shown(page)).toMatchObject({ notice: expected, noticeKind: "error", storage: storageSentence(3), addLabel: "Belge ekle" });
    expect((await callNames(page)).filter((name) => name === "vault_list")).toHaveLength(1);
    expect(Object.values(await disabledState(page)).flat()).not.toContain(true);
    await page.close();
  });
});

describe("a cancelled or failed dialog changes nothing but the old notice, which the new action cleared", () => {
  it.each<[string, string, Answer, (page: Page) => Promise<void>]>([
    ["file picker cancelled", "dialog.open", { value: null }, (page) => addButton(page).click()],
    ["file picker gave no path", "dialog.open", { value: [] }, (page) => addButton(page).click()],
    ["file picker failed", "dialog.open", { error: "dialog unavailable" }, (page) => addButton(page).click()],
    ["folder picker cancelled", "dialog.open", { value: null }, (page) => rowButton(page, firstName, "Dışa aktar").click()],
    ["folder picker failed", "dialog.open", { error: "dialog unavailable" }, (page) => rowButton(page, firstName, "Dışa aktar").click()],
    ["confirmation cancelled", "dialog.confirm", { value: false }, (page) => rowButton(page, firstName, "Sil").click()],
    ["confirmation failed", "dialog.confirm", { error: "dialog unavailable" }, (page) => rowButton(page, firstName, "Sil").click()],
  ])("%s", async (_, dialog, reply, act) => {
    const page = await openWith({ [dialog]: [reply] });
    await leaveANotice(page);
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    const before = await shown(page);
    await act(page);
    await settleAfterCalls(page, 2);
    expect(await callNames(page)).toEqual(["vault_list", dialog]);
    expect(await shown(page)).toEqual({ ...before, notice: null, noticeKind: null });
    expect(Object.values(await disabledState(page)).flat()).not.toContain(true);
    await page.close();
  });
});

describe("the busy marker", () => {
  const enabledWhileBusy = { refresh: false, navigation: [false], passphrase: false };
  it.each<[string, HostScript, string, (page: Page) => Promise<void>, string | null]>([
    ["adding", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null, hold: true }] }, "vault_import_file", (page) => addButton(page).click(), "Ekleniyor…"],
    ["exporting", { "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ value: "/tmp/x", hold: true }] }, "vault_export_file", (page) => rowButton(page, secondName, "Dışa aktar").click(), null],
    ["deleting", { "dialog.confirm": [{ value: true }], vault_delete: [{ value: null, hold: true }] }, "vault_delete", (page) => rowButton(page, secondName, "Sil").click(), null],
  ])("while %s: add and row buttons disabled, the rest usable", async (_, script, command, act, busyLabel) => {
    const page = await openWith(script);
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await act(page);
    await waitForHeld(page, command);
    await settleAfterCalls(page, 3);
    expect(await disabledState(page)).toEqual({ add: true, rowButtons: [true, true, true, true, true, true], ...enabledWhileBusy });
    // The bar comes with the first report, none of which has come yet.
    expect(await shown(page)).toMatchObject({ notice: null, addLabel: busyLabel ?? "Belge ekle", progress: null });

    // A list load may run meanwhile.
    await answer(page, "vault_list", [{ value: threeDocuments.slice(0, 2) }]);
    await refreshButton(page).click();
    await settleAfterCalls(page, 4);
    expect((await shown(page)).rows).toHaveLength(2);
    expect((await disabledState(page)).add).toBe(true);

    await release(page, command);
    await addButton(page).and(page.locator(":enabled")).waitFor();
    expect(await disabledState(page)).toEqual({ add: false, rowButtons: (await shown(page)).rows.flatMap(() => [false, false]), ...enabledWhileBusy });
    expect(await shown(page)).toMatchObject({ addLabel: "Belge ekle", progress: null });
    await page.close();
  });

  it("stays set until the reload after an addition has finished", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null }] });
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await answer(page, "vault_list", [{ value: [...threeDocuments, fourthDocument], hold: true }]);
    await addButton(page).click();
    await waitForHeld(page, "vault_list");
    await settleAfterCalls(page, 4);
    expect(await shown(page)).toMatchObject({ notice: texts.added, addLabel: "Ekleniyor…" });
    expect((await disabledState(page)).add).toBe(true);
    await release(page, "vault_list");
    await documentRows(page).nth(3).waitFor();
    await settleAfterCalls(page, 4);
    expect(await disabledState(page)).toMatchObject({ add: false, rowButtons: Array(8).fill(false) });
    await page.close();
  });
});

describe("progress and cancelling", () => {
  const half = 536870912;
  it.each<[string, HostScript, string, string, (page: Page) => Promise<void>]>([
    ["adding", { "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null, hold: true }] }, "vault_import_file", "vault_export_file", (page) => addButton(page).click()],
    ["exporting", { "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ value: "/tmp/x", hold: true }] }, "vault_export_file", "vault_import_file", (page) => rowButton(page, secondName, "Dışa aktar").click()],
  ])("while %s: the bar follows the reports, and İptal stops the call", async (_, script, command, other, act) => {
    const page = await openWith(script);
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await act(page);
    await waitForHeld(page, command);
    await settleAfterCalls(page, 3);
    expect((await shown(page)).progress).toBeNull(); // no bar before the first report
    await progress(page, { command, done: 225485784, total: half });
    await page.getByRole("progressbar").and(page.locator('[aria-valuenow="42"]')).waitFor();
    await progress(page, { command: other, done: half, total: half }); // another command's report
    await settleAfterCalls(page, 3);
    expect((await shown(page)).progress).toEqual({ text: "%42", fill: 42 });

    await cancelButton(page).click();
    // The user asked for it: information, not an error.
    await waitForNotice(page, "İşlem iptal edildi.", "info");
    expect((await shown(page)).noticeKind).toBe("info");
    expect((await calls(page)).slice(3)).toEqual([{ name: "command.cancel", args: {} }]);
    expect(await shown(page)).toMatchObject({ progress: null, storage: storageSentence(3), addLabel: "Belge ekle" });
    expect(Object.values(await disabledState(page)).flat()).not.toContain(true);
    await page.close();
  });
});

describe("a second transfer", () => {
  it("shows no bar before its own first report, whatever the first one reached", async () => {
    const page = await openWith({ "dialog.open": [{ value: "/tmp" }], vault_export_file: [{ value: "/tmp/x", hold: true }] });
    await passphraseField(page).fill(goodPassphrase);
    await rowButton(page, firstName, "Dışa aktar").click();
    await waitForHeld(page, "vault_export_file");
    await progress(page, { command: "vault_export_file", done: 190, total: 200 });
    await page.getByRole("progressbar").and(page.locator('[aria-valuenow="95"]')).waitFor();
    await release(page, "vault_export_file");
    await addButton(page).and(page.locator(":enabled")).waitFor();

    await rowButton(page, secondName, "Dışa aktar").click();
    await waitForHeld(page, "vault_export_file");
    await settleAfterCalls(page, 5);
    expect((await shown(page)).progress).toBeNull();
    await progress(page, { command: "vault_export_file", done: 0, total: 200 });
    await page.getByRole("progressbar").and(page.locator('[aria-valuenow="0"]')).waitFor();
    expect((await shown(page)).progress).toEqual({ text: "%0", fill: 0 });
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
    await passphraseField(page).fill(goodPassphrase);
    await workspaceButton(page).click();
    await settleAfterCalls(page, 1 + expectedCalls.length);
    expect((await calls(page)).slice(1)).toEqual(expectedCalls.map((name) => ({ name, args: {} })));
    expect(await shown(page)).toMatchObject({ notice, passphrase: goodPassphrase, storage: storageSentence(3) });
    await page.close();
  });

  it("marks Yerel Kasa as the current page, which is no button", async () => {
    const page = await openWith();
    const navigation = page.getByRole("navigation", { name: "Bölümler" });
    expect(await navigation.getByText("Yerel Kasa").getAttribute("aria-current")).toBe("page");
    expect(await page.getByRole("button", { name: "Yerel Kasa" }).count()).toBe(0);
    await page.close();
  });
});
