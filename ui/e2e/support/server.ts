import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { distFiles } from "./dist";

const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

// Serves the built page on the loopback address the way the shell does: unknown paths
// give index.html, and index.html carries the content policy that admits the script only
// by its SHA-256 digest, so an inline script or handler would be blocked in the test too.
export async function serveDist(dir: string): Promise<{ origin: string; close: () => Promise<void> }> {
  const files = await distFiles(dir);
  const script = await readFile(path.join(dir, files.script));
  const digest = createHash("sha256").update(script).digest("base64");
  const policy = [
    "default-src 'self'",
    "img-src 'self' asset: http://asset.localhost",
    "style-src 'self' 'unsafe-inline'",
    "connect-src 'self' http://127.0.0.1:*",
    `script-src 'self' 'sha256-${digest}'`,
  ].join("; ");
  const served = new Set([files.document, files.script, files.style]);

  const server = createServer(async (request, response) => {
    const wanted = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname).replace(/^\//, "");
    const file = served.has(wanted) ? wanted : files.document;
    const extension = path.extname(file);
    const headers: Record<string, string> = { "content-type": types[extension] ?? "application/octet-stream" };
    if (extension === ".html") headers["content-security-policy"] = policy;
    response.writeHead(200, headers);
    response.end(await readFile(path.join(dir, file)));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
