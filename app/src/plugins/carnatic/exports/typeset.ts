// A notation block typeset as a standalone picture for publication: a white SVG page with the
// title line, headings, swara rows with octave dots, speed lines, gamaka marks and lyrics,
// konnakkol rows and, with the Western view on, a treble staff under each swara row. The picture is
// built as text, so screen, SVG file and PNG agree and none depends on the page's theme.
import { normKey, ragaByKey } from "../data/lookup";
import { metaValue, provenanceKind, provenanceTable, type NoteCell, type RowItem, type Score, type SolluCell } from "../notation/score";
import { swaraSemitone } from "../notation/sequence";
import { westernMode, westernSaOffset } from "../notation/western";
import { escapeXml, pitchClass } from "./names";

const INK = "#111";
const GREY = "#666";
const AMBER = "#b45309";
const LINE = "#999";
const LEFT = 28;
const CELL = 32;
const BAR = 12;
const STEP = 3.5;

/** The letter C D E F G A B a pitch class is written on (black keys as sharps of the letter below). */
export const staffStepOfPitchClass = [0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6] as const;
export const sharpPitchClasses: ReadonlySet<number> = new Set([1, 3, 6, 8, 10]);

interface StaffNote {
  x: number;
  midi: number;
  pc: number;
  sharp: boolean;
}

// Characters an XML 1.0 document cannot hold at all: an SVG holding one is not well-formed and no
// viewer (nor the PNG rasteriser) loads it.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** Note text for the picture: forbidden characters dropped, markup characters escaped. */
export const svgText = (text: string): string => escapeXml(String(text).replace(XML_FORBIDDEN, ""));

type Attrs = Record<string, string | number>;

const attrs = (a: Attrs) =>
  Object.entries(a)
    .map(([k, v]) => ` ${k}="${v}"`)
    .join("");

class Picture {
  readonly parts: string[] = [];
  text(a: Attrs, content: string): void {
    this.parts.push(`<text${attrs(a)}>${svgText(content)}</text>`);
  }
  line(x1: number, y1: number, x2: number, y2: number, stroke: string, width = 1): void {
    this.parts.push(`<line${attrs({ x1, y1, x2, y2, stroke, "stroke-width": width })}/>`);
  }
  circle(cx: number, cy: number, r: number, fill: string): void {
    this.parts.push(`<circle${attrs({ cx, cy, r, fill })}/>`);
  }
  ellipse(cx: number, cy: number, rx: number, ry: number, fill: string): void {
    this.parts.push(`<ellipse${attrs({ cx, cy, rx, ry, fill })}/>`);
  }
}

function titleLine(score: Score): string | null {
  const meta = score.meta;
  const pieces: string[] = [];
  const kriti = metaValue(meta, "kriti");
  if (kriti) pieces.push(kriti);
  const raga = metaValue(meta, "raga");
  if (raga) pieces.push(`Raga ${raga}`);
  const tala = metaValue(meta, "tala");
  if (tala) pieces.push(`Tala ${tala}`);
  const tempo = metaValue(meta, "tempo")?.trim();
  if (tempo && /\d/.test(tempo)) pieces.push(`${tempo} bpm`);
  const composer = metaValue(meta, "composer");
  if (composer) pieces.push(composer);
  const kind = provenanceKind(meta);
  const entry = Object.hasOwn(provenanceTable, kind) ? provenanceTable[kind]! : null;
  if (entry) pieces.push(`${entry.draft ? "⚠ " : ""}${entry.label}`);
  return pieces.length > 0 ? pieces.join("  ·  ") : null;
}

interface StaffContext {
  saPc: number;
  raga: ReturnType<typeof ragaByKey.get> | null;
}

function konnakkolRow(pic: Picture, sollus: readonly SolluCell[], y: number): number {
  let x = LEFT;
  for (const sollu of sollus) {
    if (sollu.kind !== "sollu") {
      pic.line(x, y - 12, x, y + 2, LINE);
      x += BAR;
      continue;
    }
    const a: Attrs = { x: x + 16, y, "text-anchor": "middle", "font-size": 11, "font-style": "italic", fill: sollu.accent ? INK : GREY };
    pic.text(a, sollu.rest ? "-" : sollu.text);
    x += CELL;
  }
  return x;
}

function swaraCell(pic: Picture, cell: NoteCell, x: number, g: number, row: RowItem): void {
  pic.text({ x: x + 16, y: g, "text-anchor": "middle", "font-size": 14, "font-weight": 600, fill: INK }, cell.text);
  const octave = cell.octave ?? 0;
  if (octave >= 1) pic.circle(x + 16, g - 15, 1.6, AMBER);
  if (octave >= 2) pic.circle(x + 21, g - 15, 1.6, AMBER);
  if (octave <= -1) pic.circle(x + 16, g + 5, 1.6, AMBER);
  if (octave <= -2) pic.circle(x + 21, g + 5, 1.6, AMBER);
  const speed = cell.speed ?? 0;
  if (speed >= 1) pic.line(x + 4, g + 3, x + 28, g + 3, INK);
  if (speed >= 2) pic.line(x + 4, g + 5, x + 28, g + 5, INK);
  if (cell.gamaka !== undefined) pic.text({ x: x + 25, y: g - 11, "font-size": 9, fill: AMBER }, "∿");
  if (row.hasLyric && cell.lyric && cell.lyric !== "_") {
    pic.text({ x: x + 16, y: g + 15, "text-anchor": "middle", "font-size": 10.5, fill: GREY }, cell.lyric);
  }
}

