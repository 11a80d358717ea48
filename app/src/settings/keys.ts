// Key bindings: the built-in key actions' default combinations, a folder's keymap.json rebinding
// them or binding palette commands, and the window's dispatch of key presses.
import { KEY_ACTIONS, findCommand, paletteCommands, runKeyAction, type PaletteCommand } from "../palette/commands";
import { handleWindowKey as handlePageKey } from "../ui/keys";

const ACTION_IDS = new Set(KEY_ACTIONS.map((a) => a.id));

/**
 * The combination table (combination → id). Key actions come first and a later action takes a
 * combination from an earlier one; a palette command only gets a combination nobody holds yet.
 */
export function buildKeyBindings(
  overrides: Readonly<Record<string, unknown>>,
  commands: readonly Pick<PaletteCommand, "id">[],
): Map<string, string> {
  const bindings = new Map<string, string>();
  const override = (id: string): string | null => {
    const value = Object.hasOwn(overrides, id) ? overrides[id] : undefined;
    return typeof value === "string" && value !== "" ? value : null;
  };
  for (const action of KEY_ACTIONS) bindings.set(override(action.id) ?? action.def, action.id);
  for (const command of commands) {
    if (!command.id) continue;
    const combo = override(command.id);
    if (combo !== null && !bindings.has(combo)) bindings.set(combo, command.id);
  }
  return bindings;
}

let keyBindings = buildKeyBindings({}, paletteCommands);

/** Rebuilds the bindings from the defaults and a folder's keymap.json. */
export function applyKeymap(overrides: Readonly<Record<string, unknown>> | null = {}): void {
  keyBindings = buildKeyBindings(overrides ?? {}, paletteCommands);
}

/** The combination bound to an id now (first made), else its default. */
export function boundCombo(id: string): string {
  for (const [combo, bound] of keyBindings) if (bound === id) return combo;
  return KEY_ACTIONS.find((a) => a.id === id)?.def ?? "";
}

type KeyLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

/** "Mod-Shift-p": Mod for Ctrl or Meta, then Alt, then Shift, then the key (one character lower-cased). */
export function comboOfEvent(event: KeyLike): string {
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("Mod");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  parts.push(event.key.length === 1 ? event.key.toLowerCase() : event.key);
  return parts.join("-");
}

export function isMacPlatform(userAgent: string = globalThis.navigator?.userAgent ?? ""): boolean {
  return /mac/i.test(userAgent);
}

/** How a combination is shown: Ctrl+⇧P here, ⌘⇧P on a Mac. */
export function displayCombo(combo: string, mac: boolean = isMacPlatform()): string {
  return combo
    .split("-")
    .map((part) => {
      if (part === "Mod") return mac ? "⌘" : "Ctrl+";
      if (part === "Shift") return "⇧";
      if (part === "Alt") return mac ? "⌥" : "Alt+";
      return part.length === 1 ? part.toUpperCase() : part;
    })
    .join("");
}

/** Runs a bound id: a key action, or else the first palette command with that id. */
function runBound(id: string, event: KeyboardEvent): void {
  if (ACTION_IDS.has(id)) {
    event.preventDefault();
    runKeyAction(id);
    return;
  }
  const command = findCommand(id);
  if (!command) return;
  event.preventDefault();
  void command.run();
}

/** The window's key listener: Escape goes through the page's chain, every other key through the bindings. */
export function handleWindowKey(event: KeyboardEvent): void {
  // Escape is the page's chain alone and is never looked up in the bindings.
  if (event.key === "Escape") {
    handlePageKey(event);
    return;
  }
  const id = keyBindings.get(comboOfEvent(event));
  if (id !== undefined) runBound(id, event);
}
