// The raga reference: the Carnatic raga table filtered by kind, chakra, mood and text, each raga's
// scale, phrase and compositions, and its scale played with the sounding swara shown.
import { elt } from "../../../ui/dom";
import { kritiIndex, ragaInfoLine, ragaMatches, ragaMoods, referenceRagas, type RagaFilter } from "../data/reference";
import { normKey } from "../data/lookup";
import { chakraNames, type RagaInfo } from "../data/ragas";
import { settingSa } from "../analysis/frame-pitch";
import { FALLBACK_SA } from "../analysis/practice";
import { currentSettings } from "../settings";
import { playRagaScale, stopScalePlayback } from "../sound/scale";
import { dialogButton, dialogField, inBox, openModal, optionList, speedLine } from "./dialogs";

const KINDS = [
  ["all", "All"],
  ["melakarta", "Melakarta"],
  ["janya", "Janya"],
] as const;

function ragaCard(key: string, raga: RagaInfo, kritis: readonly string[] | undefined): HTMLElement {
  const play = elt("button", { class: "cn-button rd-play", title: "Play arohanam / avarohanam" }, "▶");
  const card = elt(
    "div",
    { class: "rd-card", "data-key": key },
    elt("div", "rd-head", elt("div", "rd-name", raga.name), elt("div", "rd-now"), play),
    elt("div", "rd-info", ragaInfoLine(raga)),
    elt("div", "rd-scale", `ā: ${raga.arohanam.join(" ")}\nav: ${raga.avarohanam.join(" ")}`),
  );
  if (raga.pakad) card.append(elt("div", "rd-pakad", elt("div", "rd-pakad-label", "pakad:"), " ", elt("div", "rd-pakad-text", raga.pakad)));
  if (kritis?.length) card.append(elt("div", "rd-kritis", `kritis: ${kritis.join(" · ")}`));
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
  const chakras = chakraNames.map((name, i) => [i + 1, `Chakra ${i + 1} · ${name} (mela ${6 * i + 1}–${6 * i + 6})`] as const);
  const frame = openModal([
    elt("div", "cn-heading", "Raga reference ", elt("span", "rd-sub", "— 72 melakartas + janyas")),
    elt("div", "rd-kinds", ...KINDS.map(([t, caption]) => dialogButton(caption, { class: t === "all" ? "rd-t cn-chosen" : "rd-t", "data-t": t }))),
    dialogField("select", { id: "rd-chakra", class: "rd-wide" }, ...optionList([["0", "All chakras"], ...chakras])),
    dialogField("select", { id: "rd-mood", class: "rd-wide" }, ...optionList([["", "All moods"], ...ragaMoods()])),
    dialogField("input", { id: "rd-q", placeholder: "filter by name / mood / time…", class: "cn-wide" }),
    speedLine(
      "rd-speed",
      "▶ speed ",
      elt("input", { id: "rd-speed", type: "range", min: "0.35", max: "1.5", step: "0.05", value: "0.9" }),
      elt("span", { id: "rd-speed-v" }, "0.90s"),
    ),
    elt("div", { id: "rd-count", class: "rd-count" }),
    elt("div", { id: "rd-list" }),
    elt("div", "cn-foot cn-foot-near", dialogButton("Close", { id: "rd-close" })),
  ]);
  const get = <T extends HTMLElement = HTMLElement>(id: string) => inBox<T>(frame.box, id)!;
  const moodSelect = get<HTMLSelectElement>("rd-mood");
  const list = get("rd-list");
  // Every card is made once; a refresh only shows and hides them, so typing stays instant.
  const cards = ragas.map(([key, raga]) => ragaCard(key, raga, kritis.get(normKey(raga.name))));
  const none = elt("div", "kn-empty", "no ragas match");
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
      for (const other of frame.box.querySelectorAll<HTMLElement>(".rd-t")) other.classList.toggle("cn-chosen", other === button);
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

