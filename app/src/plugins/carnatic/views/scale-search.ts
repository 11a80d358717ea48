// A text field with a drop-down of raga scales filtered as one types; shared by the ear-trainer and
// the varisai practice.
import { elt } from "../../../ui/dom";
import type { RagaScale } from "../data/scale-list";
import { normKey } from "../data/lookup";

/** The field and its list; `onPick` gets the picked entry's index, or null when the field is emptied. */
export function scaleSearchBox(scales: readonly RagaScale[], placeholder: string, initial: string, onPick: (index: number | null) => void): HTMLElement {
  const input = elt("input", { class: "cn-field cn-wide", placeholder });
  input.value = initial;
  const list = elt("div", "scale-list");
  const wrapper = elt("div", "ss-wrap", input, list);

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
        const entry = elt("button", { type: "button", class: "ss-entry" }, scales[i]!.name);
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
