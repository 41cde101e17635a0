import { defineConfig } from "vite";

// One HTML document, one script and one style sheet under /assets/, named by content.
// The content policy admits the script only by its digest, so nothing may be inlined:
// no module-preload polyfill and no assets turned into data addresses.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    emptyOutDir: true,
  },
});
