// The file exports of a block (MIDI, LilyPond, MusicXML, WAV, SVG, PNG): build the content, ask where to save it, write it, report.
import { hostApi } from "../host";
import { sequenceScore } from "../notation/sequence";
import { srutiHz, type Score } from "../notation/score";
import { DEFAULT_SA, renderNotesToWav, sequenceNotes } from "../sound/playback";
import { buildLilyPond } from "../exports/lilypond";
import { buildMidi } from "../exports/midi";
import { buildMusicXml } from "../exports/musicxml";
import { exportFileStem } from "../exports/names";
import { buildScoreSvg, rasterizeSvg } from "../exports/typeset";
import { errorText } from "../../../platform/error-text";

export interface ExportKind {
  label: string;
  filter: string;
  extensions: string[];
}

const MIDI: ExportKind = { label: "MIDI", filter: "MIDI", extensions: ["mid"] };
const LILYPOND: ExportKind = { label: "LilyPond", filter: "LilyPond", extensions: ["ly"] };
const MUSICXML: ExportKind = { label: "MusicXML", filter: "MusicXML", extensions: ["musicxml", "xml"] };
const WAV: ExportKind = { label: "WAV", filter: "WAV audio", extensions: ["wav"] };

type Content = { bytes: Uint8Array } | { text: string };


/** Save dialog, then the write; the status says which export did what. A cancel says nothing, and
 *  takes back the "rendering…" line of an export that made its content before asking. */
export async function saveExport(score: Score, kind: ExportKind, content: () => Content, rendered = false): Promise<void> {
  const api = hostApi;
  if (!api) return;
  try {
    const path = await api.invoke<string | string[] | null>("plugin:dialog|save", {
      options: {
        defaultPath: `${exportFileStem(score.meta)}.${kind.extensions[0]}`,
        filters: [{ name: kind.filter, extensions: kind.extensions }],
      },
    });
    if (typeof path !== "string") {
      if (rendered) api.setStatus("");
      return;
    }
    const made = content();
    if ("bytes" in made) await api.invoke("write_bytes", { path, bytes: made.bytes });
    else await api.invoke("write_file", { path, contents: made.text });
    api.setStatus(`exported ${kind.label}`);
  } catch (error) {
    api.setStatus(`${kind.label} export error: ${errorText(error)}`);
  }
}

export const exportMidi = (score: Score) => saveExport(score, MIDI, () => ({ bytes: buildMidi(score) }));
export const exportLilyPond = (score: Score) => saveExport(score, LILYPOND, () => ({ text: buildLilyPond(score) }));
export const exportMusicXml = (score: Score) => saveExport(score, MUSICXML, () => ({ text: buildMusicXml(score) }));

export async function exportWav(score: Score): Promise<void> {
  const api = hostApi;
  if (!api) return;
  let bytes: Uint8Array | null;
  try {
    // The melody at the block's sruti, from 0.05 s: no lead-in, percussion or speed factor.
    const { events, bpm } = sequenceScore(score);
    const { notes, end } = sequenceNotes(events, 60 / bpm, srutiHz(score.meta) ?? DEFAULT_SA, 0.05);
    if (notes.length === 0) {
      api.setStatus("nothing to render");
      return;
    }
    api.setStatus("rendering WAV…");
    bytes = await renderNotesToWav(notes, end + 0.4);
  } catch (error) {
    api.setStatus(`WAV export error: ${errorText(error)}`);
    return;
  }
  if (!bytes) {
    api.setStatus("audio render unavailable");
    return;
  }
  const wav = bytes;
  await saveExport(score, WAV, () => ({ bytes: wav }), true);
}

const SVG: ExportKind = { label: "SVG", filter: "SVG", extensions: ["svg"] };
const PNG: ExportKind = { label: "PNG", filter: "PNG image", extensions: ["png"] };

export const exportSvg = (score: Score): Promise<void> => saveExport(score, SVG, () => ({ text: buildScoreSvg(score) }));

/** The PNG is drawn before the save dialog, so a page that cannot draw it asks nothing. */
export async function exportPng(score: Score): Promise<void> {
  const api = hostApi;
  if (!api) return;
  api.setStatus("rendering PNG…");
  const png = await rasterizeSvg(buildScoreSvg(score));
  if (!png) {
    api.setStatus("PNG render unavailable");
    return;
  }
  await saveExport(score, PNG, () => ({ bytes: png }), true);
}
