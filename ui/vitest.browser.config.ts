import { defineConfig } from "vitest/config";

// Browser tests: the built page in ui/dist, served on the loopback address and loaded
// into Debian's Chromium through playwright-core, with the host calls answered by a mock.
export default defineConfig({
  test: {
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    testTimeout: 30000,
    hookTimeout: 30000,
    fileParallelism: false,
  },
});
