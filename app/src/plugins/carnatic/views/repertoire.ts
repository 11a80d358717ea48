// The repertoire: the folder's notation blocks grouped by raga, tala, composer or deity, a concert
// set-list with its balance report, and the set-list written as a new note.
import { elt } from "../../../ui/dom";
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
import { code, dialogButton, dialogField, inBox, openModal, rich } from "./dialogs";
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
  const title = () => elt("div", "cn-heading", "Repertoire ", elt("span", "rd-sub", "— your notations"));
  const closeRow = () => elt("div", "cn-foot cn-foot-near", dialogButton("Close", { id: "rp-close" }));
  if (entries.length === 0) {
    const frame = openModal([
      title(),
      elt(
        "div",
        "rp-empty",
        ...rich`No notations found yet. Notes containing a ${code("```carnatic")} block appear here — add ${elt("b", "", "raga")}, ${elt("b", "", "tala")}, ${elt("b", "", "composer")} or ${elt("b", "", "deity")} to organise them.`,
      ),
      closeRow(),
    ]);
    inBox(frame.box, "rp-close")!.addEventListener("click", frame.close);
    return;
  }
  const frame = openModal([
    title(),
    elt("div", "rd-kinds", ...FACETS.map(([k, caption]) => dialogButton(caption, { class: k === "raga" ? "rp-f cn-chosen" : "rp-f", "data-k": k }))),
    dialogField("input", { id: "rp-q", placeholder: "filter by name / raga / composer…", class: "cn-wide" }),
    elt("div", { id: "rp-list", class: "rp-list" }),
    elt("div", { id: "rp-basket", class: "rp-basket" }),
    closeRow(),
  ]);
  const box = frame.box;
  const list = inBox(box, "rp-list")!;
  const basket = inBox(box, "rp-basket")!;
  let facet: RepertoireKey = "raga";
  let filter = "";
  let setList: RepertoireEntry[] = [];

  const drawList = () => {
    const groups = groupEntries(entries, facet, filter);
    if (groups.length === 0) {
      list.replaceChildren(elt("div", "kn-empty", "no matches"));
      return;
    }
    list.replaceChildren(
      ...groups.flatMap(([value, indexes]) => {
        const heading = elt("div", "cn-section-label rp-group", value, " ", elt("span", "rp-count", `(${indexes.length})`));
        return [heading, ...indexes.map(row)];
      }),
    );
  };
  const row = (i: number) => {
    const entry = entries[i]!;
    const check = elt("input", { type: "checkbox", class: "rp-chk" });
    check.checked = setList.includes(entry);
    check.addEventListener("change", () => {
      setList = setList.filter((e) => e !== entry);
      if (check.checked) setList.push(entry);
      drawBasket();
    });
    const link = elt("a", "rp-open", entry.title);
    link.addEventListener("click", (event) => {
      event.preventDefault();
      api.openPath(entry.path);
      frame.close();
    });
    const details = [entry.raga, entry.tala, entry.composer].filter(Boolean).join(" · ");
    return elt("div", { class: "rp-row", "data-i": String(i) }, check, elt("div", "", link, details && elt("div", "rp-details", details)));
  };
  const drawBasket = () => {
    const parts: HTMLElement[] = [elt("div", "rp-note", `Set-list (${setList.length})`)];
    if (setList.length === 0) parts.push(elt("div", "rp-note", "Tick notes below to build a concert set-list."));
    setList.forEach((e, i) => {
      parts.push(elt("div", "rp-line", `${i + 1}. ${e.title}`, e.raga && elt("span", "cn-muted", ` · ${e.raga}`)));
    });
    if (setList.length >= 2) parts.push(elt("div", "rp-balance", setListBalance(setList).join("\n")));
    if (setList.length) {
      const clear = dialogButton("Clear", { id: "rp-clear" });
      clear.addEventListener("click", () => {
        setList = [];
        drawBasket();
        drawList();
      });
      const make = dialogButton("Create set-list note", { id: "rp-make" }, true);
      make.addEventListener("click", () => void createNote());
      parts.push(elt("div", "rp-buttons", clear, make));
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
      for (const other of box.querySelectorAll<HTMLElement>(".rp-f")) other.classList.toggle("cn-chosen", other === button);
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
