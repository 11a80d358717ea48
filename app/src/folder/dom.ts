// Small DOM helpers of the folder browser.
import { elt } from "../ui/dom";

/** A round dot in a colour, set as a style property. */
export function dot(className: string, colour: string, title?: string): HTMLElement {
  const span = elt("span", className);
  span.style.background = colour;
  if (title !== undefined) span.title = title;
  return span;
}

/** Runs `fn` on click without the click reaching the elements around. */
export function onOwnClick(node: HTMLElement, fn: (event: MouseEvent) => void): void {
  node.addEventListener("click", (event) => {
    event.stopPropagation();
    fn(event);
  });
}
