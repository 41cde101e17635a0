// How a document's name is shown: its bidirectional formatting characters made visible,
// and a picked path reduced to the name it will have in the vault.

// The marks (U+061C, U+200E, U+200F), embeddings and overrides (U+202A–U+202E) and
// isolates (U+2066–U+2069). Left in a name, they can make "rapor\u202Efdp.exe" show as
// "raporexe.pdf".
const bidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// `name` with each bidirectional formatting character replaced by a visible marker of
// its code point, "⟨U+202E⟩"; any other name comes back unchanged. The page shows and
// speaks names in this form (rows, tooltips, buttons' names, questions and notices).
export function visibleName(name: string): string {
  return name.replace(bidiControls, (control) => `⟨U+${control.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}⟩`);
}

// The last part of a path, on either kind of separator; a path that ends in a
// separator keeps the part before it.
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.at(-1) ?? path;
}

const counts = new Intl.NumberFormat("tr-TR");

// A count as Turkish writes it: "1.204".
export function countText(count: number): string {
  return counts.format(count);
}
