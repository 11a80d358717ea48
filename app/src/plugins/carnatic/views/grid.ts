// A notation block drawn as a swara/tala grid: header, tala line, button bar, rows with their
// lyric, meaning and Western lines, and the advisories. Text from the note is only ever set as text.
import { hindustaniRagaByKey, normKey, ragaByKey, taalByKey, talaByKey } from "../data/lookup";
import { talaAngaSummary, talaCountText, talaGestures } from "../data/talas";
import {
  isHindustani,
  metaValue,
  provenanceKind,
  provenanceNote,
  provenanceTable,
  srutiHz,
  type Cell,
  type KonnakkolItem,
  type NoteCell,
  type RowItem,
  type Score,
  type ScoreCheck,
  type ScoreMeta,
  type SolluCell,
} from "../notation/score";
import { scoreCheck } from "../notation/model";
import { westernContext, westernMode, westernNoteName, type WesternContext } from "../notation/western";
import { blockBar, konnakkolButton } from "./controls";
import { elt } from "../../../ui/dom";

const DEFAULT_KONNAKKOL_GATI = 4;

// ---- header ----

function provenanceBadge(meta: ScoreMeta): HTMLElement | null {
  const kind = provenanceKind(meta);
  const entry = Object.hasOwn(provenanceTable, kind) ? provenanceTable[kind]! : null;
  if (!entry) return null;
  const badge = elt("span", "cn-prov", `${entry.draft ? "⚠ " : ""}${entry.label}`);
  const note = provenanceNote(meta);
  if (note) badge.title = note;
  Object.assign(badge.style, {
    fontSize: "10px",
    fontWeight: "700",
    padding: "1px 8px",
    borderRadius: "999px",
    marginLeft: "8px",
    background: `color-mix(in srgb, ${entry.color} 16%, transparent)`,
    color: entry.color,
  });
  return badge;
}

const tempoText = (meta: ScoreMeta): string | null => {
  const tempo = metaValue(meta, "tempo")?.trim();
  return tempo && /\d/.test(tempo) ? `${tempo} bpm` : null;
};

const hzSuffix = (meta: ScoreMeta): string => {
  const hz = srutiHz(meta);
  return hz === null ? "" : ` (${Math.round(hz)} Hz)`;
};

type Rows = [key: string, value: string | null][];

interface HeaderPlan {
  table: boolean;
  rows: Rows;
  line: (string | null)[];
}

function carnaticHeader(meta: ScoreMeta): HeaderPlan {
  const v = (key: string) => metaValue(meta, key);
  const raga = v("raga");
  const ragaRow = raga ? ragaByKey.get(normKey(raga)) : undefined;
  const tala = v("tala");
  const talaRow = tala ? talaByKey.get(normKey(tala)) : undefined;
  const sruti = v("sruti");
  const ragaMela = ragaRow?.type === "melakarta" ? ` · mela ${ragaRow.mela}` : "";
  const table = ["type", "kriti", "title", "composer", "deity", "language"].some((k) => v(k) !== null);
  return {
    table,
    rows: [
      ["Kriti", v("kriti") ?? v("title")],
      ["Type", v("type")],
      ["Composer", v("composer")],
      ["Raga", raga && raga + (ragaMela || (ragaRow?.type === "janya" ? ` · janya of mela ${ragaRow.parentMela}` : ""))],
      ["Tala", tala],
      ["Tala name", talaRow?.system ? `${talaRow.system} tala` : null],
      ["Tala angas", talaAngaSummary(talaRow) || null],
      ["Tala count", talaCountText(talaRow) || null],
      ["Language", v("language")],
      ["God", v("deity")],
      ["Tempo", tempoText(meta)],
      ["Sruti", sruti && `Sa ${sruti}${hzSuffix(meta)}`],
    ],
    line: [
      raga && raga + (ragaMela || (ragaRow?.type === "janya" ? " · janya" : "")),
      tala && `Tala ${tala}${talaRow ? ` (${talaRow.aksharas})` : ""}`,
      tempoText(meta),
      sruti && `Sa ${sruti}${hzSuffix(meta)}`,
    ],
  };
}

