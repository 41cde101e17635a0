import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type HostScript, type Session } from "./support/browser";
import { threeDocuments } from "./support/documents";
import {
  addButton,
  callNames,
  calls,
  cancelButton,
  progress,
  progressBar,
  settleAfterCalls,
  shown,
  typePassphrase,
  waitForHeld,
  waitForNotice,
} from "./support/page-state";

const goodPassphrase = "kasa-parola-1";
const names = threeDocuments.map((document) => document.name);

let session: Session;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

async function openWith(script: HostScript): Promise<Page> {
  const page = await session.open({ vault_list: [{ value: threeDocuments }], ...script });
  await settleAfterCalls(page, 1);
  return page;
}

const itemLabel = (page: Page) => page.locator(".transfer .item").textContent();
const tick = (page: Page, name: string) => page.getByRole("checkbox", { name: `Seç: ${name}`, exact: true }).check();
// The notice's sentence and the lines under it.
const noticeLines = (page: Page) =>
  page.locator(".notice").evaluate((notice) => {
    const items = [...notice.querySelectorAll("li")].map((item) => item.textContent);
    const text = notice.querySelector("ul") ? notice.querySelector("ul")!.previousElementSibling!.textContent : notice.textContent;
    return { kind: notice.className, text, items };
  });

describe("adding several files", () => {
  const paths = ["/home/ayse/a.pdf", "/home/ayse/b.pdf", "/home/ayse/rapor.pdf", "/home/ayse/d.pdf"];

  it("imports them one after another under one bar; one fails, İptal stops the third and skips the fourth", async () => {
    const page = await openWith({
      "dialog.open": [{ value: paths }],
      vault_import_file: [{ value: null }, { error: "Dosya okunamadı: b.pdf" }, { value: null, hold: true }],
    });
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await addButton(page).click();
    await waitForHeld(page, "vault_import_file");
    await progress(page, { command: "vault_import_file", done: 30, total: 100 });
    await progressBar(page).and(page.locator('[aria-valuenow="30"]')).waitFor();
    expect(await itemLabel(page)).toBe("3 / 4: rapor.pdf");

    await cancelButton(page).click();
    await waitForNotice(page, "İşlem iptal edildi. 1 belge eklendi, 1 belge eklenemedi, 2 belge iptal edildiği için eklenmedi.");
    expect(await noticeLines(page)).toEqual({
      kind: "notice error",
      text: "İşlem iptal edildi. 1 belge eklendi, 1 belge eklenemedi, 2 belge iptal edildiği için eklenmedi.",
      items: ["b.pdf: Dosya okunamadı: b.pdf"],
    });
    expect((await calls(page)).slice(1)).toEqual([
      { name: "dialog.open", args: { directory: false, multiple: true } },
      ...paths.slice(0, 3).map((path) => ({ name: "vault_import_file", args: { path, passphrase: goodPassphrase } })),
      { name: "command.cancel", args: {} },
      { name: "vault_list", args: {} },
    ]);
    expect(await shown(page)).toMatchObject({ progress: null, addLabel: "Belge ekle" });
    await page.close();
  });

  it("the second file's bar starts at 0 % with its own label", async () => {
    const page = await openWith({
      "dialog.open": [{ value: paths.slice(0, 2) }],
      vault_import_file: [{ value: null, hold: true }],
    });
    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await addButton(page).click();
    await waitForHeld(page, "vault_import_file");
    await progress(page, { command: "vault_import_file", done: 100, total: 100 });
    await page.locator(".transfer .item", { hasText: "1 / 2: a.pdf" }).waitFor();
    await page.evaluate(() => (window as unknown as { __hostMock: { release(n: string): void } }).__hostMock.release("vault_import_file"));
    await page.locator(".transfer .item", { hasText: "2 / 2: b.pdf" }).waitFor();
    expect((await shown(page)).progress).toEqual({ text: "%0", fill: 0 });
    await page.close();
  });
});

