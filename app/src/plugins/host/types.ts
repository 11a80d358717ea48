// The records a plugin hands the host and the object it gets back.
import type { Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { NoteEntry, NoteEvent } from "../../documents/state";

export type { NoteEntry, NoteEvent };

export interface VaultEvent {
  root: string;
  files: NoteEntry[];
}

export interface SearchHit {
  path: string;
  rel: string;
  title: string;
  line: number;
  preview: string;
  count: number;
}

export type SearchProvider = (query: string) => Promise<SearchHit[]> | SearchHit[];
export type PreviewTransform = (root: HTMLElement) => unknown;

export interface CommandSpec {
  id?: string;
  title: string;
  hint?: string;
  run: () => unknown;
}

export interface PanelSpec {
  id: string;
  title: string;
  /** Inline SVG markup of the plugin's own. */
  icon: string;
  render: (container: HTMLElement) => unknown;
}

export interface TemplateSpec {
  id: string;
  title: string;
  body: string;
}

export interface PluginApi {
  registerCommand(spec: CommandSpec): void;
  registerEditorExtension(extension: Extension): void;
  registerPreviewTransform(transform: PreviewTransform): void;
  registerPanel(spec: PanelSpec): void;
  registerTemplate(spec: TemplateSpec): void;
  registerSearchProvider(provider: SearchProvider): void;
  onNoteOpen(hook: (event: NoteEvent) => unknown): void;
  onNoteSave(hook: (event: NoteEvent) => unknown): void;
  onVaultLoad(hook: (event: VaultEvent) => unknown): void;
  onBeforeSave(hook: (event: NoteEvent) => unknown): void;
  setDocument(text: string): void;
  readonly editor: EditorView;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  getCurrentPath(): string | null;
  getVaultRoot(): string;
  getFiles(): NoteEntry[];
  openPath(path: string, line?: number): void;
  refreshFiles(): void;
  insertAtCursor(text: string): void;
  replaceSelection(text: string): void;
  setStatus(text: string): void;
  refreshPanel(id: string): void;
  runCommand(id: string): void;
  storageDir(name: string): string | null;
}

export interface PluginDefinition {
  id: string;
  name?: string;
  description?: string;
  core?: boolean;
  defaultEnabled?: boolean;
  onload?(api: PluginApi): unknown;
  register?(api: PluginApi): void;
  onunload?(): unknown;
}

/** What one load of a plugin registered, so that unloading can take exactly that away again. */
export interface LoadedPlugin {
  id: string;
  commandIds: Set<string>;
  panelIds: string[];
  templateIds: string[];
  /** What the plugin put into the host-wide lists (extensions, transforms, search providers, hooks). */
  added: { list: unknown[]; item: unknown }[];
}
