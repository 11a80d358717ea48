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
import { validateScore } from "../notation/validate";
import { westernContext, westernMode, westernNoteName, type WesternContext } from "../notation/western";
import { blockBar, konnakkolButton, standIn, type KonnakkolTarget } from "./controls";

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const DEFAULT_KONNAKKOL_GATI = 4;

// ---- header ----

function provenanceBadge(meta: ScoreMeta): HTMLElement | null {
  const kind = provenanceKind(meta);
  const entry = Object.hasOwn(provenanceTable, kind) ? provenanceTable[kind]! : null;
  if (!entry) return null;
  const badge = el("span", "cn-prov", `${entry.draft ? "⚠ " : ""}${entry.label}`);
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
    const table = el("table", "cn-meta");
    for (const [key, value] of plan.rows) {
      if (!value) continue;
      const tr = el("tr", "");
      tr.append(el("td", "cn-meta-k", key), el("td", "", value));
      table.append(tr);
    }
    const wrap = el("div", "cn-metawrap");
    wrap.append(table);
    if (badge) {
      badge.style.marginLeft = "0";
      const head = el("div", "cn-head");
      head.append(badge);
      wrap.append(head);
    }
    return wrap;
  }
  const pieces = plan.line.filter((p): p is string => !!p);
  if (pieces.length === 0 && !badge) return null;
  const head = el("div", "cn-head", pieces.join("  ·  "));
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
    const line = el("div", "cn-kriya", groups.join("  |  "));
    line.title = "taal marks per matra — × sam · digits talis · 0 khali";
    return line;
  }
  if (!score.items.some((i) => i.kind === "konnakkol")) return null;
  const gestures = talaGestures(talaByKey.get(normKey(tala)));
  if (gestures.length === 0) return null;
  const line = el("div", "cn-kriya", gestures.join("  "));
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
  if (cell.dur) return el("span", speed ? `cn-dur ${speed}` : "cn-dur", cell.text);
  let classes = `cn-sw${octaveClasses(cell.octave ?? 0)}`;
  const message = check.bad.get(cell);
  if (message !== undefined) classes += " cn-bad";
  if (speed) classes += ` ${speed}`;
  if (cell.gamaka !== undefined) classes += " cn-gamaka";
  if (isDiff) classes += " cn-diff";
  if (cell.komal) classes += " cn-komal";
  if (cell.tivra) classes += " cn-tivra";
  const span = el("span", classes, cell.text);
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
  const element = el("div", row.hasLyric ? "cn-row" : "cn-row cn-row-flow");
  const swaras = el("div", "cn-line cn-swaras");
  const west = western ? el("div", "cn-line cn-western") : null;
  const lyrics = row.hasLyric ? el("div", "cn-line cn-lyrics") : null;
  const meanings = row.hasMeaning ? el("div", "cn-line cn-meaning") : null;
  const lines = [swaras, west, lyrics, meanings].filter((l): l is HTMLDivElement => l !== null);
  const keys = pitchKeys(row);
  if (row.remark !== undefined) swaras.append(el("span", "cn-remark", `(${row.remark})`));
  let pitches = 0;
  for (const cell of row.cols) {
    if (cell.kind !== "note") {
      for (const line of lines) line.appendChild(el("span", cell.kind === "dbar" ? "cn-bar cn-dbar" : "cn-bar"));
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
      west.appendChild(el("span", "cn-west", cell.dur ? "" : westernNoteName(cell, meta, western.raga, western.saOffset)));
    }
    lyrics?.appendChild(el("span", "cn-syl", cell.lyric === "_" ? "" : (cell.lyric ?? "")));
    meanings?.appendChild(el("span", "cn-mean", (cell.meaning ?? "").replaceAll("_", " ")));
  }
  element.append(...lines);
  return { element, keys };
}

