// The analysis cycle: 250 ms after the last edit the note is analysed, the problems pane, its
// count and the editor's underline marks are refreshed, and the preview is rendered when shown.
import { invoke } from "../platform/ipc";
import { docState, mainEditor } from "./state";
import { byteOffsetsToIndices } from "./offsets";
import { el } from "../ui/page";
import { setStatus } from "../ui/status";
import { renderPreview } from "../preview/render";

export interface Diagnostic {
  severity: "error" | "warning" | "info" | string;
  message: string;
  code: string;
  line: number;
  start?: number;
  end?: number;
}

export const ANALYSIS_DELAY_MS = 250;
const SEVERITIES = new Set(["error", "warning", "info"]);

/**
 * A timer that restarts on every call and runs `fn` once the calls have paused for `ms` (or for
 * the time a call gives).
 */
export function debounce(fn: () => void, ms: number): { schedule(wait?: number): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule(wait = ms) {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        fn();
      }, wait);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

const analysisTimer = debounce(() => void runAnalysis(), ANALYSIS_DELAY_MS);

/**
 * What is left of the pause after an edit made at `changedAt` (a Date.now() time). The editor
 * reparses and redraws before it reports an edit; on a long note that took several milliseconds,
 * which would otherwise be added to the pause.
 */
export function analysisDelay(changedAt: number, now = Date.now()): number {
  return Math.max(0, ANALYSIS_DELAY_MS - (now - changedAt));
}

export function scheduleAnalysis(changedAt = Date.now()): void {
  analysisTimer.schedule(analysisDelay(changedAt));
}

/** Analyses the main editor's text, then renders that same text when the preview is shown. */
export async function runAnalysis(): Promise<void> {
  analysisTimer.cancel(); // this run covers the text a pending one would take
  performance.mark("quorin:analysis-start");
  const text = mainEditor().getText();
  try {
    // The marks and the pane need only the problems: the blocks rendered one by one and the
    // outline would be most of the reply on a long note, and most of the time before the marks.
    const result = await invoke<{ diagnostics?: Diagnostic[] }>("analyze", { source: text, blocks: false, outline: false });
    performance.mark("quorin:analysis-reply");
    showProblems(result?.diagnostics ?? [], text);
  } catch {
    setStatus("analyze error");
  }
  await renderPreview(text, docState.currentPath);
}

/** The colour of the problems button for a list of diagnostics. */
export function problemsColour(diags: readonly Diagnostic[]): string {
  if (diags.some((d) => d.severity === "error")) return "var(--err)";
  return diags.length > 0 ? "var(--warn)" : "";
}

export function problemsStatus(count: number): string {
  if (count === 0) return "no problems";
  return count === 1 ? "1 problem" : `${count} problems`;
}

/** `analysed` is the text the problems' byte offsets refer to; the editor's text by default. */
export function showProblems(diags: readonly Diagnostic[], analysed?: string): void {
  displayProblems(diags, analysed);
  setStatus(problemsStatus(diags.length));
  // For timing the edit-to-marks path from outside.
  performance.mark("quorin:problems-shown");
}

/** Empties the count, the pane and the underlines, with no word on the status line (no note is open). */
export function clearProblems(): void {
  displayProblems([]);
}

function displayProblems(diags: readonly Diagnostic[], analysed?: string): void {
  el("probCount").textContent = String(diags.length);
  el("probsBtn").style.color = problemsColour(diags);

  const editor = mainEditor();
  const text = analysed ?? editor.getText();
  const placed = diags.filter((d) => typeof d.start === "number" && typeof d.end === "number");
  const offsets = byteOffsetsToIndices(text, placed.flatMap((d) => [d.start!, d.end!]), editor.view.state.lineBreak);
  editor.setProblems(
    placed.map((d, k) => ({ from: offsets[2 * k]!, to: offsets[2 * k + 1]!, severity: d.severity, message: d.message })),
  );
  showProblemRows(el("problems"), diags);
}

/** The problem each row of the pane shows; a click on a row goes to that problem's line. */
const rowProblems = new WeakMap<Element, Diagnostic>();

/**
 * What a pane lists and which of its rows exist. A long note can have thousands of problems while
 * the pane shows a dozen, so only the rows in view (and a few either side) are built; two gaps stand
 * in for the others, sized as that many rows, so the pane scrolls as over the whole list.
 */
interface PaneList {
  diags: readonly Diagnostic[];
  first: number;
  rows: HTMLElement[];
  /** The pane's height, scroll offset and a row's height as last laid out; the height is 0 while
   *  the pane is hidden or not yet laid out. Kept from the layout's own events, so that listing
   *  the problems after each analysis does not make the page lay itself out again at once. */
  viewHeight: number;
  scrollTop: number;
  rowHeight: number;
  before: HTMLElement;
  after: HTMLElement;
}
const paneLists = new WeakMap<HTMLElement, PaneList>();

