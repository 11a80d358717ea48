// The AI panel's and key manager's look; every colour and font comes from the host's theme.

const svg = (width: number, paths: readonly string[]): string =>
  `<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round">` +
  paths.map((d) => `<path d="${d}"/>`).join("") +
  "</svg>";

export const PANEL_ICON = svg(1.8, [
  "M12 3a4 4 0 0 1 4 4v1a4 4 0 0 1 0 8v1a4 4 0 0 1-8 0v-1a4 4 0 0 1 0-8V7a4 4 0 0 1 4-4Z",
  "M12 3v18",
]);

export const SEND_ICON = svg(1.9, ["M22 2 11 13", "M22 2 15 22l-4-9-9-4Z"]);

export const AI_CSS = `
.ai-wrap { display: flex; flex-direction: column; height: 100%; min-height: 0; }
.ai-head { display: flex; flex-wrap: wrap; gap: 6px; padding: 8px 8px 6px; flex: none; }
.ai-head select, .ai-head input { font-size: 11.5px; padding: 4px 6px; border: 1px solid var(--border); border-radius: 6px; background: var(--bg); color: var(--fg); }
.ai-head .ai-model { flex: 1; min-width: 90px; }
.ai-head select { max-width: 100%; }
.ai-note { display: flex; align-items: center; gap: 5px; font-size: 11px; color: var(--muted); padding: 0 8px 6px; flex: none; cursor: pointer; }
.ai-msgs { flex: 1; overflow-y: auto; padding: 4px 8px 8px; display: flex; flex-direction: column; gap: 8px; }
.ai-msg { font-size: 12.5px; line-height: 1.5; border-radius: 9px; padding: 7px 10px; white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-word; }
.ai-user { background: var(--accent-weak); color: var(--fg); align-self: flex-end; max-width: 88%; }
.ai-bot { background: var(--side-hover); color: var(--fg); align-self: flex-start; max-width: 95%; }
.ai-err { background: #5b1a1a22; color: #c0392b; align-self: stretch; font-size: 11.5px; }
.ai-empty { color: var(--muted); font-size: 12px; padding: 12px 4px; }
.ai-in { display: flex; align-items: flex-end; gap: 6px; padding: 6px 8px 10px; flex: none; border-top: 1px solid var(--border); }
.ai-in .ai-send { padding: 9px; }
.ai-in textarea { flex: 1; resize: vertical; font: inherit; font-size: 12.5px; line-height: 1.5; padding: 6px 8px; border: 1px solid var(--border); border-radius: 8px; background: var(--bg); color: var(--fg); min-height: 96px; max-height: 260px; }
.ai-send { border: none; background: var(--accent); color: #fff; border-radius: 8px; padding: 0 12px; font-size: 12px; font-weight: 600; cursor: pointer; display: inline-flex; align-items: center; justify-content: center; }
.ai-send svg { width: 17px; height: 17px; display: block; }
.ai-send:disabled { opacity: 0.5; cursor: default; }
.ai-key { display: flex; align-items: center; gap: 8px; padding: 0 8px 6px; font-size: 11px; color: var(--muted); flex: none; }
.ai-key-btn { margin-left: auto; border: 1px solid var(--border); background: var(--bg); color: var(--accent); border-radius: 6px; padding: 2px 9px; font-size: 11px; cursor: pointer; }
.ai-key-btn:hover { background: var(--side-hover); }
.ai-keys-list { display: flex; flex-direction: column; gap: 6px; margin: 8px 0 4px; }
.ai-key-row { display: flex; align-items: center; gap: 8px; font-size: 12px; }
.ai-key-lbl { flex: 1; }
.ai-key-st { color: var(--muted); font-size: 11px; min-width: 66px; text-align: right; }
.ai-key-row button { border: 1px solid var(--border); background: var(--bg); color: var(--accent); border-radius: 6px; padding: 2px 8px; font-size: 11px; cursor: pointer; }
.ai-key-row button[disabled] { opacity: 0.4; cursor: default; }
`;