function hindustaniHeader(meta: ScoreMeta): HeaderPlan {
  const v = (key: string) => metaValue(meta, key);
  const raga = v("raga");
  const ragaRow = raga ? hindustaniRagaByKey.get(normKey(raga)) : undefined;
  const taal = v("tala");
  const taalRow = taal ? taalByKey.get(normKey(taal)) : undefined;
  const sruti = v("sruti");
  const described = ["type", "kriti", "title", "composer", "deity", "language", "mukhda"].some((k) => v(k) !== null);
  return {
    table: described || (ragaRow !== undefined && taalRow !== undefined),
    rows: [
      ["Bandish", v("kriti") ?? v("title")],
      ["Type", v("type")],
      ["Composer", v("composer")],
      ["Raga", raga && raga + (ragaRow?.thaat ? ` · ${ragaRow.thaat} thaat` : "")],
      ["Vadi · Samvadi", ragaRow?.vadi ? `${ragaRow.vadi} · ${ragaRow.samvadi || "—"}` : null],
      ["Samay", ragaRow?.samay || null],
      ["Taal", taal && taal + (taalRow ? ` — ${taalRow.matras} matras (${taalRow.vibhags.join("+")})` : "")],
      ["Theka", taalRow?.theka?.length ? taalRow.theka.join(" ") : null],
      ["Mukhda", v("mukhda")],
      ["Language", v("language")],
      ["God", v("deity")],
      ["Tempo", tempoText(meta)],
      ["Sruti (Sa)", sruti && `${sruti}${hzSuffix(meta)}`],
    ],
    line: [
      raga && raga + (ragaRow ? ` · ${ragaRow.thaat}` : ""),
      taal && `Taal ${taal}${taalRow ? ` (${taalRow.matras})` : ""}`,
      tempoText(meta),
    ],
  };
}

function renderHeader(meta: ScoreMeta): HTMLElement | null {
  const plan = isHindustani(meta) ? hindustaniHeader(meta) : carnaticHeader(meta);
  const badge = provenanceBadge(meta);
  if (plan.table) {
    const table = elt("table", "cn-meta");
    for (const [key, value] of plan.rows) {
      if (!value) continue;
      const tr = elt("tr", "");
      tr.append(elt("td", "cn-meta-k", key), elt("td", "", value));
      table.append(tr);
    }
    const wrap = elt("div", "cn-metawrap");
    wrap.append(table);
    if (badge) {
      badge.style.marginLeft = "0";
      const head = elt("div", "cn-head");
      head.append(badge);
      wrap.append(head);
    }
    return wrap;
  }
  const pieces = plan.line.filter((p): p is string => !!p);
  if (pieces.length === 0 && !badge) return null;
  const head = elt("div", "cn-head", pieces.join("  ·  "));
  if (badge) head.append(badge);
  return head;
}

// ---- tala line ----

function renderTalaLine(score: Score): HTMLElement | null {
  const tala = metaValue(score.meta, "tala");
  if (!tala) return null;
  if (isHindustani(score.meta)) {
    const taal = taalByKey.get(normKey(tala));
    if (!taal?.vibhags?.length) return null;
    const groups = taal.vibhags.map((size, i) => {
      const mark = taal.marks[i];
      const shown = mark === undefined ? "·" : mark.toLowerCase() === "x" ? "×" : mark;
      return [shown, ...Array<string>(Math.max(0, size - 1)).fill("·")].join(" ");
    });
    const line = elt("div", "cn-kriya", groups.join("  |  "));
    line.title = "taal marks per matra — × sam · digits talis · 0 khali";
    return line;
  }
  if (!score.items.some((i) => i.kind === "konnakkol")) return null;
  const gestures = talaGestures(talaByKey.get(normKey(tala)));
  if (gestures.length === 0) return null;
  const line = elt("div", "cn-kriya", gestures.join("  "));
  line.title = "kriya — the hand pattern per akshara: 👏 clap · 2 3 4 finger counts · ✋ wave";
  return line;
}

// ---- rows ----

const isPitchCell = (cell: Cell): cell is NoteCell => cell.kind === "note" && !cell.dur;

/** A swara cell's identity for sangati comparison: text, octave, gamaka. */
const cellKey = (cell: NoteCell): string => `${cell.text}${cell.octave ?? 0}${cell.gamaka ?? ""}`;

/** The identities of a row's swara cells, in order. */
const pitchKeys = (row: RowItem): string[] => row.cols.filter(isPitchCell).map(cellKey);

