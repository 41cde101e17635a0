import { defineConfig } from "vitest/config";

// The page benchmark (bench/), run by hand with `npm run bench:page` against the built
// page in ui/dist; no part of `npm test` or the browser tests. It prints its table as it
// goes, so the console is not captured.
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    testTimeout: 60 * 60 * 1000,
    hookTimeout: 60_000,
    disableConsoleIntercept: true,
  },
});
