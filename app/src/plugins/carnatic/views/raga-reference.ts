// The raga reference: the Carnatic raga table filtered by kind, chakra, mood and text, each raga's
// scale, phrase and compositions, and its scale played with the sounding swara shown.
import { kritiIndex, ragaInfoLine, ragaMatches, ragaMoods, referenceRagas, type RagaFilter } from "../data/reference";
import { normKey } from "../data/lookup";
import { chakraNames, type RagaInfo } from "../data/ragas";
import { settingSa } from "../analysis/frame-pitch";
import { FALLBACK_SA } from "../analysis/practice";
import { currentSettings } from "../settings";
import { playRagaScale, stopScalePlayback } from "../sound/scale";
import { buttonStyle, fieldStyle, inBox, openModal, styledText } from "./dialogs";

const KINDS = [
  ["all", "All"],
  ["melakarta", "Melakarta"],
  ["janya", "Janya"],
] as const;

function ragaCard(key: string, raga: RagaInfo, kritis: readonly string[] | undefined): HTMLElement {
  const card = document.createElement("div");
  card.className = "rd-card";
  card.dataset.key = key;
  card.style.cssText = "border-bottom:1px solid var(--border);padding:8px 0";
  const head = document.createElement("div");
  head.style.cssText = "display:flex;align-items:center;gap:6px";
  const name = styledText("div", "font-weight:600;flex:1", raga.name);
  const now = styledText("div", "font-family:var(--mono);font-size:12px;color:var(--accent);min-width:2.4em;text-align:right", "");
  now.className = "rd-now";
  const play = document.createElement("button");
  play.className = "rd-play";
  play.title = "Play arohanam / avarohanam";
  play.style.cssText = `${buttonStyle};padding:3px 9px`;
  play.textContent = "▶";
  head.append(name, now, play);
  const scale = styledText("div", "font-family:var(--mono);font-size:12px;color:var(--muted);margin-top:3px;white-space:pre-line", "");
  scale.textContent = `ā: ${raga.arohanam.join(" ")}\nav: ${raga.avarohanam.join(" ")}`;
  card.append(head, styledText("div", "font-size:11px;color:var(--muted);margin-top:1px", ragaInfoLine(raga)), scale);
  if (raga.pakad) {
    const pakad = styledText("div", "font-size:11.5px", "");
    const label = styledText("div", "display:inline;color:var(--muted)", "pakad:");
    pakad.append(label, " ", styledText("div", "display:inline;font-family:var(--mono)", raga.pakad));
    card.append(pakad);
  }
  if (kritis?.length) card.append(styledText("div", "font-size:11px;color:var(--muted)", `kritis: ${kritis.join(" · ")}`));
  return card;
}

/** A card's play button back to ▶ and its now-playing label empty. */
function showIdle(card: HTMLElement): void {
  card.querySelector(".rd-play")!.textContent = "▶";
  card.querySelector(".rd-now")!.textContent = "";
}

