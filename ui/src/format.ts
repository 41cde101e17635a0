const kib = 1024;
const mib = 1024 * 1024;

// `value / unit` rounded to the nearest tenth, a half rounded up, written with "." and
// one decimal kept. Integer arithmetic, so no binary fraction can tip a half either way.
function tenths(value: number, unit: number): string {
  const count = Math.floor((value * 20 + unit) / (2 * unit));
  return `${Math.floor(count / 10)}.${count % 10}`;
}

// A size in bytes as the page shows it, in the binary units the command-line tool uses
// too: bytes below 1 KiB, KiB below 1 MiB, else MiB.
export function formatSize(bytes: number): string {
  if (bytes < kib) return `${bytes} B`;
  if (bytes < mib) return `${tenths(bytes, kib)} KiB`;
  return `${tenths(bytes, mib)} MiB`;
}

// The detail line under a document's name: size, then the start of its SHA-256.
export function detailLine(size: number, sha256: string): string {
  return `${formatSize(size)} • ${sha256.slice(0, 12)}…`;
}
