// The page's built-in actions in one table, and the command list: the palette's built-in commands
// followed by those that plugins and templates add. Key bindings, the plugin API's runCommand and the
// graph button look commands up here by id.
import { keyActions } from "../ui/keys";

export interface PaletteCommand {
  title: string;
  /** Shown at the right of the row; may be empty. */
  hint: string;
  run: () => unknown;
  /** Needed to bind the command to a key or run it by id. */
  id?: string | undefined;
}

/** A key action: its id in keymap.json, its label in the key list and its default combination. */
export interface KeyActionRow {
  id: string;
  label: string;
  def: string;
}

/** A built-in command's texts: its title, the fixed hint at its right, and the id that binds or runs it. */
export interface CommandTexts {
  title: string;
  hint: string;
  id?: string;
}

/**
 * One built-in action, reached from the palette, from a key, or both. `action` names what it does
 * in `builtinActions`; the command runs it, and so does the key, unless the row has no command or
 * says `ownKeyAction`: then the key runs what is registered in `keyActions` under its id.
 */
export type ActionRow =
  | { command: CommandTexts; action: string; key?: KeyActionRow; ownKeyAction?: true }
  | { key: KeyActionRow; command?: undefined; action?: undefined; ownKeyAction?: undefined };

/** Palette commands and key actions each keep this table's order: the palette list and the key list. */
export const ACTIONS: readonly ActionRow[] = [
  { key: { id: "palette.commands", label: "Command palette", def: "Mod-Shift-p" } },
  { key: { id: "palette.files", label: "Quick-open file", def: "Mod-p" } },
  {
    command: { title: "New note", hint: "⌘N", id: "new-note" },
    key: { id: "note.new", label: "New note", def: "Mod-n" },
    action: "createNote",
  },
  {
    command: { title: "Open File…", hint: "⌘⇧O", id: "open-file" },
    key: { id: "file.open", label: "Open file", def: "Mod-Shift-o" },
    action: "chooseAndOpenFile",
  },
  {
    command: { title: "Open Folder…", hint: "⌘O", id: "open-folder" },
    key: { id: "folder.open", label: "Open folder", def: "Mod-o" },
    action: "chooseAndOpenFolder",
  },
  // Two actions: the command saves the main note, the key the editor that has the focus.
  {
    command: { title: "Save", hint: "⌘S" },
    key: { id: "file.save", label: "Save", def: "Mod-s" },
    action: "saveNote",
    ownKeyAction: true,
  },
  // Runs the AI plugin's command of the same id while it is registered.
  { key: { id: "ai.open", label: "Open AI chat", def: "Mod-Shift-a" } },
  { command: { title: "Export to HTML", hint: "" }, action: "exportHtml" },
  { command: { title: "Export to Word (.docx)", hint: "" }, action: "exportToDocx" },
  { command: { title: "Print / Export to PDF", hint: "" }, action: "printNote" },
  { command: { title: "Insert table", hint: "" }, action: "insertTable" },
  { command: { title: "Note metadata (tags · status · pin)", hint: "" }, action: "openMetaPopover" },
  { command: { title: "Protect note with password", hint: "", id: "note.protect" }, action: "protectNote" },
  { command: { title: "Remove note password", hint: "", id: "note.unprotect" }, action: "removeNoteProtection" },
  { command: { title: "Toggle Preview", hint: "" }, action: "togglePreview" },
  {
    command: { title: "Toggle Sidebar", hint: "⌘/" },
    key: { id: "sidebar.toggle", label: "Toggle sidebar", def: "Mod-/" },
    action: "toggleSidebar",
  },
  { command: { title: "Toggle Note List", hint: "" }, action: "toggleNoteList" },
  { command: { title: "Split editor: open note on the right", hint: "", id: "split.open" }, action: "pickNoteForSplit" },
  { command: { title: "Split editor: close right pane", hint: "", id: "split.close" }, action: "closeSplit" },
  { command: { title: "Toggle Focus Mode", hint: "" }, action: "toggleFocusMode" },
  { command: { title: "Toggle Problems", hint: "" }, action: "toggleProblems" },
  { command: { title: "Toggle Theme", hint: "" }, action: "toggleTheme" },
  {
    command: { title: "Editor Preferences…", hint: "⌘,", id: "prefs.open" },
    key: { id: "prefs.open", label: "Editor preferences", def: "Mod-," },
    action: "showPreferences",
  },
  { command: { title: "Core Plugins…", hint: "", id: "core-plugins.open" }, action: "showCorePluginsDialog" },
  { command: { title: "About Quorin", hint: "", id: "about" }, action: "showAbout" },
  { command: { title: "Help", hint: "", id: "help" }, action: "showHelp" },
];

/**
 * The actions of the table's rows, by name. Each area of the page puts its own action here when it
 * starts; a command whose action is not there says so on the status line.
 */
export const builtinActions = new Map<string, () => unknown>();

/** Where a built-in command reports an action that this build of the page does not have. */
export const commandStatus = { report: (_text: string): void => {} };

/** The key actions in table order. */
export const KEY_ACTIONS: readonly KeyActionRow[] = ACTIONS.flatMap((row) => (row.key ? [row.key] : []));

/** Runs a key action by id: its row's action, or else the key's own; nothing when that is missing. */
export function runKeyAction(id: string): void {
  const row = ACTIONS.find((r) => r.key?.id === id);
  const shared = row?.ownKeyAction ? undefined : row?.action;
  const run = shared !== undefined ? builtinActions.get(shared) : keyActions.get(id);
  void run?.();
}

function builtinCommand(command: CommandTexts, action: string): PaletteCommand {
  const run = () => {
    const registered = builtinActions.get(action);
    if (registered) return registered();
    commandStatus.report(`${command.title}: not available`);
    return undefined;
  };
  return { title: command.title, hint: command.hint, run, id: command.id };
}

const BUILTINS: readonly PaletteCommand[] = ACTIONS.flatMap((row) =>
  row.command ? [builtinCommand(row.command, row.action)] : [],
);

export const BUILTIN_COUNT = BUILTINS.length;

/** Every command in palette order; plugins append and remove their own entries. */
export const paletteCommands: PaletteCommand[] = [...BUILTINS];

/** The first command with this id. */
export function findCommand(id: string): PaletteCommand | undefined {
  return paletteCommands.find((command) => command.id === id);
}
