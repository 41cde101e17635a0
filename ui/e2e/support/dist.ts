import { readdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The page folder the program embeds, as CTest passes it; else ui/dist.
export const distDir = process.env.DERVALON_PAGES_DIR ?? path.join(uiDir, "dist");

// The three files of the built page, relative to the dist folder; any other file fails.
export async function distFiles(dir: string): Promise<{ document: string; script: string; style: string }> {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  const files = entries
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(dir, path.join(entry.parentPath, entry.name)))
    .sort();
  const scripts = files.filter((file) => /^assets\/index-[\w-]+\.js$/.test(file));
  const styles = files.filter((file) => /^assets\/index-[\w-]+\.css$/.test(file));
  if (files.length !== 3 || !files.includes("index.html") || scripts.length !== 1 || styles.length !== 1) {
    throw new Error(`expected index.html, one assets/index-*.js and one assets/index-*.css in ${dir}; found ${files.join(", ")} (run npm run build)`);
  }
  return { document: "index.html", script: scripts[0]!, style: styles[0]! };
}
