// @vitest-environment happy-dom
import { h, render } from "preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DocumentRow } from "./DocumentRow";

// The page in a DOM without layout, with the host answering from a table: adding is
// held, so the page stays busy, and progress comes as the host sends it.
const documents = Array.from({ length: 500 }, (_, index) => ({ id: `d${index}`, name: `belge ${index}.pdf`, size: index, sha256: "ab" }));
const answers: Record<string, () => Promise<unknown>> = {
  vault_list: async () => documents,
  "dialog.open": async () => ["/home/u/a.pdf", "/home/u/b.pdf"],
  vault_import_file: () => new Promise(() => {}),
};

// Long enough for Preact's effects, which run up to 35 ms after a render.
const settle = () => new Promise((resolve) => setTimeout(resolve, 60));
const type = (input: HTMLInputElement, text: string) => {
  input.value = text;
  input.dispatchEvent(new Event("input", { bubbles: true }));
};

afterEach(() => vi.restoreAllMocks());

describe("the list's rows", () => {
  it("do not render again on a key press in the passphrase, a busy state or a progress report", async () => {
    Object.assign(globalThis, { __DERVALON_VERSION__: "1.1.4" });
    window.__DERVALON_INVOKE__ = (name) => answers[name]?.() ?? Promise.reject(`Command ${name} not found`);
    const renders = vi.spyOn(DocumentRow.prototype, "render");
    const { App } = await import("./App");
    const root = document.createElement("div");
    document.body.append(root);
    render(h(App, null), root);
    await vi.waitFor(() => expect(root.querySelector(".row")).not.toBeNull());
    await settle();
    const shown = renders.mock.calls.length;
    expect(root.querySelectorAll(".row").length).toBeGreaterThan(0);

    for (const text of ["k", "ka", "kas", "kasa-parola-1"]) {
      type(root.querySelector<HTMLInputElement>("#passphrase")!, text);
      await settle();
    }
    type(root.querySelector<HTMLInputElement>("#passphrase-repeat")!, "kasa-parola-1");
    await settle();
    expect(renders.mock.calls.length).toBe(shown);

    root.querySelector<HTMLButtonElement>(".primary")!.click();
    await settle();
    expect(root.querySelector("fieldset")!.disabled).toBe(true); // busy: the rows' controls are off
    for (let done = 0; done <= 100; done += 25) {
      const report = { command: "vault_import_file", done, total: 100 };
      document.dispatchEvent(new CustomEvent("dervalon-progress", { detail: JSON.stringify(report) }));
      await settle();
    }
    expect(root.querySelector('[role="progressbar"]')!.getAttribute("aria-valuenow")).toBe("100");
    expect(root.querySelector(".transfer .item")!.textContent).toBe("1 / 2: a.pdf");
    expect(renders.mock.calls.length).toBe(shown);

    // A tick is a change of one row's own: that row, and only that one, renders again.
    root.querySelector<HTMLFieldSetElement>("fieldset")!.disabled = false;
    root.querySelector<HTMLInputElement>('.row [data-control="tick"]')!.click();
    await settle();
    expect(renders.mock.calls.length).toBe(shown + 1);
    render(null, root);
  });
});
