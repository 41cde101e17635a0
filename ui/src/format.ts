const kib = 1024;
const mib = 1024 * 1024;

// `value / unit` rounded to the nearest tenth, a half rounded up, written with "." and
// one decimal kept. Integer arithmetic, so no binary fraction can tip a half either way.
function tenths(value: number, unit: number): string {
  const count = Math.floor((value * 20 + unit) / (2 * unit));
  return `${Math.floor(count / 10)}.${count % 10}`;
}

// A size in bytes as the page shows it: bytes below 1 KiB, KB below 1 MiB, else MB.
export function formatSize(bytes: number): string {
  if (bytes < kib) return `${bytes} B`;
  if (bytes < mib) return `${tenths(bytes, kib)} KB`;
  return `${tenths(bytes, mib)} MB`;
}

// The detail line under a document's name: size, then the start of its SHA-256.
export function detailLine(size: number, sha256: string): string {
  return `${formatSize(size)} • ${sha256.slice(0, 12)}…`;
}
