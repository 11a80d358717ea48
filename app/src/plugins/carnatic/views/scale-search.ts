// A text field with a drop-down of raga scales filtered as one types; shared by the ear-trainer and
// the varisai practice.
import type { RagaScale } from "../data/scale-list";
import { normKey } from "../data/lookup";
import { fieldStyle } from "./dialogs";

const listStyle =
  "position:absolute;left:0;right:0;top:100%;z-index:40;max-height:200px;overflow-y:auto;background:var(--surface);" +
  "border:1px solid var(--border);border-radius:8px;box-shadow:0 8px 24px rgba(0,0,0,.18);margin-top:2px;display:none";
const entryStyle =
  "display:block;width:100%;text-align:left;border:none;background:transparent;font-size:12px;font-family:var(--sans);padding:5px 10px;color:var(--fg);cursor:pointer";

/** The field and its list; `onPick` gets the picked entry's index, or null when the field is emptied. */
export function scaleSearchBox(scales: readonly RagaScale[], placeholder: string, initial: string, onPick: (index: number | null) => void): HTMLElement {
  const wrapper = document.createElement("div");
  wrapper.style.cssText = "position:relative;flex:1;min-width:10em";
  const input = document.createElement("input");
  input.style.cssText = `${fieldStyle};width:100%;box-sizing:border-box`;
  input.placeholder = placeholder;
  input.value = initial;
  const list = document.createElement("div");
  list.className = "scale-list";
  list.style.cssText = listStyle;
  wrapper.append(input, list);

  let shown: number[] = [];
  const pick = (index: number) => {
    input.value = scales[index]!.name;
    list.style.display = "none";
    onPick(index);
  };
  const show = () => {
    const query = normKey(input.value);
    shown = scales.flatMap((s, i) => (normKey(s.name).includes(query) ? [i] : []));
    list.replaceChildren(
      ...shown.map((i) => {
        const entry = document.createElement("button");
        entry.type = "button";
        entry.style.cssText = entryStyle;
        entry.textContent = scales[i]!.name;
        entry.addEventListener("mouseenter", () => (entry.style.background = "var(--surface-2)"));
        entry.addEventListener("mouseleave", () => (entry.style.background = "transparent"));
        entry.addEventListener("mousedown", (event) => {
          event.preventDefault();
          pick(i);
        });
        return entry;
      }),
    );
    list.style.display = shown.length ? "block" : "none";
  };
  input.addEventListener("focus", () => {
    input.select();
    show();
  });
  input.addEventListener("input", () => {
    if (input.value.trim() === "") onPick(null);
    show();
  });
  input.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || shown.length === 0) return;
    event.preventDefault();
    pick(shown[0]!);
  });
  input.addEventListener("blur", () => setTimeout(() => (list.style.display = "none"), 150));
  return wrapper;
}
