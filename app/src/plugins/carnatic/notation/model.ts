// One notation block read once: its score with the place of every cell in the text, its
// advisories, its timeline and its editor marks. Every reader of a block (the editor's marks and
// grids, the preview, playback and its highlight, the exports) takes the model of the block's text,
// so a keystroke reads a block once however many of them look at it.
import { blockFindings, type BadSwara } from "./marks";
import { parseBlock, type CellPlaces } from "./parse";
import type { Score, ScoreCheck, System } from "./score";
import { fixTimeline, scoreTimeline, type TimedEvent } from "./sequence";
import { validateScore } from "./validate";

export interface BlockModel {
  readonly text: string;
  readonly system: System;
  /** Read by every tool of the block and changed by none: tools that edit work on a copy. */
  readonly score: Score;
  /** Where each cell of the swara rows was written, as offsets into `text`. */
  readonly places: CellPlaces;
  readonly check: ScoreCheck;
  readonly timeline: readonly TimedEvent[];
  /** The editor's marks on the block's lines (none for a Hindustani block), offsets into `text`. */
  readonly marks: readonly BadSwara[];
}

/** How many times a block was parsed and validated (for the tests and the benchmarks). */
export const modelStats = { parses: 0, validations: 0 };

// Each part is read when first asked for: the editor's marks, asked for at every keystroke, need
// no parse, and the grid that needs one is drawn after the keystroke's frame.
class Model implements BlockModel {
  private parsed: { score: Score; places: CellPlaces } | null = null;
  private checked: ScoreCheck | null = null;
  private marked: readonly BadSwara[] | null = null;

  constructor(
    readonly text: string,
    readonly system: System,
  ) {}

  private get read(): { score: Score; places: CellPlaces } {
    if (!this.parsed) {
      modelStats.parses += 1;
      const places: CellPlaces = new Map();
      this.parsed = { score: parseBlock(this.text, this.system, places), places };
      ofScore.set(this.parsed.score, this);
      fixTimeline(this.parsed.score);
    }
    return this.parsed;
  }

  get score(): Score {
    return this.read.score;
  }

  get places(): CellPlaces {
    return this.read.places;
  }

  get check(): ScoreCheck {
    if (!this.checked) {
      modelStats.validations += 1;
      this.checked = validateScore(this.score);
    }
    return this.checked;
  }

  get timeline(): readonly TimedEvent[] {
    return scoreTimeline(this.score);
  }

  // The marks keep their own reading of a row's tokens: a raga line counts from where it stands,
  // and "(", ")" and a token ending in ":" are not swaras to them.
  get marks(): readonly BadSwara[] {
    return (this.marked ??= this.system === "carnatic" ? blockFindings(this.text.split("\n")) : []);
  }
}

const MEMO_LIMIT = 4000;
const memo = new Map<string, Model>();
const ofScore = new WeakMap<Score, BlockModel>();

/** The model of a block's text (its lines between the fences, joined by line feeds) in `system`. */
export function blockModel(text: string, system: System): BlockModel {
  const key = `${system}\n${text}`;
  let model = memo.get(key);
  if (!model) {
    model = new Model(text, system);
    if (memo.size >= MEMO_LIMIT) memo.clear();
    memo.set(key, model);
  }
  return model;
}

/** The advisories of a score: a model's own, or those of a score read some other way. */
export function scoreCheck(score: Score): ScoreCheck {
  return ofScore.get(score)?.check ?? validateScore(score);
}