function swaraRow(pic: Picture, row: RowItem, g: number, score: Score, staff: StaffContext | null, notes: StaffNote[]): number {
  let x = LEFT;
  for (const cell of row.cols) {
    if (cell.kind !== "note") {
      pic.line(x, g - 14, x, g + 4, LINE, cell.kind === "dbar" ? 2 : 1);
      x += BAR;
      continue;
    }
    if (cell.dur) {
      pic.text({ x: x + 16, y: g, "text-anchor": "middle", "font-size": 14, fill: GREY }, cell.text || ",");
      x += CELL;
      continue;
    }
    swaraCell(pic, cell, x, g, row);
    const s = staff ? swaraSemitone(cell.text, score.meta, staff.raga) : null;
    if (staff && s !== null) {
      const shifted = s + 12 * (cell.octave ?? 0) + staff.saPc;
      const pc = pitchClass(shifted);
      notes.push({ x: x + 16, midi: 60 + shifted, pc, sharp: sharpPitchClasses.has(pc) });
    }
    x += CELL;
  }
  return x;
}

/** A treble staff from x0, `length` long, with the row's notes; returns the y below it. */
function drawStaff(pic: Picture, y: number, length: number, notes: readonly StaffNote[]): number {
  const x0 = LEFT;
  const top = y + 4;
  const bottom = top + 28;
  for (let k = 0; k < 5; k++) pic.line(x0, top + 7 * k, x0 + length, top + 7 * k, LINE);
  pic.text({ x: x0 - 4, y: top + 32, "font-size": 38.5, fill: INK }, "𝄞");
  for (const note of notes) {
    const d = 7 * (Math.floor(note.midi / 12) - 1) + staffStepOfPitchClass[note.pc]!;
    const centre = bottom - (d - 30) * STEP;
    pic.ellipse(note.x, centre, 4.6, 3.4, INK);
    if (note.sharp) pic.text({ x: note.x - 13, y: centre + 4, "font-size": 12, fill: INK }, "♯");
    if (centre > bottom + 0.5) for (let l = bottom + 7; l <= centre + 0.1; l += 7) pic.line(note.x - 7, l, note.x + 7, l, LINE);
    if (centre < top - 0.5) for (let l = top - 7; l >= centre - 0.1; l -= 7) pic.line(note.x - 7, l, note.x + 7, l, LINE);
  }
  return top + 46;
}

export function buildScoreSvg(score: Score): string {
  const pic = new Picture();
  let y = 32;
  let w = 0;
  const title = titleLine(score);
  if (title) {
    pic.text({ x: LEFT, y, "font-size": 15, "font-weight": 700, fill: INK }, title);
    y += 28;
  }
  const staff: StaffContext | null =
    westernMode(score.meta) === null ? null : { saPc: westernSaOffset(score.meta), raga: ragaByKey.get(normKey(score.meta.raga ?? "")) ?? null };
  for (const item of score.items) {
    if (item.kind === "section") {
      pic.text({ x: LEFT, y: y + 2, "font-size": 12, "font-weight": 700, fill: AMBER, "letter-spacing": 0.5 }, item.label.toUpperCase());
      y += 22;
    } else if (item.kind === "sangati") {
      pic.text({ x: 38, y, "font-size": 11, fill: GREY }, item.label || "sangati");
      y += 18;
    } else if (item.kind === "konnakkol") {
      w = Math.max(w, konnakkolRow(pic, item.sollus, y));
      y += 34;
    } else if (item.kind === "row") {
      const notes: StaffNote[] = [];
      const g = y;
      const x = swaraRow(pic, item, g, score, staff, notes);
      w = Math.max(w, x);
      y = g + (item.hasLyric ? 41 : 34);
      if (staff) y = drawStaff(pic, y, Math.max(x, w) - LEFT, notes);
    }
  }
  const width = Math.max(w + 28, 340);
  const height = y + 28;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="ui-sans-serif,system-ui,sans-serif">` +
    `<rect width="${width}" height="${height}" fill="#ffffff"/>${pic.parts.join("")}</svg>`
  );
}

/** The canvas limit most engines share; a larger canvas comes out blank or not at all. */
const CANVAS_LIMIT = 16384;

/** Twice the picture's size, or less where that would pass the canvas limit. */
export function pngScale(width: number, height: number): number {
  return Math.min(2, CANVAS_LIMIT / Math.max(1, width), CANVAS_LIMIT / Math.max(1, height));
}

/** The SVG drawn into a PNG; null when the page cannot draw it. */
export function rasterizeSvg(svg: string): Promise<Uint8Array | null> {
  return new Promise((resolve) => {
    try {
      const image = new Image();
      image.onerror = () => resolve(null);
      image.onload = () => {
        try {
          const w = image.naturalWidth || image.width;
          const h = image.naturalHeight || image.height;
          const s = pngScale(w, h);
          const canvas = document.createElement("canvas");
          canvas.width = Math.max(1, Math.round(s * w));
          canvas.height = Math.max(1, Math.round(s * h));
          const ctx = canvas.getContext("2d");
          if (!ctx) return resolve(null);
          ctx.scale(s, s);
          ctx.drawImage(image, 0, 0);
          canvas.toBlob((blob) => {
            if (!blob) return resolve(null);
            blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), () => resolve(null));
          }, "image/png");
        } catch {
          resolve(null);
        }
      };
      image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
    } catch {
      resolve(null);
    }
  });
}
