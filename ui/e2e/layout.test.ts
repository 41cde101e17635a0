import { mkdir } from "node:fs/promises";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type Session } from "./support/browser";
import { uiDir } from "./support/dist";
import { threeDocuments } from "./support/documents";
import { progress, settleAfterCalls, waitForHeld } from "./support/page-state";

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

async function openAt(width: number, documents: unknown[]): Promise<Page> {
  const page = await session.open({ vault_list: [{ value: documents }] }, { width, height: 760 });
  await settleAfterCalls(page, 1);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

function layout(page: Page) {
  return page.evaluate(() => {
    const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
    const [first, second] = [...document.querySelectorAll("article")].map((card) => card.getBoundingClientRect());
    return {
      sidebarShown: getComputedStyle(document.querySelector("aside")!).display !== "none",
      workspaceReachable: (document.querySelector("aside > button") as HTMLElement).offsetParent !== null,
      columns: getComputedStyle(document.querySelector("main")!).gridTemplateColumns.split(" ").length,
      cardsStacked: second!.top >= first!.bottom && second!.left === first!.left,
      contentPadding: getComputedStyle(document.querySelector("section")!).padding,
      sectionLeft: box("section").left,
    };
  });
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
    await page.fill("input", "kasa-parola-1");
    await page.click(".primary");
    await waitForHeld(page, "vault_import_file");
    await progress(page, { command: "vault_import_file", done: 225485784, total: 536870912 });
    await page.waitForFunction(() => document.querySelector(".transfer .percent")?.textContent === "%42");
    await page.evaluate(() => document.fonts.ready);
    const image = await page.screenshot({ path: path.join(screenshotDir, "vault-import-progress-1180x760.png") });
    expect([image.readUInt32BE(16), image.readUInt32BE(20)]).toEqual([1180, 760]);
    await page.close();
  });
});
