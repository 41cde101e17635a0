import { defineConfig } from "vitest/config";

// Unit tests of the page's pure logic; they run in Node without a browser.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  test: { include: ["src/**/*.test.ts"], environment: "node" },
});
