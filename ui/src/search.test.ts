import { describe, expect, it } from "vitest";
import { foldForSearch, NameSearch, sortOrder, type SortMode } from "./search";
import type { VaultMeta } from "./types";

const named = (names: string[], sizes: number[] = []): VaultMeta[] =>
  names.map((name, index) => ({ id: `id${index}`, name, size: sizes[index] ?? 0, sha256: "" }));

// Does a search for `query` find `name`?
const finds = (name: string, query: string) => new NameSearch(named([name])).filter(Uint32Array.of(0), query).length === 1;

describe("Turkish case folding", () => {
  // A Turkish reader pairs İ with i and I with ı; the other Turkish letters pair with
  // their capitals as usual.
  it.each<[string, string, boolean]>([
    ["İSTANBUL", "istanbul", true],
    ["istanbul", "İSTANBUL", true],
    ["ISPARTA", "ısparta", true],
    ["ısparta", "ISPARTA", true],
    ["ISPARTA", "isparta", false],
    ["İSTANBUL", "ıstanbul", false],
    ["ıslak", "islak", false],
    ["ŞUBAT", "şubat", true],
    ["ĞÜÇÖ", "ğüçö", true],
    ["çöğüş", "ÇÖĞÜŞ", true],
    ["şubat", "subat", false], // ş is a letter of its own
    ["Kira Sözleşmesi.PDF", "sözleşmesi.pdf", true],
    ["Rapor", "  rap ", true], // blanks at the ends of the search are left out
    ["s\u0327ubat", "Şubat", true], // a decomposed name finds its composed letters
    ["I\u0307zmir", "izmir", true],
  ])("%j found by %j: %s", (name, query, found) => {
    expect(finds(name, query)).toBe(found);
  });

  it("equals the Turkish lower case of the composed text", () => {
    const samples = ["İIıi", "ŞĞÇÖÜ şğçöü", "ÀÉÎÕÜ Ω Σ Ǆ", "ABC xyz 123", "I\u0307", "e\u0301"];
    for (const text of samples) expect(foldForSearch(text)).toBe(text.normalize("NFC").toLocaleLowerCase("tr"));
  });
});

describe("order", () => {
  const documents = named(["zeytin.pdf", "Çiçek.pdf", "ılık.txt", "İzmir.doc", "cam.png", "belge 10.pdf", "belge 9.pdf", "şubat.xls", "su.txt", "Çiçek.pdf"], [5, 1, 9, 3, 5, 0, 2, 7, 8, 4]);
  it.each<[SortMode, string[]]>([
    ["added", documents.map((document) => document.name)],
    // Turkish alphabet: c ç … ı i … s ş; numbers by value; equal names keep their order.
    ["name", ["belge 9.pdf", "belge 10.pdf", "cam.png", "Çiçek.pdf", "Çiçek.pdf", "ılık.txt", "İzmir.doc", "su.txt", "şubat.xls", "zeytin.pdf"]],
    ["size", ["belge 10.pdf", "Çiçek.pdf", "belge 9.pdf", "İzmir.doc", "Çiçek.pdf", "zeytin.pdf", "cam.png", "şubat.xls", "su.txt", "ılık.txt"]],
  ])("%s", (mode, names) => {
    const order = sortOrder(documents, mode);
    expect([...order].map((position) => documents[position]!.name)).toEqual(names);
    if (mode === "name") expect([order[3], order[4]]).toEqual([1, 9]);
  });
});

describe("searching one list", () => {
  const documents = named(["rapor 1.pdf", "Rapor 2.pdf", "fatura.pdf", "RAPORLAR.zip", "arapça.txt"]);

  it("keeps the given order, narrows as the search grows and widens as it shrinks", () => {
    const search = new NameSearch(documents);
    const order = Uint32Array.of(4, 3, 2, 1, 0);
    const names = (query: string) => [...search.filter(order, query)].map((position) => documents[position]!.name);
    expect(names("rap")).toEqual(["arapça.txt", "RAPORLAR.zip", "Rapor 2.pdf", "rapor 1.pdf"]);
    expect(names("rapor")).toEqual(["RAPORLAR.zip", "Rapor 2.pdf", "rapor 1.pdf"]);
    expect(names("rapor ")).toEqual(["RAPORLAR.zip", "Rapor 2.pdf", "rapor 1.pdf"]);
    expect(names("rapor 2")).toEqual(["Rapor 2.pdf"]);
    expect(names("ra")).toEqual(["arapça.txt", "RAPORLAR.zip", "fatura.pdf", "Rapor 2.pdf", "rapor 1.pdf"]);
    expect(search.filter(order, "")).toBe(order);
    expect(names("q")).toEqual([]);
  });

  it("folds in slices while idle, and a search finishes the folding it needs", () => {
    const many = named(Array.from({ length: 2000 }, (_, index) => `belge ${index}`));
    let clock = 0;
    const search = new NameSearch(many);
    // Each look at the clock takes a millisecond: the slice ends once its budget is spent.
    expect(search.prepare(2, () => clock++)).toBe(false);
    expect(search.filter(sortOrder(many, "added"), "BELGE 1999").length).toBe(1);
    expect(search.prepare(0)).toBe(true);
  });
});
