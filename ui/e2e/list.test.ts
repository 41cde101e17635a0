import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type Session } from "./support/browser";
import { answerListInPage, generatedId, generatedName, threeDocuments } from "./support/documents";
import { calls, documentRows, passphraseField, rowButton, settleAfterCalls, waitForHeld, waitForNotice } from "./support/page-state";

let session: Session;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const scroller = (page: Page) => page.locator(".documents");
// The focused element's row, by its place in the list (aria-posinset), or null.
const focusedRow = (page: Page) =>
  page.evaluate(() => {
    const row = document.activeElement?.closest("li");
    return row ? { position: row.getAttribute("aria-posinset"), size: row.getAttribute("aria-setsize"), connected: row.isConnected } : null;
  });
const rowInView = (page: Page, position: number) =>
  page.evaluate((position) => {
    const row = document.querySelector(`li[aria-posinset="${position}"]`);
    if (row === null) return false;
    const box = row.getBoundingClientRect();
    const view = document.querySelector(".documents")!.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom;
  }, position);

describe("a list of 100,000 documents", () => {
  const count = 100_000;
  const lastName = generatedName(count - 1);

  it("lays out only the rows in view, reaches the last by keyboard, keeps its focus while scrolled away, and exports it", async () => {
    const page = await session.open({
      vault_list: [{ hold: true }],
      "dialog.open": [{ value: "/home/ayse/Belgeler" }],
      vault_export_file: [{ value: `/home/ayse/Belgeler/${lastName}` }],
    });
    await waitForHeld(page, "vault_list");
    await page.evaluate(answerListInPage, count);
    await documentRows(page).first().waitFor();
    expect(await page.locator(".count").textContent()).toBe("100.000 belge, 100.000 gösteriliyor");
    expect(await documentRows(page).count()).toBeLessThan(40);
    expect(await documentRows(page).first().getAttribute("aria-setsize")).toBe("100000");

    // One row in the Tab order: Tab from the list's last tool reaches the first row.
    await page.getByRole("button", { name: "Yenile" }).focus();
    await page.keyboard.press("Tab");
    expect(await focusedRow(page)).toEqual({ position: "1", size: "100000", connected: true });
    await page.keyboard.press("ArrowDown");
    expect((await focusedRow(page))?.position).toBe("2");
    await page.keyboard.press("End");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-posinset") === "100000");
    expect(await rowInView(page, count)).toBe(true);
    expect(await page.evaluate(() => document.activeElement!.querySelector("strong")!.textContent)).toBe(lastName);

    // Scrolled back to the top, the focused row stays where it was, still focused.
    await scroller(page).evaluate((element) => (element.scrollTop = 0));
    await page.waitForFunction(() => document.querySelector('li[aria-posinset="1"]') !== null);
    expect(await focusedRow(page)).toEqual({ position: "100000", size: "100000", connected: true });
    expect(await documentRows(page).count()).toBeLessThan(40);
    // A key brings it back into view.
    await page.keyboard.press("ArrowUp");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-posinset") === "99999");
    expect(await rowInView(page, count - 1)).toBe(true);

    // Scrolled to the end with the wheel, the last row is shown and exported.
    const box = (await scroller(page).boundingBox())!;
    await page.mouse.move(box.x + 20, box.y + 20);
    await scroller(page).evaluate((element) => (element.scrollTop = element.scrollHeight - element.clientHeight - 500));
    await page.mouse.wheel(0, 1000);
    await page.waitForFunction(() => {
      const element = document.querySelector(".documents")!;
      return element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
    });
    expect(await rowInView(page, count)).toBe(true);
    await passphraseField(page).fill("kasa-parola-1");
    await rowButton(page, lastName, "Dışa aktar").click();
    await waitForNotice(page, `Belge dışa aktarıldı: /home/ayse/Belgeler/${lastName}`, "success");
    expect((await calls(page)).at(-1)).toEqual({
      name: "vault_export_file",
      args: { id: generatedId(count - 1), passphrase: "kasa-parola-1", destinationDir: "/home/ayse/Belgeler", overwrite: false },
    });
    await page.close();
  });
});

