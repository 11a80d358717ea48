import { defineConfig } from "vitest/config";

// Pure modules run in Node; a test file that needs the DOM opts in with
// `// @vitest-environment jsdom` at its top.
export default defineConfig({
  test: {
    include: ["test/unit/**/*.test.ts"],
    environment: "node",
    // A loaded two-core machine runs the editor's heavier cases several times slower than a
    // developer's; the bound only matters when a test is failing anyway.
    testTimeout: 30_000,
    // The same for a file's set-up, which loads the editor's or the whole page's modules.
    hookTimeout: 30_000,
  },
});
