import type { VaultMeta } from "./types";

// The documents the user ticked, by id, with how many of the shown rows are among them
// (for the "select all shown" box). Ticking one row keeps that count by itself, so a
// tick costs the same on any list; only a new set of shown rows is counted again.
export class Selection {
  private readonly ids = new Set<string>();
  private shownSelected = 0;

  has(id: string): boolean {
    return this.ids.has(id);
  }

  get size(): number {
    return this.ids.size;
  }

  // How many of the shown rows are ticked.
  get inShown(): number {
    return this.shownSelected;
  }

  // Ticks or unticks one shown row.
  toggle(id: string): void {
    if (this.ids.delete(id)) {
      this.shownSelected--;
    } else {
      this.ids.add(id);
      this.shownSelected++;
    }
  }

  // Counts the ticked rows among those now shown.
  recount(documents: readonly VaultMeta[], shown: Uint32Array): void {
    let count = 0;
    if (this.ids.size > 0) {
      for (let index = 0; index < shown.length; index++) if (this.ids.has(documents[shown[index]!]!.id)) count++;
    }
    this.shownSelected = count;
  }

  // Ticks (or unticks) every shown row; rows not shown keep their state.
  setShown(documents: readonly VaultMeta[], shown: Uint32Array, ticked: boolean): void {
    for (let index = 0; index < shown.length; index++) {
      const id = documents[shown[index]!]!.id;
      if (ticked) this.ids.add(id);
      else this.ids.delete(id);
    }
    this.shownSelected = ticked ? shown.length : 0;
  }

  // Forgets the ids that `documents` no longer holds.
  keepOnly(documents: readonly VaultMeta[]): void {
    if (this.ids.size === 0) return;
    const present = new Set(documents.map((document) => document.id));
    for (const id of this.ids) if (!present.has(id)) this.ids.delete(id);
  }

  // The ticked documents in the order `order` gives.
  picked(documents: readonly VaultMeta[], order: Uint32Array): VaultMeta[] {
    const picked: VaultMeta[] = [];
    if (this.ids.size === 0) return picked;
    for (let index = 0; index < order.length; index++) {
      const document = documents[order[index]!]!;
      if (this.ids.has(document.id)) picked.push(document);
    }
    return picked;
  }
}