describe("ticked documents", () => {
  const folder = "/home/ayse/Masaüstü";
  const exists = "Hedef klasörde aynı adlı bir dosya zaten var";

  it("export into one folder picked once, with one question per taken name until Hepsine uygula", async () => {
    const page = await openWith({
      "dialog.open": [{ value: folder }],
      vault_export_file: [{ error: exists }, { value: `${folder}/1` }, { error: exists }, { value: `${folder}/2` }, { value: `${folder}/3` }],
      "dialog.confirm": [{ value: { accepted: true, applyToAll: true } }],
    });
    await page.getByRole("checkbox", { name: "Gösterilenlerin tümünü seç" }).check();
    await page.getByText("3 belge seçili").waitFor();
    await typePassphrase(page, goodPassphrase);
    await page.getByRole("button", { name: "Seçilenleri dışa aktar" }).click();
    await waitForNotice(page, `3 belge dışa aktarıldı: ${folder}`, "success");
    const exportCall = (index: number, overwrite: boolean) => ({
      name: "vault_export_file",
      args: { id: threeDocuments[index]!.id, passphrase: goodPassphrase, destinationDir: folder, overwrite },
    });
    expect((await calls(page)).slice(1)).toEqual([
      { name: "dialog.open", args: { directory: true, multiple: false } },
      exportCall(0, false),
      { name: "dialog.confirm", args: { message: `"${names[0]}" zaten var. Üzerine yazılsın mı?`, accept: "Üzerine yaz", applyToAll: "Hepsine uygula" } },
      exportCall(0, true),
      exportCall(1, false),
      exportCall(1, true), // answered for all: no second question
      exportCall(2, false),
    ]);
    await page.close();
  });

  it("are deleted after one question naming how many, and the list is loaded again", async () => {
    const page = await openWith({ "dialog.confirm": [{ value: true }], vault_delete: [{ value: null }] });
    await tick(page, names[0]!);
    await tick(page, names[2]!);
    await page.getByRole("button", { name: "Seçilenleri sil" }).click();
    await waitForNotice(page, "2 belge yerel kasadan silindi.", "success");
    await settleAfterCalls(page, 5);
    expect((await calls(page)).slice(1)).toEqual([
      { name: "dialog.confirm", args: { message: "2 belge yerel kasadan silinsin mi? Bu işlem geri alınamaz.", accept: "Sil" } },
      { name: "vault_delete", args: { id: threeDocuments[0]!.id } },
      { name: "vault_delete", args: { id: threeDocuments[2]!.id } },
      { name: "vault_list", args: {} },
    ]);
    await page.close();
  });
});

describe("files dropped on the window", () => {
  const drop = (page: Page, detail: unknown) =>
    page.evaluate((detail) => document.dispatchEvent(new CustomEvent("dervalon-dropped-files", { detail: JSON.stringify(detail) })), detail);
  const dropped = { paths: ["/home/ayse/a.pdf", "/home/ayse/b.pdf"], folders: ["/home/ayse/Fotoğraflar"] };
  const refused = "Klasörler kasaya eklenemez, yalnız dosyalar eklenebilir: “Fotoğraflar”.";

  it("are added as picked ones once the passphrase allows it; folders are named and left out", async () => {
    const page = await openWith({ vault_import_file: [{ value: null }] });
    await drop(page, dropped);
    await waitForNotice(page, "Yerel kasa parolası en az 10 karakter olmalı.");
    expect(await noticeLines(page)).toMatchObject({ items: [refused] });
    expect(await callNames(page)).toEqual(["vault_list"]);

    await typePassphrase(page, goodPassphrase, goodPassphrase);
    await drop(page, dropped);
    await waitForNotice(page, "2 belge yerel kasaya şifrelenerek eklendi.");
    expect(await noticeLines(page)).toEqual({ kind: "notice error", text: "2 belge yerel kasaya şifrelenerek eklendi.", items: [refused] });
    expect((await calls(page)).slice(1)).toEqual([
      ...dropped.paths.map((path) => ({ name: "vault_import_file", args: { path, passphrase: goodPassphrase } })),
      { name: "vault_list", args: {} },
    ]);

    await drop(page, { folders: ["/home/ayse/Belgeler", "/media/usb"] });
    await waitForNotice(page, "Klasörler kasaya eklenemez, yalnız dosyalar eklenebilir: “Belgeler”, “usb”.");
    await page.close();
  });
});