const speedClass = (cell: NoteCell): string | null =>
  cell.speed === undefined ? null : cell.speed >= 2 ? "cn-s2" : cell.speed === 1 ? "cn-s1" : null;

function octaveClasses(octave: number): string {
  if (octave >= 2) return " cn-tara cn-tara2";
  if (octave === 1) return " cn-tara";
  if (octave <= -2) return " cn-mandra cn-mandra2";
  if (octave === -1) return " cn-mandra";
  return "";
}

// A cell's classes are joined first and set once: a grid has thousands of cells.
export function renderSwaraCell(cell: NoteCell, check: ScoreCheck, isDiff: boolean): HTMLElement {
  const speed = speedClass(cell);
  if (cell.dur) return elt("span", speed ? `cn-dur ${speed}` : "cn-dur", cell.text);
  let classes = `cn-sw${octaveClasses(cell.octave ?? 0)}`;
  const message = check.bad.get(cell);
  if (message !== undefined) classes += " cn-bad";
  if (speed) classes += ` ${speed}`;
  if (cell.gamaka !== undefined) classes += " cn-gamaka";
  if (isDiff) classes += " cn-diff";
  if (cell.komal) classes += " cn-komal";
  if (cell.tivra) classes += " cn-tivra";
  const span = elt("span", classes, cell.text);
  if (message !== undefined) span.title = message;
  return span;
}

export function renderSwaraRow(
  row: RowItem,
  meta: ScoreMeta,
  check: ScoreCheck,
  previousKeys: readonly string[] | null,
  western: WesternContext | null,
): { element: HTMLElement; keys: string[] } {
  const element = elt("div", row.hasLyric ? "cn-row" : "cn-row cn-row-flow");
  const swaras = elt("div", "cn-line cn-swaras");
  const west = western ? elt("div", "cn-line cn-western") : null;
  const lyrics = row.hasLyric ? elt("div", "cn-line cn-lyrics") : null;
  const meanings = row.hasMeaning ? elt("div", "cn-line cn-meaning") : null;
  const lines = [swaras, west, lyrics, meanings].filter((l): l is HTMLDivElement => l !== null);
  const keys = pitchKeys(row);
  if (row.remark !== undefined) swaras.append(elt("span", "cn-remark", `(${row.remark})`));
  let pitches = 0;
  for (const cell of row.cols) {
    if (cell.kind !== "note") {
      for (const line of lines) line.appendChild(elt("span", cell.kind === "dbar" ? "cn-bar cn-dbar" : "cn-bar"));
      continue;
    }
    let isDiff = false;
    if (isPitchCell(cell)) {
      const before = previousKeys?.[pitches];
      isDiff = before !== undefined && before !== keys[pitches];
      pitches += 1;
    }
    swaras.appendChild(renderSwaraCell(cell, check, isDiff));
    if (west && western) {
      west.appendChild(elt("span", "cn-west", cell.dur ? "" : westernNoteName(cell, meta, western.raga, western.saOffset)));
    }
    lyrics?.appendChild(elt("span", "cn-syl", cell.lyric === "_" ? "" : (cell.lyric ?? "")));
    meanings?.appendChild(elt("span", "cn-mean", (cell.meaning ?? "").replaceAll("_", " ")));
  }
  element.append(...lines);
  return { element, keys };
}

export function renderKonnakkolRow(sollus: SolluCell[], meta: ScoreMeta, gati: number): HTMLElement {
  const row = elt("div", "cn-konnakkol");
  row.append(konnakkolButton(row, sollus, meta, gati));
  for (const cell of sollus) {
    if (cell.kind !== "sollu") {
      row.append(elt("span", cell.kind === "dbar" ? "cn-bar cn-dbar" : "cn-bar"));
      continue;
    }
    const span = elt("span", cell.accent ? "cn-sollu cn-sollu-acc" : "cn-sollu", cell.rest ? "·" : cell.text);
    if (cell.rest) span.style.opacity = "0.45";
    row.append(span);
  }
  return row;
}

function konnakkolGati(item: KonnakkolItem, meta: ScoreMeta): number {
  if (item.gati !== undefined) return item.gati;
  const g = Number.parseInt(meta.gati ?? "", 10);
  return Number.isFinite(g) ? g : DEFAULT_KONNAKKOL_GATI;
}

