// The repertoire: the folder's notation blocks grouped by raga, tala, composer or deity, a concert
// set-list with its balance report, and the set-list written as a new note.
import { hostApi } from "../host";
import {
  groupEntries,
  repertoireEntry,
  setListBalance,
  setListName,
  setListText,
  type RepertoireEntry,
  type RepertoireKey,
} from "../notation/repertoire";
import { accentButtonStyle, buttonStyle, fieldStyle, inBox, openModal, styledText } from "./dialogs";
import { errorText } from "../../../platform/error-text";

const FACETS: readonly (readonly [RepertoireKey, string])[] = [
  ["raga", "Raga"],
  ["tala", "Tala"],
  ["composer", "Composer"],
  ["deity", "Deity"],
];
const NAME_TAKEN = "File exists (os error 17)";

// Reads in flight at once: each load_document is a round trip to the native side, and a thousand
// of them one after another would keep the dialog waiting for seconds.
const READS_IN_FLIGHT = 32;

/** Every readable, unencrypted note of the folder that holds a Carnatic block, in the folder's order. */
export async function scanNotations(): Promise<RepertoireEntry[]> {
  const api = hostApi;
  if (!api) return [];
  const notes = api.getFiles().filter((note) => !note.encrypted);
  const found: (RepertoireEntry | null)[] = new Array(notes.length).fill(null);
  let next = 0;
  const reader = async () => {
    while (next < notes.length) {
      const i = next++;
      try {
        found[i] = repertoireEntry(notes[i]!, String(await api.invoke<string>("load_document", { path: notes[i]!.path })));
      } catch {
        // An unreadable note is left out.
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(READS_IN_FLIGHT, notes.length) }, reader));
  return found.filter((entry): entry is RepertoireEntry => entry !== null);
}


/** Writes the set-list under the first free name; a name taken since the list of files was read
 *  moves on to the next number rather than replacing that note. */
async function writeSetList(root: string, rels: readonly string[], entries: readonly RepertoireEntry[]): Promise<string> {
  const api = hostApi!;
  for (let from = 1; ; ) {
    const name = setListName(rels, from);
    try {
      await api.invoke("write_file", { path: `${root}/${name}.md`, contents: setListText(name, entries), createNew: true });
      return name;
    } catch (error) {
      if (errorText(error) !== NAME_TAKEN) throw error;
      from = (Number(name.replace("Set-list", "").trim()) || 1) + 1;
    }
  }
}

