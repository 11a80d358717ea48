// The window's key handling: the Escape chain, then the key bindings (combination → action id).
export type KeyAction = () => void;

/** The default bindings; a folder's key map replaces entries by action id. */
export const DEFAULT_BINDINGS: Readonly<Record<string, string>> = {
  "file.save": "Mod-s",
  "file.open": "Mod-Shift-o",
  "note.new": "Mod-n",
  "sidebar.toggle": "Mod-/",
};

/** "Mod-Shift-o" for Ctrl/Cmd+Shift+O; Mod stands for either Ctrl or Meta. */
export function comboOf(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): string {
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("Mod");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  parts.push(event.key.length === 1 ? event.key.toLowerCase() : event.key);
  return parts.join("-");
}

export const keyActions = new Map<string, KeyAction>();
let bindings = new Map<string, string>();

/** Builds the combination table from the defaults and a folder's overrides (action id → combination). */
export function applyKeymap(overrides: Readonly<Record<string, string>> = {}): void {
  bindings = new Map();
  for (const [action, combo] of Object.entries({ ...DEFAULT_BINDINGS, ...overrides })) bindings.set(combo, action);
}

/** The Escape chain's steps, first that applies wins. */
export const escapeChain: { applies: () => boolean; run: () => void }[] = [];

export function handleWindowKey(event: KeyboardEvent): void {
  if (event.key === "Escape") {
    const step = escapeChain.find((s) => s.applies());
    if (step) {
      event.preventDefault();
      step.run();
    }
    return;
  }
  const action = bindings.get(comboOf(event));
  const run = action === undefined ? undefined : keyActions.get(action);
  if (!run) return;
  event.preventDefault();
  run();
}
