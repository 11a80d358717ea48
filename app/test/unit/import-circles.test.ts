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

/** The music plugin's floors, lowest first: a folder may import its own floor's other folders (with
 *  no circle between them) and the floors below, never a floor above. The host handle and the live
 *  settings sit on the views' floor, so the sound tools get them handed down; the plugin's other top
 *  files sit above every folder. */
const MUSIC = "plugins/carnatic/";
const musicFloors = new Map([
  ["data", 0],
  ["notation", 1],
  ["sound", 2],
  ["exports", 2],
  ["analysis", 2],
  ["views", 3],
  ["host", 3],
  ["settings", 3],
]);

/** A module of the plugin as its folder or top file ("music:sound"); any other module as itself. */
const musicPart = (module: string): string => (module.startsWith(MUSIC) ? `music:${module.slice(MUSIC.length).split("/")[0]}` : module);

const floorOf = (part: string): number | undefined => musicFloors.get(part.replace(/^music:/, ""));

/** The imports from a folder of the plugin up to a higher floor, as "from → to". */
function upward(edges: Map<string, Set<string>>): string[] {
  return [...edges].flatMap(([from, targets]) => {
    const floor = floorOf(from);
    if (!from.startsWith("music:") || floor === undefined) return [];
    return [...targets].filter((to) => to.startsWith("music:") && (floorOf(to) ?? Infinity) > floor).map((to) => `${from} → ${to}`);
  });
}

describe("the music plugin's imports", () => {
  const parts = graph(musicPart);

  it("never run from a folder up to a higher floor", () => {
    expect(upward(parts)).toEqual([]);
  });

  it("form no circle between its folders", () => {
    const inside = (part: string) => part.startsWith("music:");
    const folders = new Map([...parts].filter(([from]) => inside(from)).map(([from, to]) => [from, new Set([...to].filter(inside))]));
    expect(circles(folders)).toEqual([]);
  });

  it("are read by floor, the top files above every folder", () => {
    expect(parts.get("music:views")).toContain("music:sound");
    const reached = new Map([
      ["music:sound", new Set(["music:views", "music:notation", "ui"])],
      ["music:data", new Set(["music:host", "music:index"])],
      ["music:index", new Set(["music:views"])],
    ]);
    expect(upward(reached)).toEqual(["music:sound → music:views", "music:data → music:host", "music:data → music:index"]);
  });
});
