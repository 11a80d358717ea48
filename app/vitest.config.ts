import { defineConfig } from "vitest/config";

// Pure modules run in Node; a test file that needs the DOM opts in with
// `// @vitest-environment jsdom` at its top.
export default defineConfig({
  test: {
    include: ["test/unit/**/*.test.ts"],
    environment: "node",
  },
});
