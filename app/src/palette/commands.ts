// The command list: the page's built-in commands followed by those that plugins and templates add.
// Key bindings, the plugin API's runCommand and the graph button look commands up here by id.

export interface PaletteCommand {
  title: string;
  /** Shown at the right of the row; may be empty. */
  hint: string;
  run: () => unknown;
  /** Needed to bind the command to a key or run it by id. */
  id?: string | undefined;
}

/**
 * The actions behind the built-in commands, by name. Each area of the page puts its own action
 * here when it starts; a command whose action is not there says so on the status line.
 */
export const builtinActions = new Map<string, () => unknown>();

interface BuiltinRow {
  title: string;
  hint: string;
  id?: string;
  action: string;
}

const BUILTINS: readonly BuiltinRow[] = [
  { title: "New note", hint: "⌘N", id: "new-note", action: "createNote" },
  { title: "Open File…", hint: "⌘⇧O", id: "open-file", action: "chooseAndOpenFile" },
  { title: "Open Folder…", hint: "⌘O", id: "open-folder", action: "chooseAndOpenFolder" },
  { title: "Save", hint: "⌘S", action: "saveNote" },
  { title: "Export to HTML", hint: "", action: "exportHtml" },
  { title: "Export to Word (.docx)", hint: "", action: "exportToDocx" },
  { title: "Print / Export to PDF", hint: "", action: "printNote" },
  { title: "Insert table", hint: "", action: "insertTable" },
  { title: "Note metadata (tags · status · pin)", hint: "", action: "openMetaPopover" },
  { title: "Protect note with password", hint: "", id: "note.protect", action: "protectNote" },
  { title: "Remove note password", hint: "", id: "note.unprotect", action: "removeNoteProtection" },
  { title: "Toggle Preview", hint: "", action: "togglePreview" },
  { title: "Toggle Sidebar", hint: "⌘/", action: "toggleSidebar" },
  { title: "Toggle Note List", hint: "", action: "toggleNoteList" },
  { title: "Split editor: open note on the right", hint: "", id: "split.open", action: "pickNoteForSplit" },
  { title: "Split editor: close right pane", hint: "", id: "split.close", action: "closeSplit" },
  { title: "Toggle Focus Mode", hint: "", action: "toggleFocusMode" },
  { title: "Toggle Problems", hint: "", action: "toggleProblems" },
  { title: "Toggle Theme", hint: "", action: "toggleTheme" },
  { title: "Editor Preferences…", hint: "⌘,", id: "prefs.open", action: "showPreferences" },
  { title: "Core Plugins…", hint: "", id: "core-plugins.open", action: "showCorePluginsDialog" },
  { title: "About Quorin", hint: "", id: "about", action: "showAbout" },
  { title: "Help", hint: "", id: "help", action: "showHelp" },
];

/** Where a built-in command reports an action that this build of the page does not have. */
export const commandStatus = { report: (_text: string): void => {} };

function builtinCommand(row: BuiltinRow): PaletteCommand {
  const run = () => {
    const action = builtinActions.get(row.action);
    if (action) return action();
    commandStatus.report(`${row.title}: not available`);
    return undefined;
  };
  return { title: row.title, hint: row.hint, run, id: row.id };
}

export const BUILTIN_COUNT = BUILTINS.length;

/** Every command in palette order; plugins append and remove their own entries. */
export const paletteCommands: PaletteCommand[] = BUILTINS.map(builtinCommand);

/** The first command with this id. */
export function findCommand(id: string): PaletteCommand | undefined {
  return paletteCommands.find((command) => command.id === id);
}
