// The vault page at 10, 1,000, 10,000 and 100,000 documents, in Debian's Chromium with
// the host's calls answered from a table (the browser tests' harness): the time from the
// list's reply to rows on screen, a key press in the passphrase field, a progress report
// and a key press in the search field, each to the next frame, and the JS heap.
// Run: DERVALON_VERSION=x.y.z npm run build && npm run bench:page
// DERVALON_BENCH_ROUNDS sets the rounds per size (default 3); each round opens the page
// anew. Times are taken inside the page with performance.now().
import { cpus, loadavg } from "node:os";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { startSession, type Session } from "../e2e/support/browser";
import { answerListInPage } from "../e2e/support/documents";
import { addButton, passphraseField, repeatField, waitForHeld } from "../e2e/support/page-state";

const sizes = [10, 1_000, 10_000, 100_000];
const rounds = Number(process.env.DERVALON_BENCH_ROUNDS ?? 3);
const goals = { listMs: 1000, keyMs: 16, progressMs: 16, searchMs: 50, heapMiB: 64 };

let session: Session;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

type Timing = { work: number; frame: number };

// Answers the held vault_list with `count` records made in the page, then waits until
// rows are laid out and the frame that shows them has been drawn: the time from the
// answer to then.
async function listToScreen(page: Page, count: number): Promise<number> {
  const start = await page.evaluate(answerListInPage, count);
  return page.evaluate(
    (start) =>
      new Promise<number>((resolve) => {
        const check = () => {
          if (document.querySelector("li.row") === null) {
            requestAnimationFrame(check);
            return;
          }
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
        };
        check();
      }),
    start,
  );
}

// Records, for each key pressed in the page from now on, the time from the key event to
// the end of the page's handling of it (render and layout: "work") and to the end of the
// next frame drawn after it ("frame").
function recordKeys(page: Page): Promise<void> {
  return page.evaluate(() => {
    const timings: { work: number; frame: number }[] = [];
    (window as unknown as { __keyTimings: typeof timings }).__keyTimings = timings;
    let pressed = 0;
    document.addEventListener("keydown", (event) => (pressed = event.timeStamp), true);
    // Runs after the field's own handler; Preact renders in a microtask queued by it,
    // so the one queued here runs after the render.
    document.addEventListener("input", () => {
      const start = pressed;
      queueMicrotask(() => {
        document.body.getBoundingClientRect();
        const work = performance.now() - start;
        requestAnimationFrame(() => setTimeout(() => timings.push({ work, frame: performance.now() - start })));
      });
    });
  });
}

async function keyTimings(page: Page, press: () => Promise<void>): Promise<Timing[]> {
  await page.evaluate(() => ((window as unknown as { __keyTimings: unknown[] }).__keyTimings.length = 0));
  await press();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
  return page.evaluate(() => (window as unknown as { __keyTimings: Timing[] }).__keyTimings);
}

// Sends `reports` progress events as the host does while an import runs, one per frame,
// each timed from its dispatch to the end of its handling and to the next frame.
function progressTimings(page: Page, reports: number): Promise<Timing[]> {
  return page.evaluate(async (reports) => {
    const timings: { work: number; frame: number }[] = [];
    for (let index = 1; index <= reports; index++) {
      const detail = JSON.stringify({ command: "vault_import_file", done: index, total: reports });
      const start = performance.now();
      document.dispatchEvent(new CustomEvent("dervalon-progress", { detail }));
      await null;
      document.body.getBoundingClientRect();
      const work = performance.now() - start;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      timings.push({ work, frame: performance.now() - start });
    }
    return timings;
  }, reports);
}

async function heapMiB(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize / 1024 / 1024;
}

// Orders the list by name and times it to the frame that shows the new first row.
function sortByName(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const select = document.querySelector<HTMLSelectElement>('select[aria-label="Sıralama"]')!;
        const first = document.querySelector("li.row strong")!.textContent;
        const start = performance.now();
        select.value = "name";
        select.dispatchEvent(new Event("change", { bubbles: true }));
        const check = () => {
          if (document.querySelector("li.row strong")?.textContent === first) return void requestAnimationFrame(check);
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
        };
        check();
      }),
  );
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const max = (values: number[]) => Math.max(...values);
const p95 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))]!;
const ms = (value: number) => value.toFixed(1).padStart(7);

interface Row {
  size: number;
  list: number[];
  key: Timing[];
  progress: Timing[];
  search: Timing[];
  sort: number[];
  heap: number[];
}

