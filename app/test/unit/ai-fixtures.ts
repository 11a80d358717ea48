// A stand-in for the host's plugin object with an in-memory folder, and a scripted ai_chat_stream
// whose pieces the test hands over one by one.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { PluginApi } from "../../src/plugins/host/types";
import type { Channel } from "../../src/platform/ipc";
import { followNoteChanges } from "../../src/plugins/ai/operations";

export interface StreamCall {
  args: Record<string, unknown>;
  /** The request as it goes over the wire. */
  wire: string;
  piece(text: string): void;
  resolve(): void;
  reject(error: string): void;
}

export interface FakeHost {
  api: PluginApi;
  files: Map<string, string>;
  writes: { path: string; contents: string }[];
  statuses: string[];
  streams: StreamCall[];
  invoked: { command: string; args: Record<string, unknown> }[];
  root: string;
  view: EditorView | null;
  /** Answers for commands other than the file and stream ones. */
  answers: Map<string, (args: Record<string, unknown>) => unknown>;
}

export function fakeHost(options: { root?: string; doc?: string; selection?: { anchor: number; head?: number } } = {}): FakeHost {
  const host: FakeHost = {
    api: null as unknown as PluginApi,
    files: new Map(),
    writes: [],
    statuses: [],
    streams: [],
    invoked: [],
    root: options.root ?? "/notes",
    view: null,
    answers: new Map(),
  };
  const api = {
    get editor() {
      if (!host.view) throw new Error("no editor in this test");
      return host.view;
    },
    getVaultRoot: () => host.root,
    storageDir: (name: string) => (host.root ? `${host.root}/.quorin/${name}` : null),
    setStatus: (text: string) => void host.statuses.push(text),
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      host.invoked.push({ command, args });
      if (command === "load_document") {
        const text = host.files.get(args.path as string);
        if (text === undefined) throw "No such file or directory (os error 2)";
        return text as T;
      }
      if (command === "write_file") {
        host.writes.push({ path: args.path as string, contents: args.contents as string });
        host.files.set(args.path as string, args.contents as string);
        return null as T;
      }
      if (command === "ai_chat_stream") {
        return new Promise<T>((resolve, reject) => {
          const channel = args.onChunk as Channel<unknown>;
          host.streams.push({
            args,
            wire: JSON.stringify(args),
            piece: (text) => channel.onmessage(text),
            resolve: () => resolve(null as T),
            reject: (error) => reject(error),
          });
        });
      }
      const answer = host.answers.get(command);
      if (answer) return answer(args) as T;
      throw `unexpected ${command}`;
    },
  } as unknown as PluginApi;
  host.api = api;
  if (options.doc !== undefined) {
    const parent = document.createElement("div");
    document.body.append(parent);
    host.view = new EditorView({
      parent,
      state: EditorState.create({ doc: options.doc, ...(options.selection ? { selection: options.selection } : {}), extensions: [followNoteChanges] }),
    });
  }
  return host;
}

/** Lets every pending promise continuation run. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Resolves after the next animation frame's callbacks ran. */
export const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
