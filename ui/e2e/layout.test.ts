import { mkdir } from "node:fs/promises";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type Session } from "./support/browser";
import { uiDir } from "./support/dist";
import { threeDocuments } from "./support/documents";
import {
  addButton,
  documentList,
  passphraseField,
  progress,
  repeatField,
  settleAfterCalls,
  waitForHeld,
  waitForNotice,
  workspaceButton,
} from "./support/page-state";

// Screenshots go to the build folder: the one CTest names, else build/ at the top.
const screenshotDir = process.env.DERVALON_SCREENSHOT_DIR ?? path.resolve(uiDir, "../build/ui-screenshots");

let session: Session;
beforeAll(async () => {
  session = await startSession();
  await mkdir(screenshotDir, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

async function openAt(width: number, documents: unknown[], height = 760): Promise<Page> {
  const page = await session.open({ vault_list: [{ value: documents }] }, { width, height });
  await settleAfterCalls(page, 1);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

async function layout(page: Page) {
  const workspaceReachable = await workspaceButton(page).isVisible();
  return page.evaluate((workspaceReachable) => {
    const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
    const [first, second] = [...document.querySelectorAll("article")].map((card) => card.getBoundingClientRect());
    return {
      sidebarShown: getComputedStyle(document.querySelector("aside")!).display !== "none",
      workspaceReachable,
      columns: getComputedStyle(document.querySelector("main")!).gridTemplateColumns.split(" ").length,
      cardsStacked: second!.top >= first!.bottom && second!.left === first!.left,
      contentPadding: getComputedStyle(document.querySelector("section")!).padding,
      sectionLeft: box("section").left,
    };
  }, workspaceReachable);
}

describe("layout by window width", () => {
  it.each([
    [1180, { sidebarShown: true, workspaceReachable: true, columns: 2, cardsStacked: false, contentPadding: "25px 30px", sectionLeft: 245 }],
    [801, { sidebarShown: true, workspaceReachable: true, columns: 2, cardsStacked: false, contentPadding: "25px 30px", sectionLeft: 245 }],
    [800, { sidebarShown: false, workspaceReachable: false, columns: 1, cardsStacked: true, contentPadding: "18px", sectionLeft: 0 }],
    [480, { sidebarShown: false, workspaceReachable: false, columns: 1, cardsStacked: true, contentPadding: "18px", sectionLeft: 0 }],
  ])("%d px wide", async (width, expected) => {
    const page = await openAt(width, threeDocuments);
    expect(await layout(page)).toEqual(expected);
    await page.close();
  });
});

// Thirty documents: more than any allowed window shows at once.
const manyDocuments = Array.from({ length: 30 }, (_, index) => ({
  ...threeDocuments[index % 3]!,
  id: `doc-${index}`,
  name: `belge-${String(index).padStart(2, "0")}.pdf`,
}));

describe("a long list scrolls on its own", () => {
  // The window sizes the vault window allows (860 × 600 at least), and the narrow
  // layout the page has for 800 px and less.
  it.each([
    [1180, 760],
    [860, 600],
    [800, 600],
    [480, 760],
  ])("%d × %d px: the page stays, the list scrolls", async (width, height) => {
    const page = await openAt(width, manyDocuments, height);
    const list = documentList(page);
    const positions = () =>
      page.evaluate(() => ({
        pageScroll: document.scrollingElement!.scrollHeight - window.innerHeight,
        windowY: window.scrollY,
        heading: document.querySelector("h1")!.getBoundingClientRect().top,
        sidebar: document.querySelector("aside")!.getBoundingClientRect().top,
        listTop: document.querySelector(".documents")!.getBoundingClientRect().top,
        listBottom: document.querySelector(".documents")!.getBoundingClientRect().bottom,
      }));
    const before = await positions();
    expect(before.pageScroll).toBeLessThanOrEqual(0);
    expect(before.listBottom).toBeLessThanOrEqual(height);
    expect(before.listBottom - before.listTop).toBeGreaterThanOrEqual(150);

    const box = (await list.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 20);
    await page.mouse.wheel(0, 4000);
    await page.waitForFunction(() => document.querySelector(".documents")!.scrollTop > 0);
    expect(await positions()).toEqual(before);
    // The last document can be reached.
    expect(await page.getByText("belge-29.pdf").isVisible()).toBe(true);
    const last = (await page.getByText("belge-29.pdf").boundingBox())!;
    expect(last.y + last.height).toBeLessThanOrEqual(before.listBottom);
    await page.close();
  });

  it("keeps the security note at the bottom of the sidebar", async () => {
    const page = await openAt(1180, manyDocuments);
    const note = (await page.getByText("Yerel şifreli saklama").evaluate((title) => title.parentElement!.getBoundingClientRect().bottom))!;
    expect(note).toBe(760 - 18);
    await page.close();
  });
});

describe("screenshots", () => {
  it.each([
    ["vault-empty-1180x760.png", 1180, []],
    ["vault-three-1180x760.png", 1180, threeDocuments],
    ["vault-three-800x760.png", 800, threeDocuments],
  ])("%s", async (file, width, documents) => {
    const page = await openAt(width, documents);
    const image = await page.screenshot({ path: path.join(screenshotDir, file) });
    // A PNG of the window's size: width and height sit at bytes 16–23 of the header.
    expect([image.readUInt32BE(16), image.readUInt32BE(20)]).toEqual([width, 760]);
    await page.close();
  });

  it("vault-import-progress-1180x760.png", async () => {
    const script = {
      vault_list: [{ value: threeDocuments }],
      "dialog.open": [{ value: "/home/ayse/arşiv.tar" }],
      vault_import_file: [{ value: null, hold: true }],
    };
    const page = await session.open(script);
    await settleAfterCalls(page, 1);
    await passphraseField(page).fill("kasa-parola-1");
    await repeatField(page).fill("kasa-parola-1");
    await addButton(page).click();
    await waitForHeld(page, "vault_import_file");
    await progress(page, { command: "vault_import_file", done: 225485784, total: 536870912 });
    await page.getByRole("progressbar").and(page.locator('[aria-valuenow="42"]')).waitFor();
    await page.evaluate(() => document.fonts.ready);
    const image = await page.screenshot({ path: path.join(screenshotDir, "vault-import-progress-1180x760.png") });
    expect([image.readUInt32BE(16), image.readUInt32BE(20)]).toEqual([1180, 760]);
    await page.close();
  });
});

describe("screenshots of the notices and the passphrase fields", () => {
  it("vault-error-notice-1180x760.png: a refused export in the error style", async () => {
    const page = await session.open({
      vault_list: [{ value: threeDocuments }],
      "dialog.open": [{ value: "/home/ayse/Belgeler" }],
      vault_export_file: [{ error: "Parola hatalı veya veri bozulmuş" }],
    });
    await settleAfterCalls(page, 1);
    await passphraseField(page).fill("yanlis-parola");
    await page.getByRole("button", { name: `Dışa aktar: ${threeDocuments[0]!.name}` }).click();
    await waitForNotice(page, "Parola hatalı veya veri bozulmuş");
    await page.evaluate(() => document.fonts.ready);
    const image = await page.screenshot({ path: path.join(screenshotDir, "vault-error-notice-1180x760.png") });
    expect([image.readUInt32BE(16), image.readUInt32BE(20)]).toEqual([1180, 760]);
    await page.close();
  });

  it("vault-passphrase-twice-1180x760.png: both fields, told apart by the mismatch", async () => {
    const page = await openAt(1180, threeDocuments);
    await passphraseField(page).fill("kasa-parola-1");
    await repeatField(page).fill("kasa-parola-2");
    await addButton(page).click();
    await waitForNotice(page, "Parolalar eşleşmiyor");
    await page.evaluate(() => document.fonts.ready);
    const image = await page.screenshot({ path: path.join(screenshotDir, "vault-passphrase-twice-1180x760.png") });
    expect([image.readUInt32BE(16), image.readUInt32BE(20)]).toEqual([1180, 760]);
    await page.close();
  });
});
