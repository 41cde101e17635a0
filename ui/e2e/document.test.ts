import { readFile } from "node:fs/promises";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type Session } from "./support/browser";
import { distDir, distFiles } from "./support/dist";
import { threeDocuments } from "./support/documents";
import { AxeBuilder } from "@axe-core/playwright";
import { addButton, passphraseField, progress, settleAfterCalls, waitForHeld, waitForNotice, workspaceButton } from "./support/page-state";

// The sidebar shows the CMake project's version, which CTest passes in.
const projectVersion = process.env.DERVALON_VERSION;
if (!projectVersion) throw new Error("DERVALON_VERSION is not set: run these tests through CTest");

let session: Session;
let page: Page;
beforeAll(async () => {
  session = await startSession();
  page = await session.open({ vault_list: [{ value: threeDocuments }] });
  await settleAfterCalls(page, 1);
  await passphraseField(page).fill("123456789");
  await addButton(page).click(); // an error notice to measure
  await waitForNotice(page, "Yerel kasa parolası en az 10 karakter olmalı.");
});
afterAll(async () => {
  await session?.close();
});

describe("the built files", () => {
  it("are one document naming one script and one style sheet under /assets/, with nothing inline", async () => {
    const files = await distFiles(distDir);
    const html = await readFile(path.join(distDir, files.document), "utf8");
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    expect(scripts).toHaveLength(1);
    expect(scripts[0]![1]).toContain(`src="/${files.script}"`);
    expect(scripts[0]![1]).toContain('type="module"');
    expect(scripts[0]![2]).toBe("");
    expect(html).toContain(`href="/${files.style}"`);
    expect(html).not.toMatch(/\son[a-z]+\s*=/i); // no inline handlers
    expect(html).not.toMatch(/<style|\sstyle\s*=/i);
    const script = await readFile(path.join(distDir, files.script), "utf8");
    expect(script).not.toContain("modulepreload"); // no preload polyfill
  });
});

describe("the document", () => {
  it("has the language, character set, viewport, title and a single root element", async () => {
    expect(
      await page.evaluate(() => ({
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name="viewport"]')?.getAttribute("content"),
        title: document.title,
        body: [...document.body.children].map((element) => `${element.tagName}#${element.id}`),
      })),
    ).toEqual({
      lang: "tr",
      charset: "UTF-8",
      viewport: "width=device-width,initial-scale=1.0",
      title: "DERVALON Masaüstü",
      body: ["DIV#root"],
    });
  });

  it("runs under the digest-only script policy without a violation", async () => {
    expect(await page.evaluate(() => (window as unknown as { __hostMock: { violations: string[] } }).__hostMock.violations)).toEqual([]);
    expect(await page.locator("#root main").count()).toBe(1);
  });

  it("holds the texts and structure of the sidebar and content", async () => {
    const texts = await page.evaluate(() => {
      const text = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent?.trim());
      return {
        grid: [...document.querySelectorAll("main > *")].map((element) => element.tagName),
        brand: text(".brand strong, .brand small"),
        navigation: text("nav > *"),
        active: text('nav > [aria-current="page"]'),
        secure: text(".secure strong, .secure p"),
        header: text("header h1, header p, header button"),
        cards: text("article h2, article p"),
        listHead: text(".listHead strong, .listHead p, .listHead button"),
        tooltips: [...document.querySelectorAll(".row button")].slice(0, 2).map((button) => button.getAttribute("title")),
        rowButtonText: text(".row button"),
      };
    });
    expect(texts).toEqual({
      grid: ["ASIDE", "SECTION"],
      brand: ["DERVALON", `Masaüstü • v${projectVersion}`],
      navigation: ["Çalışma Alanı", "Yerel Kasa"],
      active: ["Yerel Kasa"],
      secure: [
        "Yerel şifreli saklama",
        "Belgeler AES-256-GCM ile bu bilgisayarda şifreli tutulur. Kasa parolası sunucuya gönderilmez.",
      ],
      header: ["Yerel Kasa", "Hassas belgeleri bu bilgisayarda şifreli olarak saklayın.", "Belge ekle"],
      cards: [
        "Kasa parolası",
        "En az 10 karakter. Aynı belgeyi dışa aktarırken aynı parola gerekir.",
        "Belge eklerken parolayı bir kez daha yazın; dışa aktarırken gerekmez.",
        "Yerel depolama",
        "3 şifreli belge bu cihazın DERVALON uygulama verisi altında saklanıyor.",
      ],
      listHead: ["Şifreli belgeler", "Dosyalar yalnız bu bilgisayardaki yerel kasada tutulur.", "Yenile"],
      tooltips: ["Dışa aktar", "Sil"],
      rowButtonText: Array(6).fill(""),
    });
  });

  it("labels the passphrase field and names each row's buttons with their document", async () => {
    const field = passphraseField(page);
    expect(await field.evaluate((input: HTMLInputElement) => [input.type, input.autocomplete, input.placeholder])).toEqual([
      "password",
      "off",
      "Kasa parolanız",
    ]);
    for (const { name } of threeDocuments) {
      for (const action of ["Dışa aktar", "Sil"]) {
        expect(await page.getByRole("button", { name: `${action}: ${name}`, exact: true }).count(), `${action}: ${name}`).toBe(1);
      }
    }
  });
});