/** Rows built beyond the ones in view, either side, so a short scroll shows rows already there. */
const EXTRA_ROWS = 20;
/** Rows built while the pane is hidden, or before it has been laid out. */
const ROWS_UNSEEN = 40;
/** A row's height until one has been measured: one line of the pane's text and its padding. */
const ROW_HEIGHT_GUESS = 28;

/**
 * Lists the problems in the pane. A row that already shows the same problem in the same place of
 * the list is kept, and one whose problem only moved to another line gets the new number, so each
 * pause in typing on a long note does not rebuild the rows that did not change.
 */
export function showProblemRows(pane: HTMLElement, diags: readonly Diagnostic[]): void {
  let list = paneLists.get(pane);
  if (!list) {
    list = { diags, first: 0, rows: [], viewHeight: 0, scrollTop: 0, rowHeight: ROW_HEIGHT_GUESS, before: gap(), after: gap() };
    paneLists.set(pane, list);
    watchPane(pane, list);
  }
  list.diags = diags;
  fillRows(pane, list);
}

function watchPane(pane: HTMLElement, list: PaneList): void {
  pane.addEventListener("click", (event) => {
    const row = (event.target as Element).closest(".row");
    const problem = row && row.parentElement === pane ? rowProblems.get(row) : undefined;
    if (problem) goToLine(problem.line);
  });
  const laidOut = () => {
    list.viewHeight = pane.clientHeight;
    list.scrollTop = pane.scrollTop;
    const measured = list.rows[0]?.offsetHeight ?? 0;
    if (measured > 0) list.rowHeight = measured;
    fillRows(pane, list);
  };
  pane.addEventListener("scroll", laidOut, { passive: true });
  // Shown, hidden or resized: another number of rows is in view.
  if (typeof ResizeObserver === "function") new ResizeObserver(laidOut).observe(pane);
}

function gap(): HTMLElement {
  const div = document.createElement("div");
  div.setAttribute("aria-hidden", "true");
  return div;
}

/** Builds the rows in view, keeps those already built that still hold, and sizes the gaps. */
function fillRows(pane: HTMLElement, list: PaneList): void {
  const { diags, rowHeight } = list;
  const inView = list.viewHeight > 0 ? Math.ceil(list.viewHeight / rowHeight) : ROWS_UNSEEN;
  const first = Math.max(0, Math.min(Math.floor(list.scrollTop / rowHeight) - EXTRA_ROWS, diags.length - inView - EXTRA_ROWS));
  const end = Math.min(diags.length, first + inView + 2 * EXTRA_ROWS);
  const rows: HTMLElement[] = [];
  for (let i = first; i < end; i++) rows.push(keptRow(list.rows[i - list.first], diags[i]!) ?? problemRow(diags[i]!));
  list.before.style.height = `${first * rowHeight}px`;
  list.after.style.height = `${(diags.length - end) * rowHeight}px`;
  const children = [...(first > 0 ? [list.before] : []), ...rows, ...(end < diags.length ? [list.after] : [])];
  const shown = pane.children;
  if (children.length !== shown.length || children.some((child, i) => child !== shown[i])) pane.replaceChildren(...children);
  list.first = first;
  list.rows = rows;
}

/** `row` brought up to `d` when it shows the same problem, perhaps on another line. */
function keptRow(row: HTMLElement | undefined, d: Diagnostic): HTMLElement | undefined {
  const shown = row && rowProblems.get(row);
  if (!row || !shown || !sameProblem(shown, d)) return undefined;
  if (shown.line !== d.line) row.querySelector(".ln")!.textContent = lineLabel(d);
  rowProblems.set(row, d);
  return row;
}

function sameProblem(a: Diagnostic, b: Diagnostic): boolean {
  return a.severity === b.severity && a.message === b.message && a.code === b.code;
}

const lineLabel = (d: Diagnostic) => `L${d.line}`;

function problemRow(d: Diagnostic): HTMLElement {
  const row = document.createElement("div");
  row.className = "row";
  const sev = document.createElement("span");
  sev.className = "sev";
  if (SEVERITIES.has(d.severity)) sev.classList.add(d.severity);
  sev.textContent = d.severity;
  const ln = document.createElement("span");
  ln.className = "ln";
  ln.textContent = lineLabel(d);
  const msg = document.createElement("span");
  msg.className = "msg";
  msg.textContent = `${d.message}  (${d.code})`;
  row.append(sev, ln, msg);
  rowProblems.set(row, d);
  return row;
}

/** Puts the main caret at the start of a 1-based line (clamped), scrolls to it and focuses. */
export function goToLine(line: number): void {
  const { view } = mainEditor();
  const doc = view.state.doc;
  const n = Math.min(Math.max(1, Math.floor(line) || 1), doc.lines);
  const pos = doc.line(n).from;
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  view.focus();
}