/** One part of a grid (a section or sangati label, a swara row, a konnakkol row) and what its
 *  drawing depends on, as one string: two parts with equal keys are drawn alike. */
export interface GridPart {
  readonly key: () => string;
  readonly draw: () => HTMLElement;
}

const keyOnce = (make: () => unknown[]): (() => string) => {
  let key: string | null = null;
  return () => (key ??= JSON.stringify(make()));
};

/** The parts of a block's grid in order. */
export function gridParts(score: Score, check: ScoreCheck, western: WesternContext | null): GridPart[] {
  const parts: GridPart[] = [];
  let sangatiCount = 0;
  let previousKeys: string[] | null = null;
  let afterSangati = false;
  for (const item of score.items) {
    if (item.kind === "section") {
      sangatiCount = 0;
      previousKeys = null;
      afterSangati = false;
      parts.push({ key: keyOnce(() => ["section", item.label]), draw: () => elt("div", "cn-section", item.label) });
    } else if (item.kind === "sangati") {
      sangatiCount += 1;
      afterSangati = true;
      const label = item.label || `Sangati ${sangatiCount}`;
      parts.push({ key: keyOnce(() => ["sangati", label]), draw: () => elt("div", "cn-sangati", label) });
    } else if (item.kind === "konnakkol") {
      const gati = konnakkolGati(item, score.meta);
      parts.push({ key: keyOnce(() => ["konnakkol", item.sollus, gati]), draw: () => renderKonnakkolRow(item.sollus, score.meta, gati) });
    } else if (item.kind === "row") {
      const previous = afterSangati ? previousKeys : null;
      parts.push({
        key: keyOnce(() => ["row", item, item.cols.map((cell) => check.bad.get(cell) ?? null), previous, western && score.meta]),
        draw: () => renderSwaraRow(item, score.meta, check, previous, western).element,
      });
      previousKeys = pitchKeys(item);
      afterSangati = false;
    }
  }
  return parts;
}

function renderGrid(parts: readonly GridPart[]): HTMLElement {
  const grid = elt("div", "cn-grid");
  for (const part of parts) grid.append(part.draw());
  return grid;
}

function westernNote(meta: ScoreMeta): HTMLElement | null {
  const mode = westernMode(meta);
  if (mode === null) return null;
  const sruti = metaValue(meta, "sruti");
  const sa = mode === "relative" ? "Sa = C (relative)" : sruti ? `Sa = ${sruti}` : "Sa unknown → C";
  return elt("div", "cn-west-note", `Western notes · ${mode} · ${sa} — derived from swaras; gamakas shown as base pitch, verify by ear.`);
}

export function advisories(summary: readonly string[]): HTMLElement | null {
  if (summary.length === 0) return null;
  const box = elt("div", "cn-warn");
  box.append(elt("div", "cn-warn-head", `⚠ ${summary.length} advisory ${summary.length === 1 ? "note" : "notes"}`));
  const list = elt("ul", "");
  for (const message of summary) list.append(elt("li", "", message));
  box.append(list);
  return box;
}

const hasPlayableCell = (score: Score): boolean =>
  score.items.some((i) => i.kind === "row" && i.cols.some(isPitchCell));

/**
 * What a block shows around its grid's rows and its advisories: its header, tala line, button
 * bar and Western note. Two scores with the same frame differ on the page in those two alone.
 */
export const blockFrame = (score: Score): string =>
  JSON.stringify([score.meta, hasPlayableCell(score), score.items.some((i) => i.kind === "konnakkol")]);

/** How many whole blocks were drawn (for the tests and the benchmarks). */
export const blockDrawStats = { blocks: 0 };

/** The element of one notation block, its button bar made by `bar`. */
export function renderNotationBlock(score: Score, bar: typeof blockBar = blockBar): HTMLDivElement {
  blockDrawStats.blocks += 1;
  const check = scoreCheck(score);
  const western = westernContext(score.meta);
  const block = elt("div", "cn-block");
  const header = renderHeader(score.meta);
  if (header) block.append(header);
  const talaLine = renderTalaLine(score);
  if (talaLine) block.append(talaLine);
  if (hasPlayableCell(score)) block.append(bar(score, block));
  block.append(renderGrid(gridParts(score, check, western)));
  const note = westernNote(score.meta);
  if (note) block.append(note);
  const warn = advisories(check.summary);
  if (warn) block.append(warn);
  return block;
}
