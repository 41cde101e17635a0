import { defineConfig } from "vite";

// The version in the sidebar is the CMake project's, which the build passes in
// DERVALON_VERSION (ui/BuildPage.cmake), so the page and the programs never disagree.
const version = process.env.DERVALON_VERSION ?? "";
if (!/^\d+\.\d+\.\d+$/.test(version)) {
  throw new Error(`DERVALON_VERSION must hold the project version (x.y.z), got "${version}": build the page through CMake`);
}

// One HTML document, one script and one style sheet under /assets/, named by content.
// The content policy admits the script only by its digest, so nothing may be inlined:
// no module-preload polyfill and no assets turned into data addresses.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: { __DERVALON_VERSION__: JSON.stringify(version) },
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    emptyOutDir: true,
  },
});