describe("the icons", () => {
  it("are stroked line drawings on a 24-unit square", async () => {
    const icons = await page.evaluate(() =>
      [...document.querySelectorAll("svg")].map((svg) => {
        const style = getComputedStyle(svg);
        return [svg.getAttribute("viewBox"), style.fill, style.stroke === style.color, style.strokeWidth, style.strokeLinecap, style.strokeLinejoin].join(" ");
      }),
    );
    expect(icons.length).toBe(8 + 3 * 3 + 1); // the fixed ones, three per row and the error notice's
    expect(new Set(icons)).toEqual(new Set(["0 0 24 24 none true 2px round round"]));
  });

  it.each([
    [".badge svg", 20, 20],
    ["nav svg", 17, 17],
    [".secure svg", 16, 16],
    [".primary svg", 17, 17],
    ["article h2 svg", 17, 17],
    [".listHead button svg", 15, 15],
    [".row button svg", 15, 15],
    [".file svg", 18, 18],
  ])("%s is %d × %d px", async (selector, width, height) => {
    const sizes = await page.evaluate(
      (selector) => [...document.querySelectorAll(selector)].map((svg) => `${svg.getBoundingClientRect().width}×${svg.getBoundingClientRect().height}`),
      selector,
    );
    expect(sizes.length).toBeGreaterThan(0);
    expect(new Set(sizes)).toEqual(new Set([`${width}×${height}`]));
  });
});