export function openRagaReference(): void {
  const ragas = referenceRagas();
  const kritis = kritiIndex();
  const filter: RagaFilter = { text: "", kind: "all", chakra: 0, mood: "" };
  let noteLength = 0.9;
  let playing: string | null = null;
  const chakraOptions = chakraNames.map((name, i) => `<option value="${i + 1}">Chakra ${i + 1} · ${name} (mela ${6 * i + 1}–${6 * i + 6})</option>`).join("");
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px">Raga reference <span style="color:var(--muted);font-size:11px;font-weight:normal">— 72 melakartas + janyas</span></div>` +
      `<div style="display:flex;gap:6px;margin:8px 0">${KINDS.map(([t, caption]) => `<button class="rd-t" data-t="${t}" style="${buttonStyle}${t === "all" ? ";border-color:var(--accent)" : ""}">${caption}</button>`).join("")}</div>` +
      `<select id="rd-chakra" style="${fieldStyle};width:100%;margin-bottom:6px"><option value="0">All chakras</option>${chakraOptions}</select>` +
      `<select id="rd-mood" style="${fieldStyle};width:100%;margin-bottom:6px"><option value="">All moods</option></select>` +
      `<input id="rd-q" placeholder="filter by name / mood / time…" style="${fieldStyle};width:100%;box-sizing:border-box">` +
      `<div style="display:flex;gap:6px;align-items:center;font-size:12px;margin-top:6px">▶ speed <span style="color:var(--muted)">fast</span>` +
      `<input id="rd-speed" type="range" min="0.35" max="1.5" step="0.05" value="0.9"><span style="color:var(--muted)">slow</span><span id="rd-speed-v">0.90s</span></div>` +
      `<div id="rd-count" style="font-size:11px;color:var(--muted);margin:6px 0"></div><div id="rd-list"></div>` +
      `<div style="display:flex;justify-content:flex-end;margin-top:10px"><button id="rd-close" style="${buttonStyle}">Close</button></div>`,
  );
  const get = <T extends HTMLElement = HTMLElement>(id: string) => inBox<T>(frame.box, id)!;
  const moodSelect = get<HTMLSelectElement>("rd-mood");
  for (const mood of ragaMoods()) {
    const o = document.createElement("option");
    o.value = o.textContent = mood;
    moodSelect.append(o);
  }
  const list = get("rd-list");
  // Every card is made once; a refresh only shows and hides them, so typing stays instant.
  const cards = ragas.map(([key, raga]) => ragaCard(key, raga, kritis.get(normKey(raga.name))));
  const none = styledText("div", "font-size:12px;color:var(--muted)", "no ragas match");
  list.append(...cards, none);
  const refresh = () => {
    stopScalePlayback();
    if (playing !== null) showIdle(cards[ragas.findIndex(([k]) => k === playing)]!);
    playing = null;
    let shown = 0;
    ragas.forEach(([, raga], i) => {
      const match = ragaMatches(raga, filter);
      cards[i]!.style.display = match ? "" : "none";
      if (match) shown++;
    });
    none.style.display = shown ? "none" : "";
    get("rd-count").textContent = `${shown} raga${shown === 1 ? "" : "s"}`;
  };
  for (const button of frame.box.querySelectorAll<HTMLButtonElement>(".rd-t")) {
    button.addEventListener("click", () => {
      filter.kind = button.dataset.t as RagaFilter["kind"];
      for (const other of frame.box.querySelectorAll<HTMLElement>(".rd-t")) other.style.borderColor = other === button ? "var(--accent)" : "var(--border)";
      refresh();
    });
  }
  get<HTMLSelectElement>("rd-chakra").addEventListener("change", (e) => {
    filter.chakra = Number.parseInt((e.target as HTMLSelectElement).value, 10) || 0;
    refresh();
  });
  moodSelect.addEventListener("change", () => {
    filter.mood = moodSelect.value;
    refresh();
  });
  get<HTMLInputElement>("rd-q").addEventListener("input", (e) => {
    filter.text = (e.target as HTMLInputElement).value.toLowerCase();
    refresh();
  });
  get<HTMLInputElement>("rd-speed").addEventListener("input", (e) => {
    noteLength = Number((e.target as HTMLInputElement).value) || 0.9;
    get("rd-speed-v").textContent = `${noteLength.toFixed(2)}s`;
  });
  list.addEventListener("click", (event) => {
    const button = (event.target as Element).closest<HTMLButtonElement>(".rd-play");
    const card = button?.closest<HTMLElement>(".rd-card");
    if (!button || !card) return;
    const key = card.dataset.key!;
    const label = card.querySelector<HTMLElement>(".rd-now")!;
    stopScalePlayback();
    if (playing === key) {
      playing = null;
      showIdle(card);
      return;
    }
    for (const other of cards) showIdle(other);
    playing = key;
    button.textContent = "■";
    const raga = ragas.find(([k]) => k === key)![1];
    void playRagaScale(
      raga,
      settingSa(currentSettings.defaultSa) || FALLBACK_SA,
      (name, index) => {
        if (index >= 0) {
          label.textContent = name;
          return;
        }
        showIdle(card);
        if (playing === key) playing = null;
      },
      noteLength,
    );
  });
  get("rd-close").addEventListener("click", () => {
    stopScalePlayback();
    frame.close();
  });
  refresh();
}

