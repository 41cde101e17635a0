import type { Page } from "playwright-core";
import type { Answer, Call } from "./browser";

// What the page shows, read from the document in one go.
export interface Shown {
  notice: string | null;
  // The progress bar's percentage, and its fill as a share of the track, while shown.
  progress: { text: string; fill: number } | null;
  rows: { name: string; detail: string }[];
  empty: string | null;
  storage: string;
  status: { text: string; class: string };
  addLabel: string;
  passphrase: string;
}

export function shown(page: Page): Promise<Shown> {
  return page.evaluate(() => {
    const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
    const status = document.querySelector("article:nth-of-type(2) > div")!;
    const track = document.querySelector(".transfer .track");
    const fill = document.querySelector(".transfer .fill");
    return {
      notice: text(".notice"),
      progress:
        track && fill
          ? { text: text(".transfer .percent")!, fill: Math.round((100 * fill.getBoundingClientRect().width) / track.getBoundingClientRect().width) }
          : null,
      rows: [...document.querySelectorAll(".row")].map((row) => ({
        name: row.querySelector("strong")!.textContent!,
        detail: row.querySelector("small")!.textContent!,
      })),
      empty: text(".empty"),
      storage: text("article:nth-of-type(2) p")!,
      status: { text: status.textContent!, class: status.className },
      addLabel: text(".primary")!,
      passphrase: (document.querySelector("input") as HTMLInputElement).value,
    };
  });
}

// Which buttons and inputs are disabled, by their visible role.
export function disabledState(page: Page) {
  return page.evaluate(() => {
    const disabled = (element: Element | null) => (element as HTMLButtonElement | HTMLInputElement).disabled;
    return {
      add: disabled(document.querySelector(".primary")),
      rowButtons: [...document.querySelectorAll(".row button")].map(disabled),
      refresh: disabled(document.querySelector(".listHead button")),
      navigation: [...document.querySelectorAll("aside button")].map(disabled),
      passphrase: disabled(document.querySelector("input")),
    };
  });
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

export function waitForNotice(page: Page, text: string): Promise<unknown> {
  return page.waitForFunction((text) => document.querySelector(".notice")?.textContent === text, text);
}