export async function openRepertoire(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  api.setStatus("scanning vault for notations…");
  const entries = await scanNotations();
  api.setStatus("");
  const title = `<div style="font-weight:bold;font-size:14px">Repertoire <span style="color:var(--muted);font-size:11px;font-weight:normal">— your notations</span></div>`;
  const closeRow = `<div style="display:flex;justify-content:flex-end;margin-top:10px"><button id="rp-close" style="${buttonStyle}">Close</button></div>`;
  if (entries.length === 0) {
    const frame = openModal(
      `${title}<div style="font-size:12px;color:var(--muted);margin-top:8px">No notations found yet. Notes containing a <code>\`\`\`carnatic</code> block appear here — add <b>raga</b>, <b>tala</b>, <b>composer</b> or <b>deity</b> to organise them.</div>${closeRow}`,
    );
    inBox(frame.box, "rp-close")!.addEventListener("click", frame.close);
    return;
  }
  const frame = openModal(
    title +
      `<div style="display:flex;gap:6px;margin:8px 0">${FACETS.map(([k, caption]) => `<button class="rp-f" data-k="${k}" style="${buttonStyle}${k === "raga" ? ";border-color:var(--accent)" : ""}">${caption}</button>`).join("")}</div>` +
      `<input id="rp-q" placeholder="filter by name / raga / composer…" style="${fieldStyle};width:100%;box-sizing:border-box">` +
      `<div id="rp-list" style="max-height:44vh;overflow:auto;margin-top:6px"></div>` +
      `<div id="rp-basket" style="border-top:1px solid var(--border);margin-top:10px;padding-top:8px"></div>${closeRow}`,
  );
  const box = frame.box;
  const list = inBox(box, "rp-list")!;
  const basket = inBox(box, "rp-basket")!;
  let facet: RepertoireKey = "raga";
  let filter = "";
  let setList: RepertoireEntry[] = [];

  const drawList = () => {
    const groups = groupEntries(entries, facet, filter);
    if (groups.length === 0) {
      list.replaceChildren(styledText("div", "font-size:12px;color:var(--muted)", "no matches"));
      return;
    }
    list.replaceChildren(
      ...groups.flatMap(([value, indexes]) => {
        const heading = styledText("div", "font-size:10.5px;font-weight:bold;text-transform:uppercase;letter-spacing:.05em;color:var(--accent);margin:8px 0 3px", value);
        heading.className = "rp-group";
        heading.append(" ", styledText("span", "color:var(--muted);font-weight:normal", `(${indexes.length})`));
        return [heading, ...indexes.map(row)];
      }),
    );
  };
  const row = (i: number) => {
    const entry = entries[i]!;
    const r = styledText("div", "display:flex;gap:6px;align-items:flex-start;margin:2px 0");
    r.className = "rp-row";
    r.dataset.i = String(i);
    const check = document.createElement("input");
    check.type = "checkbox";
    check.className = "rp-chk";
    check.checked = setList.includes(entry);
    check.addEventListener("change", () => {
      setList = setList.filter((e) => e !== entry);
      if (check.checked) setList.push(entry);
      drawBasket();
    });
    const text = styledText("div", "");
    const link = styledText("a", "font-size:12.5px;color:var(--fg);text-decoration:none;cursor:pointer", entry.title);
    link.className = "rp-open";
    link.addEventListener("click", (event) => {
      event.preventDefault();
      api.openPath(entry.path);
      frame.close();
    });
    text.append(link);
    const details = [entry.raga, entry.tala, entry.composer].filter(Boolean).join(" · ");
    if (details) text.append(styledText("div", "font-size:10.5px;color:var(--muted)", details));
    r.append(check, text);
    return r;
  };
  const drawBasket = () => {
    const parts: HTMLElement[] = [styledText("div", "font-size:11px;color:var(--muted)", `Set-list (${setList.length})`)];
    if (setList.length === 0) parts.push(styledText("div", "font-size:11px;color:var(--muted)", "Tick notes below to build a concert set-list."));
    setList.forEach((e, i) => {
      const line = styledText("div", "font-size:12px", `${i + 1}. ${e.title}`);
      if (e.raga) line.append(styledText("span", "color:var(--muted)", ` · ${e.raga}`));
      parts.push(line);
    });
    if (setList.length >= 2) {
      const report = styledText("div", "border-top:1px dashed var(--border);margin-top:6px;padding-top:4px;font-size:11px;color:var(--muted);line-height:1.65;white-space:pre-line");
      report.className = "rp-balance";
      report.textContent = setListBalance(setList).join("\n");
      parts.push(report);
    }
    if (setList.length) {
      const buttons = styledText("div", "display:flex;gap:6px;margin-top:6px");
      const clear = styledText("button", buttonStyle, "Clear");
      clear.id = "rp-clear";
      clear.addEventListener("click", () => {
        setList = [];
        drawBasket();
        drawList();
      });
      const make = styledText("button", accentButtonStyle, "Create set-list note");
      make.id = "rp-make";
      make.addEventListener("click", () => void createNote());
      buttons.append(clear, make);
      parts.push(buttons);
    }
    basket.replaceChildren(...parts);
  };
  const createNote = async () => {
    const root = api.getVaultRoot();
    if (!root) {
      api.setStatus("open a vault first");
      return;
    }
    try {
      const name = await writeSetList(root, api.getFiles().map((f) => f.rel), setList);
      api.refreshFiles();
      api.setStatus(`created “${name}”`);
      frame.close();
    } catch (error) {
      api.setStatus(`could not write set-list: ${errorText(error)}`);
    }
  };
  for (const button of box.querySelectorAll<HTMLButtonElement>(".rp-f")) {
    button.addEventListener("click", () => {
      facet = button.dataset.k as RepertoireKey;
      for (const other of box.querySelectorAll<HTMLElement>(".rp-f")) other.style.borderColor = other === button ? "var(--accent)" : "var(--border)";
      drawList();
    });
  }
  inBox<HTMLInputElement>(box, "rp-q")!.addEventListener("input", (e) => {
    filter = (e.target as HTMLInputElement).value.toLowerCase();
    drawList();
  });
  inBox(box, "rp-close")!.addEventListener("click", frame.close);
  drawList();
  drawBasket();
}