describe("the look", () => {
  const page_ = "rgb(6, 16, 25)";
  it.each<[string, Record<string, string>]>([
    ["html", { color: "rgb(237, 245, 247)", backgroundColor: page_ }],
    ["body", { marginTop: "0px", marginLeft: "0px", fontFamily: "Inter, system-ui, sans-serif" }],
    [".primary", { boxSizing: "border-box", fontFamily: "Inter, system-ui, sans-serif", cursor: "pointer", gap: "8px", backgroundColor: "rgb(69, 211, 182)", color: "rgb(5, 37, 31)", fontWeight: "800", fontSize: "14px", padding: "10px 14px", borderRadius: "11px", borderTopStyle: "none" }],
    ["article input", { fontFamily: "Inter, system-ui, sans-serif", width: "397.5px", borderTop: "1px solid rgb(43, 60, 71)", backgroundColor: "rgb(7, 19, 28)", color: "rgb(255, 255, 255)", borderRadius: "10px", padding: "10px" }],
    ["main", { display: "grid", gridTemplateColumns: "245px 935px", height: "760px", overflowY: "hidden" }],
    ["aside", { padding: "20px 14px", borderRight: "1px solid rgb(33, 49, 61)", backgroundColor: "rgb(7, 18, 27)" }],
    ["nav > button", { width: "216px", display: "flex", gap: "9px", alignItems: "center", borderTopStyle: "none", backgroundColor: "rgba(0, 0, 0, 0)", color: "rgb(159, 176, 189)", padding: "11px", borderRadius: "10px", margin: "4px 0px" }],
    ["nav > .active", { backgroundColor: "rgb(16, 37, 43)", color: "rgb(85, 214, 185)" }],
    [".brand", { display: "flex", gap: "10px", alignItems: "center", marginBottom: "20px" }],
    [".badge", { width: "38px", height: "38px", borderRadius: "12px", backgroundColor: "rgb(69, 211, 182)", color: "rgb(5, 37, 31)" }],
    [".brand strong", { display: "block", fontWeight: "700" }],
    [".brand small", { display: "block", color: "rgb(129, 149, 164)", fontSize: "13px" }],
    [".secure", { position: "absolute", bottom: "18px", left: "14px", width: "210px", border: "1px solid rgb(33, 69, 63)", borderRadius: "13px", padding: "12px", color: "rgb(85, 214, 185)" }],
    [".secure strong", { fontWeight: "700" }],
    [".secure p", { fontSize: "13px", color: "rgb(129, 149, 164)" }],
    ["section", { padding: "25px 30px", display: "flex", flexDirection: "column", overflowY: "auto" }],
    ["header", { display: "flex", justifyContent: "space-between", alignItems: "center" }],
    ["h1", { margin: "0px", fontSize: "28px" }],
    ["header p", { color: "rgb(141, 160, 174)", fontSize: "14px" }],
    ["article p", { color: "rgb(141, 160, 174)", fontSize: "14px" }],
    [".listHead p", { color: "rgb(141, 160, 174)", fontSize: "14px", margin: "4px 0px 0px" }],
    [".grid", { display: "grid", gridTemplateColumns: "431.5px 431.5px", gap: "12px", margin: "20px 0px" }],
    ["article", { border: "1px solid rgb(28, 44, 55)", backgroundColor: "rgb(11, 24, 34)", borderRadius: "15px", padding: "16px" }],
    ["article h2", { display: "flex", gap: "8px", alignItems: "center", margin: "0px 0px 10px", fontSize: "15px" }],
    [".ok", { color: "rgb(85, 214, 185)" }],
    [".notice.error", { margin: "15px 0px", border: "1px solid rgb(122, 45, 47)", backgroundColor: "rgb(42, 18, 21)", color: "rgb(255, 180, 168)", padding: "11px", borderRadius: "11px", fontSize: "14px" }],
    [".documents", { overflowY: "auto", flexGrow: "1" }],
    [".listHead", { display: "flex", justifyContent: "space-between", alignItems: "center" }],
    [".listHead strong", { fontWeight: "700" }],
    [".listHead button", { border: "1px solid rgb(32, 49, 60)", backgroundColor: "rgb(12, 25, 35)", color: "rgb(219, 231, 236)", borderRadius: "9px", padding: "8px", display: "flex", gap: "6px", alignItems: "center" }],
    [".row button", { border: "1px solid rgb(32, 49, 60)", backgroundColor: "rgb(12, 25, 35)", color: "rgb(219, 231, 236)", borderRadius: "9px", padding: "8px" }],
    [".row", { display: "flex", justifyContent: "space-between", alignItems: "center", border: "1px solid rgb(29, 46, 57)", backgroundColor: "rgb(11, 24, 34)", borderRadius: "12px", padding: "12px", margin: "8px 0px" }],
    [".actions", { display: "flex", gap: "6px" }],
    [".file", { display: "flex", gap: "10px", alignItems: "center" }],
    [".file svg", { color: "rgb(69, 211, 182)" }],
    [".file strong", { display: "block", fontSize: "14px", fontWeight: "700" }],
    [".file small", { display: "block", color: "rgb(129, 149, 164)", fontSize: "13px", marginTop: "3px" }],
  ])("%s", async (selector, expected) => {
    const actual = await page.evaluate(
      ([selector, keys]) => {
        const style = getComputedStyle(document.querySelector(selector)!) as unknown as Record<string, string>;
        return Object.fromEntries(keys.map((key) => [key, style[key]]));
      },
      [selector, Object.keys(expected)] as const,
    );
    expect(actual).toEqual(expected);
  });

  it("places the security note 18 px above the bottom of the initial view, at the sidebar's content edge", async () => {
    const box = await page.locator(".secure").boundingBox();
    expect(box).toEqual(expect.objectContaining({ x: 14, width: 210 }));
    expect(box!.y + box!.height).toBe(760 - 18);
  });

  it("colours a sidebar button under the pointer like the active one", async () => {
    const workspace = workspaceButton(page);
    await workspace.hover();
    expect(await workspace.evaluate((button) => [getComputedStyle(button).backgroundColor, getComputedStyle(button).color])).toEqual([
      "rgb(16, 37, 43)",
      "rgb(85, 214, 185)",
    ]);
    await page.mouse.move(1000, 700);
  });
});

describe("the empty box and the off status", () => {
  it("use their colours and frame", async () => {
    const empty = await session.open({ vault_list: [{ value: [] }] });
    await settleAfterCalls(empty, 1);
    const styles = await empty.evaluate(() => {
      const box = getComputedStyle(document.querySelector(".empty")!);
      return {
        box: [box.padding, box.border, box.borderRadius, box.textAlign, box.color],
        off: getComputedStyle(document.querySelector(".off")!).color,
      };
    });
    expect(styles).toEqual({
      box: ["30px", "1px dashed rgb(43, 58, 68)", "12px", "center", "rgb(129, 149, 164)"],
      off: "rgb(245, 200, 97)",
    });
    await empty.close();
  });
});

