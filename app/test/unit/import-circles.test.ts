// The page's folders are layers: an import may run from a folder to one below it, never back up, so
// no chain of imports leads from a folder back to itself. Each plugin under plugins/ counts as a
// folder of its own. Files are read as text: static imports,
// re-exports and dynamic imports with a literal path all count, type-only ones too, since they tie
// the two folders' designs together just the same.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = resolve(dirname(fileURLToPath(import.meta.url)), "../../src");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.ts$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });
}

const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.{1,2}\/[^"']*)["']/gm;

/** Relative imports of one file, as paths under src without their ending. */
function importsOf(file: string): string[] {
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(IMPORT)].map((m) => relative(src, resolve(dirname(file), m[1]!)).replace(/\.(ts|js)$/, ""));
}

/** The folder a module belongs to: its first folder, or plugins/NAME for a plugin's files. */
function folderOf(module: string): string {
  const parts = module.split("/");
  if (parts.length === 1) return "(top)";
  return parts[0] === "plugins" ? parts.slice(0, 2).join("/") : parts[0]!;
}

/** Every set of nodes that reach each other (Tarjan), larger than one. */
function circles(edges: Map<string, Set<string>>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (node: string): void => {
    index.set(node, counter);
    low.set(node, counter++);
    stack.push(node);
    onStack.add(node);
    for (const next of edges.get(node) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1) found.push(group.sort());
  };
  for (const node of edges.keys()) if (!index.has(node)) visit(node);
  return found;
}

function graph(key: (module: string) => string): Map<string, Set<string>> {
  const edges = new Map<string, Set<string>>();
  for (const file of sourceFiles(src)) {
    const from = key(relative(src, file).replace(/\.ts$/, ""));
    const targets = edges.get(from) ?? new Set<string>();
    edges.set(from, targets);
    for (const module of importsOf(file)) {
      const to = key(module);
      if (to !== from) targets.add(to);
    }
  }
  return edges;
}

describe("the page's imports", () => {
  it("form no circle between folders", () => {
    expect(circles(graph(folderOf))).toEqual([]);
  });

  it("form no circle between files", () => {
    expect(circles(graph((module) => module))).toEqual([]);
  });

  it("are read from static and dynamic imports alike", () => {
    const files = graph((module) => module);
    expect(files.get("main")).toContain("documents/state");
    expect(files.get("preview/render")).toContain("preview/typeset");
  });
});
