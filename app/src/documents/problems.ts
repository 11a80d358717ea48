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
const panesWithClicks = new WeakSet<HTMLElement>();

/**
 * Fills the pane with one row per problem. A row that already shows the same problem in the same
 * place of the list is kept, and one whose problem only moved to another line gets the new number,
 * so each pause in typing on a long note does not rebuild thousands of rows that did not change.
 */
export function showProblemRows(pane: HTMLElement, diags: readonly Diagnostic[]): void {
  if (!panesWithClicks.has(pane)) {
    panesWithClicks.add(pane);
    pane.addEventListener("click", (event) => {
      const row = (event.target as Element).closest(".row");
      const problem = row && row.parentElement === pane ? rowProblems.get(row) : undefined;
      if (problem) goToLine(problem.line);
    });
  }
  const old = pane.children;
  const rows = diags.map((d, i) => {
    const row = old[i];
    const shown = row && rowProblems.get(row);
    if (!row || !shown || !sameProblem(shown, d)) return problemRow(d);
    if (shown.line !== d.line) row.querySelector(".ln")!.textContent = lineLabel(d);
    rowProblems.set(row, d);
    return row;
  });
  if (rows.length !== old.length || rows.some((row, i) => row !== old[i])) pane.replaceChildren(...rows);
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

