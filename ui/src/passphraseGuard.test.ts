import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { guardPassphrase, idleLimitMs, type GuardedDocument } from "./passphraseGuard";

// A document whose visibility the test sets, and a window that only carries events.
class FakeDocument extends EventTarget implements GuardedDocument {
  visibilityState: DocumentVisibilityState = "visible";
  become(state: DocumentVisibilityState) {
    this.visibilityState = state;
    this.dispatchEvent(new Event("visibilitychange"));
  }
}

describe("the passphrase guard", () => {
  let doc: FakeDocument;
  let win: EventTarget;
  let cleared: number;
  let reasons: string[];
  let remove: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    doc = new FakeDocument();
    win = new EventTarget();
    cleared = 0;
    reasons = [];
    remove = guardPassphrase(
      doc,
      win,
      (reason) => {
        cleared++;
        reasons.push(reason);
      },
      globalThis,
    );
  });
  afterEach(() => {
    remove();
    vi.useRealTimers();
  });

  it("clears when the page becomes hidden, not when it becomes visible again", () => {
    doc.become("hidden");
    expect(cleared).toBe(1);
    doc.become("visible");
    expect(reasons).toEqual(["hidden"]);
  });

  it("clears when the page is left", () => {
    win.dispatchEvent(new Event("pagehide"));
    expect(reasons).toEqual(["hidden"]);
  });

  it("clears five minutes after the last input, and each input starts the wait again", () => {
    expect(idleLimitMs).toBe(300_000);
    vi.advanceTimersByTime(idleLimitMs - 1000);
    for (const kind of ["keydown", "pointerdown", "input", "wheel"]) {
      doc.dispatchEvent(new Event(kind));
      vi.advanceTimersByTime(idleLimitMs - 1000);
      expect(cleared, kind).toBe(0);
    }
    vi.advanceTimersByTime(1000);
    expect(cleared).toBe(1);
    vi.advanceTimersByTime(10 * idleLimitMs);
    expect(reasons).toEqual(["idle"]); // once, until the next input; the page says why
  });

  it("does nothing once removed", () => {
    remove();
    doc.become("hidden");
    win.dispatchEvent(new Event("pagehide"));
    vi.advanceTimersByTime(2 * idleLimitMs);
    expect(cleared).toBe(0);
  });
});