async function measure(size: number): Promise<Omit<Row, "size">> {
  const page = await session.open({
    vault_list: [{ hold: true }],
    "dialog.open": [{ value: "/home/ayse/büyük.bin" }],
    vault_import_file: [{ value: null, hold: true }],
  });
  await waitForHeld(page, "vault_list");
  const list = await listToScreen(page, size);
  // The search's folding of the names runs in idle slices after the list arrives.
  await page.waitForTimeout(size >= 100_000 ? 1500 : 300);
  await recordKeys(page);

  const key = await keyTimings(page, async () => {
    await passphraseField(page).focus();
    for (const character of "kasa-parola-1") await page.keyboard.press(character);
  });
  await repeatField(page).fill("kasa-parola-1");
  await addButton(page).click();
  await waitForHeld(page, "vault_import_file");
  const progress = await progressTimings(page, 60);

  const search = await keyTimings(page, async () => {
    await page.getByRole("searchbox", { name: "Belge ara" }).focus();
    for (const character of "rapor 12") await page.keyboard.press(character);
    for (let index = 0; index < 8; index++) await page.keyboard.press("Backspace");
  });
  const heap = await heapMiB(page);
  const sort = await sortByName(page);
  await page.close();
  return { list: [list], key, progress, search, sort: [sort], heap: [heap] };
}

it("measures the vault page", async () => {
  const load = loadavg();
  const probe = await session.open({ vault_list: [{ value: [] }] });
  const browser = (await probe.evaluate(() => navigator.userAgent)).match(/Chrome\/[\d.]+/)?.[0] ?? "unknown";
  await probe.close();
  console.log(`\nVault page benchmark: ${rounds} rounds per size; ${cpus().length} × ${cpus()[0]?.model}; ${browser}`);
  console.log(`load average before: ${load.map((value) => value.toFixed(2)).join(" ")}`);
  const rows: Row[] = sizes.map((size) => ({ size, list: [], key: [], progress: [], search: [], sort: [], heap: [] }));
  for (let round = 0; round < rounds; round++) {
    // The sizes' order alternates from round to round.
    const order = round % 2 === 0 ? rows : [...rows].reverse();
    for (const row of order) {
      const result = await measure(row.size);
      row.list.push(...result.list);
      row.key.push(...result.key);
      row.progress.push(...result.progress);
      row.search.push(...result.search);
      row.sort.push(...result.sort);
      row.heap.push(...result.heap);
      console.log(`  round ${round + 1}, ${row.size} documents: list ${result.list[0]!.toFixed(0)} ms, heap ${result.heap[0]!.toFixed(1)} MiB`);
    }
  }
  console.log("\nmedian / 95th percentile, in ms (work: the page's handling with render and layout; frame: to the end of the next frame)");
  console.log("documents | list to screen | key: work  frame | progress: work  frame | search key: work  frame | order by name | JS heap MiB");
  for (const row of rows) {
    const pair = (timings: Timing[], pick: (timing: Timing) => number) => `${ms(median(timings.map(pick)))} /${ms(p95(timings.map(pick)))}`;
    console.log(
      [
        String(row.size).padStart(9),
        `${ms(median(row.list))} /${ms(max(row.list))}`,
        pair(row.key, (timing) => timing.work),
        pair(row.key, (timing) => timing.frame),
        pair(row.progress, (timing) => timing.work),
        pair(row.progress, (timing) => timing.frame),
        pair(row.search, (timing) => timing.work),
        pair(row.search, (timing) => timing.frame),
        `${ms(median(row.sort))} /${ms(max(row.sort))}`,
        `${median(row.heap).toFixed(1)} /${max(row.heap).toFixed(1)}`,
      ].join(" | "),
    );
  }
  const largest = rows.at(-1)!;
  // The largest work over all sizes, and how many samples went over `goal`.
  const worst = (pick: (row: Row) => Timing[], goal: number) => {
    const works = rows.flatMap((row) => pick(row).map((timing) => timing.work));
    return `${max(works).toFixed(1)} ms, ${works.filter((work) => work > goal).length} of ${works.length} over`;
  };
  console.log(`\ngoals at ${largest.size} documents (and at every size for keys and reports), largest of all rounds:`);
  console.log(`  list on screen ${max(largest.list).toFixed(0)} ms (goal ${goals.listMs})`);
  console.log(`  key press work ${worst((row) => row.key, goals.keyMs)} (goal ${goals.keyMs})`);
  console.log(`  progress report work ${worst((row) => row.progress, goals.progressMs)} (goal ${goals.progressMs})`);
  console.log(`  search key work ${max(largest.search.map((timing) => timing.work)).toFixed(1)} ms, to its frame ${max(largest.search.map((timing) => timing.frame)).toFixed(1)} ms (goal ${goals.searchMs})`);
  console.log(`  JS heap ${max(largest.heap).toFixed(1)} MiB (goal ${goals.heapMiB})`);
  console.log(`load average after: ${loadavg().map((value) => value.toFixed(2)).join(" ")}\n`);
});