describe("readability and accessibility", () => {
  it("sets no text smaller than 13 px", async () => {
    const sizes = await page.evaluate(() =>
      [...document.querySelectorAll("body *")]
        .filter((element) => [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== ""))
        .map((element) => [element.textContent!.trim().slice(0, 20), parseFloat(getComputedStyle(element).fontSize)] as const),
    );
    expect(sizes.length).toBeGreaterThan(20);
    expect(sizes.filter(([, size]) => size < 13)).toEqual([]);
  });

  it("shows where the keyboard focus is", async () => {
    await addButton(page).focus();
    await page.keyboard.press("Shift+Tab"); // back to the control before it
    const focused = await workspaceButton(page).evaluate((button) => {
      const style = getComputedStyle(button);
      return [button === document.activeElement, style.outlineStyle, style.outlineWidth, style.outlineColor];
    });
    expect(focused).toEqual([true, "solid", "2px", "rgb(245, 200, 97)"]);
  });

  it("shows an error with its icon in the alert region, a success without in the status region", async () => {
    expect(await page.getByRole("alert").locator("svg").count()).toBe(1);
    const success = await session.open({
      vault_list: [{ value: threeDocuments }],
      "dialog.confirm": [{ value: true }],
      vault_delete: [{ value: null }],
    });
    await settleAfterCalls(success, 1);
    await success.getByRole("button", { name: `Sil: ${threeDocuments[0]!.name}` }).click();
    await waitForNotice(success, "Belge yerel kasadan silindi.", "success");
    const look = await success.getByRole("status").locator(".notice").evaluate((notice) => {
      const style = getComputedStyle(notice);
      return [style.color, style.backgroundColor, style.borderTopColor, notice.querySelectorAll("svg").length];
    });
    expect(look).toEqual(["rgb(237, 245, 247)", "rgb(13, 33, 31)", "rgb(37, 72, 63)", 0]);
    expect(await success.getByRole("alert").textContent()).toBe("");
    await success.close();
  });

  // axe-core's rules, with nothing serious or critical allowed, over the page's states:
  // a list with an error notice, an empty vault, the narrow layout, and an addition
  // under way with both passphrase fields and its progress bar.
  it.each<[string, { width: number; height: number }, unknown[], (tab: Page) => Promise<void>]>([
    ["a list with an error notice", { width: 1180, height: 760 }, threeDocuments, async () => {}],
    ["an empty vault", { width: 1180, height: 760 }, [], async () => {}],
    ["the narrow layout", { width: 800, height: 760 }, threeDocuments, async () => {}],
    [
      "an addition under way",
      { width: 1180, height: 760 },
      threeDocuments,
      async (tab) => {
        await passphraseField(tab).fill("kasa-parola-1");
        await tab.getByLabel("Parola tekrarı", { exact: true }).fill("kasa-parola-1");
        await addButton(tab).click();
        // The bar comes with the host's first report.
        await waitForHeld(tab, "vault_import_file");
        await progress(tab, { command: "vault_import_file", done: 1048576, total: 4194304 });
        await tab.getByRole("progressbar").waitFor();
      },
    ],
    [
      "a search with ticked rows and a long, tricky name",
      { width: 860, height: 600 },
      [...threeDocuments, { ...threeDocuments[0]!, id: "tricky", name: `rapor\u202Efdp.exe ${"uzun ad ".repeat(30)}` }],
      async (tab) => {
        await tab.getByRole("searchbox", { name: "Belge ara" }).fill("r");
        await tab.getByRole("checkbox", { name: "Gösterilenlerin tümünü seç" }).check();
        await tab.getByRole("button", { name: "Seçilenleri sil" }).waitFor();
      },
    ],
  ])("has no serious or critical axe violations: %s", async (state, size, documents, act) => {
    const tab =
      state === "a list with an error notice"
        ? page
        : await session.open(
            { vault_list: [{ value: documents }], "dialog.open": [{ value: "/tmp/a" }], vault_import_file: [{ value: null, hold: true }] },
            size,
          );
    await settleAfterCalls(tab, 1);
    await act(tab);
    const results = await new AxeBuilder({ page: tab }).analyze();
    const grave = results.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
    expect(grave).toEqual([]);
    expect(results.passes.length).toBeGreaterThan(10); // the rules did run
    if (tab !== page) await tab.close();
  });
});