describe("finding a document", () => {
  // 1,204 documents; twelve hold İzmir in one Turkish spelling or another, and four
  // hold IZMIR, which a Turkish reader reads with a dotless ı.
  const spellings = ["İzmir", "İZMİR", "izmir", "İzmİr"];
  const documents = Array.from({ length: 1204 }, (_, index) => ({
    ...threeDocuments[index % 3]!,
    id: `doc-${index}`,
    size: 1204 - index,
    name: index % 100 === 7 ? `Kira ${spellings[(index / 100) % 4 | 0]} ${index}.pdf` : index % 300 === 50 ? `IZMIR ${index}.pdf` : `belge ${index}.pdf`,
  }));
  const shownNames = (page: Page) => documentRows(page).evaluateAll((rows) => rows.map((row) => row.querySelector("strong")!.textContent));

  it("filters by name as the user types, folding case the Turkish way, and counts what is shown", async () => {
    const page = await session.open({ vault_list: [{ value: documents }] });
    await settleAfterCalls(page, 1);
    const search = page.getByRole("searchbox", { name: "Belge ara" });
    await search.pressSequentially("İZM");
    await page.locator(".count", { hasText: "1.204 belge, 12 gösteriliyor" }).waitFor();
    await search.fill("izmir");
    await page.locator(".count", { hasText: "1.204 belge, 12 gösteriliyor" }).waitFor();
    expect((await shownNames(page)).slice(0, 3)).toEqual(["Kira İzmir 7.pdf", "Kira İZMİR 107.pdf", "Kira izmir 207.pdf"]);
    await search.fill("ızmır");
    await page.locator(".count", { hasText: "1.204 belge, 4 gösteriliyor" }).waitFor();
    expect(await shownNames(page)).toEqual(["IZMIR 50.pdf", "IZMIR 350.pdf", "IZMIR 650.pdf", "IZMIR 950.pdf"]);
    await search.fill("yok böyle");
    await page.getByText("Aramaya uyan belge yok.").waitFor();
    expect(await page.locator(".count").textContent()).toBe("1.204 belge, 0 gösteriliyor");
    await page.close();
  });

  it("orders by name (Turkish collation), by size, or as stored", async () => {
    const small = ["şubat.pdf", "Çiçek.pdf", "cam.pdf", "ılık.pdf", "İzmir.pdf", "su.pdf"].map((name, index) => ({ ...threeDocuments[0]!, id: `s${index}`, name, size: [30, 10, 50, 20, 60, 40][index]! }));
    const page = await session.open({ vault_list: [{ value: small }] });
    await settleAfterCalls(page, 1);
    const order = page.getByRole("combobox", { name: "Sıralama" });
    await order.selectOption("name");
    await page.waitForFunction(() => document.querySelector("li strong")?.textContent === "cam.pdf");
    expect(await shownNames(page)).toEqual(["cam.pdf", "Çiçek.pdf", "ılık.pdf", "İzmir.pdf", "su.pdf", "şubat.pdf"]);
    await order.selectOption("size");
    await page.waitForFunction(() => document.querySelector("li strong")?.textContent === "Çiçek.pdf");
    expect(await shownNames(page)).toEqual(["Çiçek.pdf", "ılık.pdf", "şubat.pdf", "su.pdf", "cam.pdf", "İzmir.pdf"]);
    await order.selectOption("added");
    await page.waitForFunction(() => document.querySelector("li strong")?.textContent === "şubat.pdf");
    expect(await shownNames(page)).toEqual(small.map((document) => document.name));
    await page.close();
  });
});

describe("long and tricky names", () => {
  const long = `${"Çok uzun bir belge adı ".repeat(11)}son.pdf`.slice(-240);
  const tricky = "rapor\u202Efdp.exe";
  const documents = [
    { ...threeDocuments[0]!, id: "long", name: long },
    { ...threeDocuments[1]!, id: "tricky", name: tricky },
    { ...threeDocuments[2]!, id: "arabic", name: "تقرير\u2067 2024.pdf" },
  ];

  it.each([1180, 480])("at %d px: the buttons stay in the row, the name is cut, shown whole in its tooltip and names", async (width) => {
    expect(long).toHaveLength(240);
    const page = await session.open({ vault_list: [{ value: documents }] }, { width, height: 760 });
    await settleAfterCalls(page, 1);
    const row = documentRows(page).first();
    const fits = await row.evaluate((row) => {
      const box = row.getBoundingClientRect();
      const name = row.querySelector("strong")!;
      return {
        buttonsInside: [...row.querySelectorAll("button")].every((button) => {
          const inner = button.getBoundingClientRect();
          return inner.left >= box.left && inner.right <= box.right && inner.right <= window.innerWidth;
        }),
        cut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis",
        tooltip: name.getAttribute("title"),
      };
    });
    expect(fits).toEqual({ buttonsInside: true, cut: true, tooltip: long });
    await rowButton(page, long, "Dışa aktar").waitFor();
    await rowButton(page, long, "Sil").waitFor();
    await page.close();
  });

  it("isolates names and shows their direction controls as visible markers", async () => {
    const page = await session.open({ vault_list: [{ value: documents }] });
    await settleAfterCalls(page, 1);
    const names = await documentRows(page).evaluateAll((rows) =>
      rows.map((row) => {
        const name = row.querySelector("strong")!;
        return { text: name.textContent, isolated: name.firstElementChild?.tagName, title: name.getAttribute("title") };
      }),
    );
    expect(names.slice(1)).toEqual([
      { text: "rapor⟨U+202E⟩fdp.exe", isolated: "BDI", title: "rapor⟨U+202E⟩fdp.exe" },
      { text: "تقرير⟨U+2067⟩ 2024.pdf", isolated: "BDI", title: "تقرير⟨U+2067⟩ 2024.pdf" },
    ]);
    // No direction control reaches the page's text, so nothing can turn a name around.
    expect(await page.evaluate(() => /[\u202A-\u202E\u2066-\u2069]/.test(document.body.innerText))).toBe(false);
    await rowButton(page, "rapor⟨U+202E⟩fdp.exe", "Sil").waitFor();
    await page.close();
  });
});
