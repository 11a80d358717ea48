// The page's key seams: what each key action runs (by action id; the key bindings map
// combinations to these ids) and the Escape chain.
export type KeyAction = () => void;

export const keyActions = new Map<string, KeyAction>();

/** The Escape chain's steps; the first that applies runs, and nothing else. */
export const escapeChain: { applies: () => boolean; run: () => void }[] = [];

/** Runs the Escape chain for an Escape key press; other keys are left to the key bindings. */
export function handleWindowKey(event: KeyboardEvent): void {
  if (event.key !== "Escape") return;
  const step = escapeChain.find((s) => s.applies());
  if (!step) return;
  event.preventDefault();
  step.run();
}
