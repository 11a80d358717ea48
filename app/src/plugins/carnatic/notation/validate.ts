// Advisory messages for a score: swaras unknown or outside the raga, cycles of the wrong length.
import { hindustaniRagaByKey, normKey, ragaByKey, ragaSwaraSet, taalByKey, talaByKey } from "../data/lookup";
import { hindustaniSemitones, validSwaraNames } from "../data/swaras";
import { isHindustani, metaValue, type Cell, type RowItem, type Score, type ScoreCheck, type SolluCell } from "./score";

/** The message for one Carnatic swara name, or null when it is fine in the raga (or with no raga). */
export function checkSwara(name: string, set: ReadonlySet<string> | null, ragaName: string): string | null {
  if (!validSwaraNames.has(name)) return `Unknown swara "${name}"`;
  if (!set || set.has(name) || name === "S" || name === "P") return null;
  const letter = name.charAt(0);
  const sameLetter = [...set].filter((s) => s.charAt(0) === letter);
  // A bare letter stands for whichever variant the raga uses.
  if (name.length === 1 && sameLetter.length > 0) return null;
  const uses = sameLetter.length > 0 ? ` (uses ${sameLetter.join("/")})` : "";
  return `${name} not in ${ragaName}${uses}`;
}

class Check implements ScoreCheck {
  bad = new Map<Cell, string>();
  summary: string[] = [];
  add(message: string, cell?: Cell): void {
    if (cell) this.bad.set(cell, message);
    if (!this.summary.includes(message)) this.summary.push(message);
  }
}

const rowsOf = (score: Score): RowItem[] => score.items.filter((i): i is RowItem => i.kind === "row");

const pitchCells = (row: RowItem) => row.cols.filter((c) => c.kind === "note" && !c.dur) as (Cell & { text: string })[];

/** Cycle lengths of the rows without any speed, checked at each double bar; the tail is not checked. */
function checkCycles(score: Score, expected: number, message: (count: number) => string, check: Check): void {
  for (const row of rowsOf(score)) {
    if (row.cols.some((c) => c.kind === "note" && c.speed !== undefined)) continue;
    let count = 0;
    for (const cell of row.cols) {
      if (cell.kind === "note") count += cell.text === ";" ? 2 : 1;
      else if (cell.kind === "dbar") {
        if (count !== 0 && count !== expected) check.add(message(count));
        count = 0;
      }
    }
  }
}

function checkKonnakkol(score: Score, aksharas: number, tala: string, check: Check): void {
  const headerGati = Number.parseInt(score.meta.gati ?? "", 10);
  for (const item of score.items) {
    if (item.kind !== "konnakkol") continue;
    const g = item.gati ?? headerGati;
    if (!Number.isFinite(g)) continue;
    const expected = aksharas * g;
    let count = 0;
    const close = () => {
      if (count !== 0 && count !== expected) {
        check.add(`Konnakkol avartana has ${count} pulses (${tala} × gati ${g} expects ${expected})`);
      }
      count = 0;
    };
    for (const cell of item.sollus as SolluCell[]) {
      if (cell.kind === "sollu") count += cell.hold ?? 1;
      else if (cell.kind === "dbar") close();
    }
  }
}

function validateCarnatic(score: Score, check: Check): void {
  const { meta } = score;
  const raga = ragaByKey.get(normKey(meta.raga ?? ""));
  const set = raga ? ragaSwaraSet(raga) : null;
  for (const row of rowsOf(score)) {
    for (const cell of pitchCells(row)) {
      const message = checkSwara(cell.text, set, meta.raga ?? "");
      if (message) check.add(message, cell);
    }
  }
  const tala = talaByKey.get(normKey(meta.tala ?? ""));
  if (!tala?.aksharas) return;
  const talaText = meta.tala ?? "";
  if (metaValue(meta, "gati") === null && metaValue(meta, "kalai") === null) {
    checkCycles(score, tala.aksharas, (n) => `Avartana has ${n} aksharas (${talaText} expects ${tala.aksharas})`, check);
  }
  checkKonnakkol(score, tala.aksharas, talaText, check);
}

function validateHindustani(score: Score, check: Check): void {
  const { meta } = score;
  const raga = hindustaniRagaByKey.get(normKey(meta.raga ?? ""));
  const set = raga ? new Set([...raga.aroha, ...raga.avaroha].map((s) => s.replace(/[+-]/g, ""))) : null;
  for (const row of rowsOf(score)) {
    for (const cell of pitchCells(row)) {
      if (!Object.hasOwn(hindustaniSemitones, cell.text)) {
        check.add(`Unknown swara "${cell.text}" (Hindustani: S r R g G m M P d D n N)`, cell);
      } else if (set && !set.has(cell.text)) {
        check.add(`${cell.text} not in ${meta.raga ?? ""}'s written rows (advisory)`, cell);
      }
    }
  }
  const taal = taalByKey.get(normKey(meta.tala ?? ""));
  if (!taal?.matras) return;
  const taalText = meta.tala ?? "";
  checkCycles(score, taal.matras, (n) => `Avartan has ${n} matras (${taalText} expects ${taal.matras})`, check);
}

/** The advisories of a score: per-cell swara messages, then cycle lengths, then konnakkol cycles. */
export function validateScore(score: Score): ScoreCheck {
  const check = new Check();
  if (isHindustani(score.meta)) validateHindustani(score, check);
  else validateCarnatic(score, check);
  return { bad: check.bad, summary: check.summary };
}
