// A Score written back as the text of a fenced notation block: what the transform and sahitya
// tools insert. Speed groups and meaning lines are not written.
import { fencedBlock } from "./fence";
import type { Cell, Score, ScoreItem, SolluCell } from "./score";

const FIRST_KEYS = ["raga", "tala", "sruti", "tempo", "kriti", "composer", "deity"] as const;

function headerLines(meta: Score["meta"]): string[] {
  const lines: string[] = [];
  for (const key of FIRST_KEYS) if (meta[key]) lines.push(`${key}: ${meta[key]}`);
  const first = new Set<string>(FIRST_KEYS);
  // The system is part of every parsed block; it leads the remaining keys.
  const rest = Object.keys(meta).filter((k) => !first.has(k));
  rest.sort((a, b) => Number(b === "system") - Number(a === "system"));
  for (const key of rest) lines.push(`${key}: ${meta[key] ?? ""}`);
  return lines;
}

function cellText(cell: Cell): string {
  if (cell.kind !== "note") return cell.kind === "dbar" ? "||" : "|";
  if (cell.dur) return cell.text;
  const octave = cell.octave ?? 0;
  const mark = octave > 0 ? "+".repeat(octave) : "-".repeat(-octave);
  return `${cell.text}${mark}${cell.gamaka ?? ""}`;
}

const solluText = (sollu: SolluCell): string => (sollu.kind === "sollu" ? sollu.text : sollu.kind === "dbar" ? "||" : "|");

function itemLines(item: ScoreItem): string[] {
  if (item.kind === "konnakkol") {
    return [`Ko${item.gati !== undefined ? `(${item.gati})` : ""}: ${item.sollus.map(solluText).join(" ")}`];
  }
  if (item.kind !== "row") return [`${item.kind}: ${item.label}`];
  const lines = [item.remark === undefined ? `Sw: ${item.cols.map(cellText).join(" ")}` : `Sw: (${item.remark})`];
  if (item.hasLyric) {
    const lyrics = item.cols.flatMap((c) => (c.kind === "note" ? [c.lyric || "_"] : []));
    lines.push(`Sa: ${lyrics.join(" ")}`);
  }
  return lines;
}

export function serializeNotation(score: Score): string {
  const lines = [...headerLines(score.meta), ...score.items.flatMap(itemLines)];
  return fencedBlock("carnatic", lines);
}
