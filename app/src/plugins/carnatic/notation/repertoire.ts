// The repertoire's reading of notes: the header values of a note's first Carnatic block, the balance
// of a concert set-list, and the set-list note's name and text.
import { normKey, ragaByKey } from "../data/lookup";
import { firstCarnaticBlock } from "./fence";

export { firstCarnaticBlock } from "./fence";

export interface RepertoireEntry {
  path: string;
  rel: string;
  title: string;
  raga: string;
  tala: string;
  composer: string;
  deity: string;
  kriti: string;
}

export const repertoireKeys = ["raga", "tala", "composer", "deity", "kriti"] as const;
export type RepertoireKey = (typeof repertoireKeys)[number];

/** The trimmed value of the first line that starts with `key:` (any letter case); empty when none. */
export function blockHeaderValue(block: string, key: string): string {
  for (const line of block.split(/\r?\n/)) {
    if (line.slice(0, key.length + 1).toLowerCase() === `${key}:`) return line.slice(key.length + 1).trim();
  }
  return "";
}

/** The note's entry, or null when it holds no Carnatic block. */
export function repertoireEntry(note: { path: string; rel: string; title?: string; name: string }, text: string): RepertoireEntry | null {
  const block = firstCarnaticBlock(text);
  if (block === null) return null;
  const values = Object.fromEntries(repertoireKeys.map((k) => [k, blockHeaderValue(block, k)])) as Record<RepertoireKey, string>;
  return { path: note.path, rel: note.rel, title: note.title || note.name, ...values };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** Counts of each distinct value, highest first, equal counts in first-seen order. */
function tally(values: readonly string[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  return [...counts].sort((x, y) => y[1] - x[1]);
}

/** Adjacent positions whose value is non-empty and the same (by normKey) as the one before. */
function adjacentRepeats(values: readonly string[]): number {
  return values.filter((v, i) => i > 0 && v !== "" && normKey(v) === normKey(values[i - 1]!)).length;
}

/** The report on a concert set-list: length, raga and tala variety, melakarta spread, pacing. */
export function setListBalance(entries: readonly RepertoireEntry[]): string[] {
  const t = entries.length;
  if (t === 0) return [];
  const lines = [`${plural(t, "piece")} · ~${t * 8} min (rough, ~8 min each)`];
  const ragas = entries.map((e) => e.raga).filter((r) => r !== "");
  const unique = new Set(ragas.map(normKey)).size;
  lines.push(`Ragas: ${unique} unique of ${ragas.length}${unique < ragas.length ? " — repeats present" : ""}`);
  const talas = entries.map((e) => e.tala.trim()).filter((x) => x !== "");
  if (talas.length) lines.push(`Talas: ${tally(talas).map(([name, n]) => `${name}×${n}`).join(", ")}`);
  const touched = new Set<number>();
  let melas = 0;
  let janyas = 0;
  for (const name of ragas) {
    const raga = ragaByKey.get(normKey(name));
    if (raga?.mela) {
      melas++;
      touched.add(raga.mela);
    } else if (raga?.parentMela) {
      janyas++;
      touched.add(raga.parentMela);
    }
  }
  if (melas || janyas) lines.push(`Mela spread: ${touched.size} melakarta touched · ${melas} melakarta / ${janyas} janya`);
  const sameRaga = adjacentRepeats(entries.map((e) => e.raga));
  const sameTala = adjacentRepeats(entries.map((e) => e.tala));
  const parts = [sameRaga ? `${sameRaga} consecutive same-raga` : "", sameTala ? `${sameTala} consecutive same-tala` : ""].filter(Boolean);
  lines.push(parts.length ? `⚠ Pacing: ${parts.join(" · ")}` : "✓ Pacing: no adjacent repeats");
  return lines;
}

/** "Set-list", else "Set-list 2", 3, … : the first name no note of the folder uses (any letter case). */
export function setListName(rels: readonly string[], from = 1): string {
  const taken = new Set(rels.map((r) => r.toLowerCase()));
  for (let n = from; ; n++) {
    const name = n === 1 ? "Set-list" : `Set-list ${n}`;
    if (!taken.has(`${name}.md`.toLowerCase())) return name;
  }
}

// Inside a link's text the preview reads these as markup; a backslash makes each one plain.
const LINK_TEXT_MARKUP = /[\\`*_~$<[]/g;

/**
 * A title as a link's text that the preview shows as written. The first "]" ends a link's text
 * whatever stands before it, so a "]" in the title is shown as the look-alike "⁆", a bracket with a quill.
 */
export function linkText(title: string): string {
  return title.replace(LINK_TEXT_MARKUP, "\\$&").replaceAll("]", "⁆");
}

/** A note's path in the folder as a link destination: each part percent-encoded, so that no ")"
 *  or blank ends it early; the "/" between folders kept. */
export function linkDestination(rel: string): string {
  const encode = (part: string) => encodeURIComponent(part).replace(/[!'()*~]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return rel.split("/").map(encode).join("/");
}

/** The set-list note: its pieces as links, with the balance report from two pieces on. */
export function setListText(name: string, entries: readonly RepertoireEntry[]): string {
  const lines = [`# ${name}`, "", "> Concert set-list.", ""];
  entries.forEach((e, i) => {
    lines.push(`${i + 1}. [${linkText(e.title)}](${linkDestination(e.rel)})${e.raga ? ` — ${e.raga}` : ""}${e.tala ? ` · ${e.tala}` : ""}`);
  });
  if (entries.length >= 2) lines.push("", "## Balance", "", ...setListBalance(entries).map((l) => `- ${l}`));
  return `${lines.join("\n")}\n`;
}

/** The entries matching the filter, grouped by the facet's value; groups sorted, "(unspecified)" last. */
export function groupEntries(entries: readonly RepertoireEntry[], facet: RepertoireKey, filter: string): [string, number[]][] {
  const groups = new Map<string, number[]>();
  entries.forEach((e, i) => {
    const text = [e.title, e.raga, e.tala, e.composer, e.deity, e.kriti].join(" ").toLowerCase();
    if (!text.includes(filter)) return;
    const value = e[facet] || "(unspecified)";
    groups.set(value, [...(groups.get(value) ?? []), i]);
  });
  const rank = (name: string) => (name === "(unspecified)" ? 1 : 0);
  return [...groups].sort(([a], [b]) => rank(a) - rank(b) || a.localeCompare(b));
}
