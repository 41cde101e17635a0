import type { Locator, Page } from "playwright-core";
import type { Answer, Call } from "./browser";

// The page's parts as a user (or a screen reader) finds them: by role and name.
export const addButton = (page: Page) => page.getByRole("button", { name: /^(Belge ekle|Ekleniyor…)$/ });
export const refreshButton = (page: Page) => page.getByRole("button", { name: "Yenile" });
export const workspaceButton = (page: Page) =>
  page.getByRole("navigation", { name: "Bölümler" }).getByRole("button", { name: "Çalışma Alanı" });
export const passphraseField = (page: Page) => page.getByLabel("Kasa parolası", { exact: true });
export const repeatField = (page: Page) => page.getByLabel("Parola tekrarı", { exact: true });
export const documentList = (page: Page) => page.getByRole("list", { name: "Şifreli belgeler" });
export const documentRows = (page: Page) => documentList(page).getByRole("listitem");
export const rowButton = (page: Page, name: string, action: "Dışa aktar" | "Sil") =>
  page.getByRole("button", { name: `${action}: ${name}`, exact: true });
export const cancelButton = (page: Page) => page.getByRole("button", { name: "İptal" });
export const progressBar = (page: Page) => page.getByRole("progressbar");
const successRegion = (page: Page) => page.getByRole("status");
const errorRegion = (page: Page) => page.getByRole("alert");

// Types the passphrase; for adding, also the repeat (by default the same text).
export async function typePassphrase(page: Page, passphrase: string, repeated: string | null = null): Promise<void> {
  await passphraseField(page).fill(passphrase);
  if (repeated !== null) await repeatField(page).fill(repeated);
}

// What the page shows, read through the roles and names above.
export interface Shown {
  notice: string | null;
  noticeKind: "success" | "info" | "error" | null;
  // The progress bar's percentage, and its fill as a share of the track, while shown.
  progress: { text: string; fill: number } | null;
  rows: { name: string; detail: string }[];
  empty: string | null;
  storage: string;
  status: { text: string; class: string };
  addLabel: string;
  passphrase: string;
}

const textOrNull = async (locator: Locator) => ((await locator.count()) > 0 ? (await locator.textContent())!.trim() : null);

export async function shown(page: Page): Promise<Shown> {
  const success = (await successRegion(page).textContent())!.trim();
  const error = (await errorRegion(page).textContent())!.trim();
  const bar = progressBar(page);
  const storage = page.getByText(/şifreli belge bu cihazın/);
  return {
    notice: error || success || null,
    // Neutral information shares the polite region with successes, in a look of its own.
    noticeKind: error ? "error" : success ? ((await successRegion(page).locator(".notice.info").count()) > 0 ? "info" : "success") : null,
    progress:
      (await bar.count()) > 0
        ? await bar.evaluate((track) => ({
            text: track.nextElementSibling!.textContent!,
            fill: Math.round((100 * track.firstElementChild!.getBoundingClientRect().width) / track.getBoundingClientRect().width),
          }))
        : null,
    rows: await documentRows(page).evaluateAll((rows) =>
      rows.map((row) => ({ name: row.querySelector("strong")!.textContent!, detail: row.querySelector("small")!.textContent! })),
    ),
    empty: await textOrNull(page.getByText(/^Yerel kasada henüz belge yok/)),
    storage: (await storage.textContent())!,
    status: await storage.evaluate((paragraph) => ({ text: paragraph.nextElementSibling!.textContent!, class: paragraph.nextElementSibling!.className })),
    addLabel: (await addButton(page).textContent())!.trim(),
    passphrase: await passphraseField(page).inputValue(),
  };
}

// Which buttons and inputs are disabled, by their own attribute or by a disabled fieldset.
export async function disabledState(page: Page) {
  const disabled = (locator: Locator) => locator.evaluateAll((elements) => elements.map((element) => element.matches(":disabled")));
  return {
    add: await addButton(page).isDisabled(),
    rowButtons: await disabled(documentList(page).getByRole("button")),
    refresh: await refreshButton(page).isDisabled(),
    navigation: await disabled(page.getByRole("navigation").getByRole("button")),
    passphrase: await passphraseField(page).isDisabled(),
  };
}

export function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => (window as unknown as { __hostMock: { calls: Call[] } }).__hostMock.calls);
}

export function callNames(page: Page): Promise<string[]> {
  return calls(page).then((list) => list.map((call) => call.name));
}

// Replaces the answers the host gives from now on for one call name.
export function answer(page: Page, name: string, answers: Answer[]): Promise<void> {
  return page.evaluate(
    ([name, answers]) => (window as unknown as { __hostMock: { answer(n: string, a: Answer[]): void } }).__hostMock.answer(name, answers),
    [name, answers] as const,
  );
}

// Lets a held call finish with its answer.
export function release(page: Page, name: string): Promise<void> {
  return page.evaluate((name) => (window as unknown as { __hostMock: { release(n: string): void } }).__hostMock.release(name), name);
}

// Sends a progress event as the host does.
export function progress(page: Page, detail: { command: string; done: number; total: number }): Promise<void> {
  return page.evaluate((detail) => (window as unknown as { __hostMock: { progress(d: unknown): void } }).__hostMock.progress(detail), detail);
}

// Waits until the host has received `count` calls, then until the page has handled the
// answers: answers settle as microtasks and Preact renders in microtasks, so two turns
// of the task queue are enough, whatever the machine's speed.
export async function settleAfterCalls(page: Page, count: number): Promise<void> {
  await page.waitForFunction(
    (count) => (window as unknown as { __hostMock: { calls: unknown[] } }).__hostMock.calls.length >= count,
    count,
  );
  await page.evaluate(() => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)));
}

export async function waitForHeld(page: Page, name: string): Promise<void> {
  await page.waitForFunction(
    (name) => (window as unknown as { __hostMock: { held(): string[] } }).__hostMock.held().includes(name),
    name,
  );
}

// Waits for the notice `text` in the live region of its kind: errors in the alert,
// successes and information in the status.
export function waitForNotice(page: Page, text: string, kind: "success" | "info" | "error" = "error"): Promise<void> {
  const region = kind === "error" ? errorRegion(page) : successRegion(page);
  return region.getByText(text, { exact: true }).waitFor();
}
