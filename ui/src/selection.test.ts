import { describe, expect, it } from "vitest";
import { Selection } from "./selection";
import type { VaultMeta } from "./types";

const documents: VaultMeta[] = ["a", "b", "c", "d"].map((id) => ({ id, name: id, size: 0, sha256: "" }));

describe("the selection", () => {
  it("counts the ticked shown rows through ticks, new shown rows, and a new list", () => {
    const selection = new Selection();
    const all = Uint32Array.of(0, 1, 2, 3);
    selection.recount(documents, all);
    selection.toggle("b");
    selection.toggle("c");
    expect([selection.size, selection.inShown]).toEqual([2, 2]);
    selection.toggle("b");
    expect([selection.size, selection.inShown]).toEqual([1, 1]);

    // A search shows a and b: c stays ticked, out of view.
    const some = Uint32Array.of(0, 1);
    selection.recount(documents, some);
    expect([selection.size, selection.inShown]).toEqual([1, 0]);
    selection.setShown(documents, some, true);
    expect([selection.size, selection.inShown]).toEqual([3, 2]);
    expect(selection.picked(documents, Uint32Array.of(3, 2, 1, 0)).map((document) => document.id)).toEqual(["c", "b", "a"]);
    selection.setShown(documents, some, false);
    expect([selection.size, selection.inShown, selection.has("c")]).toEqual([1, 0, true]);

    // c is deleted.
    selection.keepOnly(documents.filter((document) => document.id !== "c"));
    expect(selection.size).toBe(0);
  });
});
