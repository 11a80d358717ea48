// Batch transcription's note names (from the recordings' file names, never one already taken) and
// its plain-text error report.

/** The note name a recording's file name suggests. */
export function batchBaseName(fileName: string): string {
  const stem = fileName.replace(/\.[^.]*$/, "");
  return stem.replace(/[^A-Za-z0-9_ -]+/g, "_").trim() || "transcription";
}

/** The base name, or "{base} (n)" from 2 upward, whose lower-cased ".md" file is not taken; the
 *  chosen name joins the taken names. */
export function uniqueNoteName(base: string, taken: Set<string>): string {
  let name = base;
  for (let n = 2; taken.has(`${name}.md`.toLowerCase()); n++) name = `${base} (${n})`;
  taken.add(`${name}.md`.toLowerCase());
  return name;
}

export interface BatchFailure {
  file: string;
  msg: string;
}

export interface BatchReportInfo {
  when: string;
  platform: string;
  vault: string;
  saved: number;
  total: number;
  failures: readonly BatchFailure[];
}

export function batchErrorReport(info: BatchReportInfo): string {
  const lines = [
    "Quorin — batch transcription error report",
    `when: ${info.when}`,
    `platform: ${info.platform}`,
    `vault: ${info.vault}`,
    `result: ${info.saved} saved, ${info.failures.length} failed of ${info.total}`,
    "",
  ];
  for (const f of info.failures) lines.push(`• ${f.file}`, `    ${f.msg}`);
  return lines.join("\n");
}

/** The note written for one recording. */
export function batchNoteText(name: string, fileName: string, block: string): string {
  return `# ${name}\n\n> Transcribed from **${fileName}** — best-effort draft, please verify & correct.\n${block}`;
}