export function renderKonnakkolRow(sollus: SolluCell[], meta: ScoreMeta, gati: number): HTMLElement {
  const row = el("div", "cn-konnakkol");
  row.append(konnakkolButton(row, sollus, meta, gati));
  for (const cell of sollus) {
    if (cell.kind !== "sollu") {
      row.append(el("span", cell.kind === "dbar" ? "cn-bar cn-dbar" : "cn-bar"));
      continue;
    }
    const span = el("span", cell.accent ? "cn-sollu cn-sollu-acc" : "cn-sollu", cell.rest ? "·" : cell.text);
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

/**
 * For a grid drawn again over the grid of the same block on the page: whether the part at `index`
 * of the grid on the page was drawn from `key`, so that it may stay as it is. A grid drawn with one
 * records what its rows were drawn from.
 */
export type KeptParts = (index: number, key: string) => boolean;

/** What each swara and konnakkol row of a grid was drawn from. */
const partKeys = new WeakMap<Element, string>();

/** The key a row's drawing was made from; undefined for other parts. */
export const drawnPartKey = (part: Element | undefined): string | undefined => (part ? partKeys.get(part) : undefined);

/** For a part of the page brought to look like `fresh`: it now shows what `fresh` was drawn from. */
export function takeDrawnKey(kept: Element, fresh: Element): void {
  const key = partKeys.get(fresh);
  if (key === undefined) partKeys.delete(kept);
  else partKeys.set(kept, key);
}

/** Everything a swara row's drawing depends on, as one string. */
function rowKey(row: RowItem, meta: ScoreMeta, check: ScoreCheck, previousKeys: readonly string[] | null, western: WesternContext | null): string {
  return JSON.stringify([row, row.cols.map((cell) => check.bad.get(cell) ?? null), previousKeys, western && meta]);
}

/** A konnakkol row drawn anew, or a stand-in for the one on the page when `kept` says it looks the same. */
function konnakkolPart(item: KonnakkolItem, meta: ScoreMeta, index: number, kept: KeptParts | undefined): HTMLElement {
  const gati = konnakkolGati(item, meta);
  const key = kept && JSON.stringify(["konnakkol", item.sollus]);
  // The row on the page then plays what the new text says.
  if (key && kept(index, key)) return standIn({ sollus: item.sollus, meta, gati } satisfies KonnakkolTarget);
  const row = renderKonnakkolRow(item.sollus, meta, gati);
  if (key) partKeys.set(row, key);
  return row;
}

function renderGrid(score: Score, check: ScoreCheck, western: WesternContext | null, kept?: KeptParts): HTMLElement {
  const grid = el("div", "cn-grid");
  let sangatiCount = 0;
  let previousKeys: string[] | null = null;
  let afterSangati = false;
  for (const item of score.items) {
    if (item.kind === "section") {
      sangatiCount = 0;
      previousKeys = null;
      afterSangati = false;
      grid.append(el("div", "cn-section", item.label));
    } else if (item.kind === "sangati") {
      sangatiCount += 1;
      afterSangati = true;
      grid.append(el("div", "cn-sangati", item.label || `Sangati ${sangatiCount}`));
    } else if (item.kind === "konnakkol") {
      grid.append(konnakkolPart(item, score.meta, grid.children.length, kept));
    } else if (item.kind === "row") {
      const previous = afterSangati ? previousKeys : null;
      const key = kept && rowKey(item, score.meta, check, previous, western);
      if (key && kept(grid.children.length, key)) {
        grid.append(standIn());
        previousKeys = pitchKeys(item);
      } else {
        const { element, keys } = renderSwaraRow(item, score.meta, check, previous, western);
        if (key) partKeys.set(element, key);
        grid.append(element);
        previousKeys = keys;
      }
      afterSangati = false;
    }
  }
  return grid;
}

function westernNote(meta: ScoreMeta): HTMLElement | null {
  const mode = westernMode(meta);
  if (mode === null) return null;
  const sruti = metaValue(meta, "sruti");
  const sa = mode === "relative" ? "Sa = C (relative)" : sruti ? `Sa = ${sruti}` : "Sa unknown → C";
  return el("div", "cn-west-note", `Western notes · ${mode} · ${sa} — derived from swaras; gamakas shown as base pitch, verify by ear.`);
}

function advisories(summary: readonly string[]): HTMLElement | null {
  if (summary.length === 0) return null;
  const box = el("div", "cn-warn");
  box.append(el("div", "cn-warn-head", `⚠ ${summary.length} advisory ${summary.length === 1 ? "note" : "notes"}`));
  const list = el("ul", "");
  for (const message of summary) list.append(el("li", "", message));
  box.append(list);
  return box;
}

const hasPlayableCell = (score: Score): boolean =>
  score.items.some((i) => i.kind === "row" && i.cols.some(isPitchCell));

/**
 * The element of one notation block, its button bar made by `bar`: drawn from scratch, or with
 * stand-ins for the rows that `kept` says stay as they are on the page.
 */
export function renderNotationBlock(score: Score, bar: typeof blockBar = blockBar, kept?: KeptParts): HTMLDivElement {
  const check = validateScore(score);
  const western = westernContext(score.meta);
  const block = el("div", "cn-block");
  const header = renderHeader(score.meta);
  if (header) block.append(header);
  const talaLine = renderTalaLine(score);
  if (talaLine) block.append(talaLine);
  if (hasPlayableCell(score)) block.append(bar(score, block));
  block.append(renderGrid(score, check, western, kept));
  const note = westernNote(score.meta);
  if (note) block.append(note);
  const warn = advisories(check.summary);
  if (warn) block.append(warn);
  return block;
}
