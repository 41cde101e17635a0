import type { VaultMeta } from "./types";

// Combining marks: a name whose letters arrive decomposed (as some systems store file
// names) is composed first, so "s" + U+0327 finds "ş".
const combining = /[\u0300-\u036f]/;
const dottedOrDotless = /[Iİ]/;

// `text` folded for a search, the Turkish way: "I" pairs with "ı" and "İ" with "i", and
// every other letter (ş, ğ, ç, ö, ü among them) with its lower case. The result equals
// `toLocaleLowerCase("tr")` of the composed text; written out because this form is
// several times faster on a large list.
export function foldForSearch(text: string): string {
  let folded = combining.test(text) ? text.normalize("NFC") : text;
  if (dottedOrDotless.test(folded)) folded = folded.replaceAll("I", "ı").replaceAll("İ", "i");
  return folded.toLowerCase();
}

// The orders the list offers; "added" is the order the host stores the documents in.
export type SortMode = "added" | "name" | "size";

const collator = new Intl.Collator("tr", { numeric: true });

// Positions in `documents` in the order `mode` shows them; equal names or sizes keep
// the stored order.
export function sortOrder(documents: readonly VaultMeta[], mode: SortMode): Uint32Array {
  const order = new Uint32Array(documents.length);
  for (let index = 0; index < order.length; index++) order[index] = index;
  if (mode === "name") {
    order.sort((a, b) => collator.compare(documents[a]!.name, documents[b]!.name) || a - b);
  } else if (mode === "size") {
    order.sort((a, b) => documents[a]!.size - documents[b]!.size || a - b);
  }
  return order;
}

// Finds documents by name in one list. The folded names are made once per list, in
// slices (`prepare`) while the page is idle, or at the first search that needs them. A
// search that extends the previous one looks only among the previous result.
export class NameSearch {
  private readonly folded: string[] = [];
  private last: { order: Uint32Array; query: string; result: Uint32Array } | null = null;

  constructor(private readonly documents: readonly VaultMeta[]) {}

  // Folds names until `budgetMs` have passed; true when all are folded.
  prepare(budgetMs: number, now: () => number = () => performance.now()): boolean {
    const end = now() + budgetMs;
    const { documents, folded } = this;
    while (folded.length < documents.length) {
      const stop = Math.min(documents.length, folded.length + 512);
      for (let index = folded.length; index < stop; index++) folded.push(foldForSearch(documents[index]!.name));
      if (now() >= end) break;
    }
    return folded.length === documents.length;
  }

  // The positions of `order` whose name contains `query` (folded, without the blanks
  // at its ends), in the same order; `order` itself for an empty query.
  filter(order: Uint32Array, query: string): Uint32Array {
    const wanted = foldForSearch(query.trim());
    if (wanted === "") return order;
    const last = this.last;
    const from = last !== null && last.order === order && wanted.startsWith(last.query) ? last.result : order;
    this.prepare(Infinity);
    const folded = this.folded;
    const found = new Uint32Array(from.length);
    let count = 0;
    for (let index = 0; index < from.length; index++) {
      const position = from[index]!;
      if (folded[position]!.includes(wanted)) found[count++] = position;
    }
    const result = found.slice(0, count);
    this.last = { order, query: wanted, result };
    return result;
  }
}
