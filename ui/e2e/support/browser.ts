import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { distDir } from "./dist";
import { serveDist } from "./server";

// Debian's Chromium, never a downloaded browser, with a new empty profile folder.
const executablePath = process.env.DERVALON_CHROMIUM ?? "/usr/bin/chromium";
const flags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const mockFile = path.join(path.dirname(fileURLToPath(import.meta.url)), "host-mock.js");

export type Answer = { value?: unknown; error?: string; hold?: boolean };
export type HostScript = Record<string, Answer[]>;
export type Call = { name: string; args: Record<string, unknown> };

export interface Session {
  // Opens the page with the host answering from `script`, at the given window size;
  // `prepare` runs on the new tab before the page loads (to install a fake clock, say).
  open(script: HostScript, size?: { width: number; height: number }, prepare?: (page: Page) => Promise<void>): Promise<Page>;
  close(): Promise<void>;
}

export async function startSession(): Promise<Session> {
  const [server, profile, mock] = await Promise.all([
    serveDist(distDir),
    mkdtemp(path.join(tmpdir(), "dervalon-ui-chromium-")),
    readFile(mockFile, "utf8"),
  ]);
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profile, { executablePath, headless: true, args: flags });
  } catch (error) {
    await server.close();
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    async open(script, size = { width: 1180, height: 760 }, prepare) {
      const page = await context.newPage();
      await page.setViewportSize(size);
      await prepare?.(page);
      await page.addInitScript({ content: `window.__HOST_SCRIPT__ = ${JSON.stringify(script)};\n${mock}` });
      await page.goto(`${server.origin}/index.html`);
      await page.getByRole("heading", { name: "Yerel Kasa", level: 1 }).waitFor();
      return page;
    },
    async close() {
      await context.close();
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
