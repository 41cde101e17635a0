// How long the passphrase stays in its fields without any input on the page.
export const idleLimitMs = 5 * 60 * 1000;

// The input that counts as the user being there.
const activity = ["keydown", "pointerdown", "input", "wheel"] as const;

export interface GuardedDocument extends EventTarget {
  readonly visibilityState: DocumentVisibilityState;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// Why the passphrase was cleared: the page was hidden or left, or nobody typed for a while.
export type ClearReason = "hidden" | "idle";

// Calls `clear` when the page becomes hidden (the vault window hidden or minimised),
// when it is left (the window closed), and once `limitMs` have passed without input.
// Gives the function that removes the guard.
export function guardPassphrase(
  doc: GuardedDocument,
  win: EventTarget,
  clear: (reason: ClearReason) => void,
  timers: Timers = globalThis as unknown as Timers,
  limitMs = idleLimitMs,
): () => void {
  let handle: unknown = null;
  const restart = () => {
    if (handle !== null) timers.clearTimeout(handle);
    handle = timers.setTimeout(() => {
      handle = null;
      clear("idle");
    }, limitMs);
  };
  const onVisibility = () => {
    if (doc.visibilityState === "hidden") clear("hidden");
  };
  for (const name of activity) doc.addEventListener(name, restart, { capture: true, passive: true });
  doc.addEventListener("visibilitychange", onVisibility);
  const onLeave = () => clear("hidden");
  win.addEventListener("pagehide", onLeave);
  restart();
  return () => {
    if (handle !== null) timers.clearTimeout(handle);
    for (const name of activity) doc.removeEventListener(name, restart, { capture: true });
    doc.removeEventListener("visibilitychange", onVisibility);
    win.removeEventListener("pagehide", onLeave);
  };
}
