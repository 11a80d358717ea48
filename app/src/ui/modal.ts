// The generic modal: a title and a body of nodes, closed by its cross, a press on the backdrop
// and the Escape chain.
import { el } from "./page";

export function openModal(title: string, body: readonly Node[]): void {
  el("modalTitle").textContent = title;
  el("modalBody").replaceChildren(...body);
  el("modal").classList.remove("hidden");
}

export function closeModal(): void {
  el("modal").classList.add("hidden");
  el("modalBody").replaceChildren();
}

export function modalShown(): boolean {
  return !el("modal").classList.contains("hidden");
}

export function wireModal(): void {
  el("modalClose").addEventListener("click", closeModal);
  const modal = el("modal");
  modal.addEventListener("mousedown", (event) => {
    if (event.target === modal) closeModal();
  });
}
