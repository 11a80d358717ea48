import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { sequenceScore } from "../../src/plugins/carnatic/notation/sequence";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import { buildMidi, midiVarLen } from "../../src/plugins/carnatic/exports/midi";
import { buildLilyPond, lilyPondDuration, lilyPondPitch, lilyPondString } from "../../src/plugins/carnatic/exports/lilypond";
import { buildMusicXml } from "../../src/plugins/carnatic/exports/musicxml";
import { escapeXml, exportFileStem } from "../../src/plugins/carnatic/exports/names";

const block = (text: string) => parseScore(text, "carnatic");
const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(" ");

describe("MIDI", () => {
  it.each([
    [0, [0x00]],
    [127, [0x7f]],
    [128, [0x81, 0x00]],
    [480, [0x83, 0x60]],
    [0x3fff, [0xff, 0x7f]],
    [0x200000, [0x81, 0x80, 0x80, 0x00]],
  ])("midiVarLen(%s)", (value, bytes) => {
    expect(midiVarLen(value)).toEqual(bytes);
  });

  it("writes one S of one beat at tempo 80 as the 20-byte track", () => {
    const bytes = buildMidi(block("tempo: 80\nS"));
    expect(hex(bytes.subarray(0, 22))).toBe("4d 54 68 64 00 00 00 06 00 00 00 01 01 e0 4d 54 72 6b 00 00 00 14");
    expect(hex(bytes.subarray(22))).toBe("00 ff 51 03 0b 71 b0 00 90 3c 50 83 60 80 3c 00 00 ff 2f 00");
  });

  it("turns leading holds into the first note's delta, speeds into ticks, octaves into notes", () => {
    // Two holds (2 beats = 960 ticks), S+ at speed 3 (60 ticks), N3 an octave down.
    const track = hex(buildMidi(block("raga: Mayamalavagowla\n, , ( ( ( S+ ) ) ) N-")).subarray(22 + 7, -4));
    expect(track).toBe("87 40 90 48 50 3c 80 48 00 00 90 3b 50 83 60 80 3b 00");
  });

  it("writes only tempo and end for a block without sounding swaras; notes out of range are rests", () => {
    expect(buildMidi(block("X , ;")).length).toBe(22 + 11);
    const far = hex(buildMidi(block("S++++++ R")).subarray(22 + 7));
    expect(far.startsWith("83 60 90 3e 50")).toBe(true);
  });
});

describe("LilyPond", () => {
  it.each([
    [4, "1"], [3, "2."], [2.5, "2."], [1, "4"], [0.125, "32"], [0.0625, "32"], [0.625, "8."], [7, "1"],
  ])("duration of %s beats is %s", (beats, token) => {
    expect(lilyPondDuration(beats)).toBe(token);
  });

  it.each([[60, "c'"], [48, "c"], [36, "c,"], [72, "c''"], [59, "b"], [61, "cis'"], [-11, "cis,,,,,"]])("pitch of MIDI %s is %s", (m, name) => {
    expect(lilyPondPitch(m)).toBe(name);
  });

  it.each([
    ['a "quoted" title', '"a \\"quoted\\" title"'],
    ["back\\slash", '"back\\\\slash"'],
    ['q\\"#(display (* 1111 3))#"', '"q\\\\\\"#(display (* 1111 3))#\\""'],
  ])("quotes %s as %s", (value, quoted) => {
    expect(lilyPondString(value)).toBe(quoted);
  });

  it("writes header, melody and quoted lyrics with _ for notes without a word", () => {
    const text = buildLilyPond(
      block(
        "kriti: Sri \"Test\"\nraga: Mohanam\ntala: Adi\ncomposer: Someone\ntempo: 90\nprovenance: user-transcribed (from a\\ recording)\n" +
          "S R , G\nSa: sa - 2 #(x)",
      ),
    );
    expect(text).toBe(
      [
        '\\version "2.20.0"',
        "% provenance: user-transcribed (from a\\ recording)",
        "\\header {",
        '  title = "Sri \\"Test\\""',
        '  composer = "Someone"',
        '  subtitle = "Raga Mohanam · Adi"',
        "}",
        "melody = { \\tempo 4 = 90 c'4 d'2 e'4 }",
        'words = \\lyricmode { "sa" "-" "#(x)" }',
        "\\score {",
        "  \\new Staff <<",
        '    \\new Voice = "mel" { \\melody }',
        '    \\new Lyrics \\lyricsto "mel" { \\words }',
        "  >>",
        "  \\layout { }",
        "}",
        "",
      ].join("\n"),
    );
  });

  it("marks a draft and writes no lyrics when every word is _ or empty", () => {
    const text = buildLilyPond(block("type: Varnam\nprovenance: ai-generated-draft\n, S\nSa: _ _"));
    expect(text).toContain("% provenance: ai-generated-draft — DRAFT, not the traditional tune\n");
    expect(text).toContain('  title = "Varnam"\n');
    expect(text).toContain("melody = { \\tempo 4 = 80 r4 c'4 }\n");
    expect(text).toContain("  \\new Staff { \\melody }\n");
    expect(text).not.toContain("lyricmode");
    expect(buildLilyPond(block("tempo: 500"))).toContain('  title = "Carnatic score"\n');
    // A line break inside the provenance would end the comment and let the rest be read as input.
    const broken = buildLilyPond({ meta: { provenance: "user-authored (a\r\\score { }\nb)" }, items: [] });
    expect(broken).toContain("% provenance: user-authored (a \\score { } b)\n");
    expect(buildLilyPond(block("tempo: 500"))).toContain("melody = { \\tempo 4 = 400  }\n");
  });
});

describe("MusicXML and names", () => {
  it("writes the partwise document with the tempo as a sound in the measure", () => {
    const xml = buildMusicXml(block("kriti: A & B <c>\nprovenance: pd-source\nS+ , N- R2 X"));
    const [decl, doctype, body] = xml.split("\n");
    expect(decl).toBe('<?xml version="1.0" encoding="UTF-8"?>');
    expect(doctype).toContain('PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN"');
    expect(body).toBe(
      '<score-partwise version="3.1"><work><work-title>A &amp; B &lt;c&gt;</work-title></work>' +
        '<identification><miscellaneous><miscellaneous-field name="provenance">pd-source</miscellaneous-field></miscellaneous></identification>' +
        '<part-list><score-part id="P1"><part-name>Voice</part-name></score-part></part-list><part id="P1"><measure number="1">' +
        "<attributes><divisions>4</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
        '<sound tempo="80"/>' +
        "<note><pitch><step>C</step><octave>5</octave></pitch><duration>8</duration><type>quarter</type></note>" +
        "<note><pitch><step>B</step><octave>3</octave></pitch><duration>4</duration><type>quarter</type></note>" +
        "<note><pitch><step>D</step><octave>4</octave></pitch><duration>4</duration><type>quarter</type></note>" +
        "<note><rest/><duration>4</duration><type>quarter</type></note>" +
        "</measure></part></score-partwise>",
    );
    const eighth = buildMusicXml(block("R1 ( ( ( G2 ) ) )"));
    expect(eighth).toContain("<divisions>8</divisions><key>");
    expect(eighth).toContain("<step>C</step><alter>1</alter><octave>4</octave></pitch><duration>8</duration>");
    expect(eighth).toContain("<step>D</step><alter>1</alter><octave>4</octave></pitch><duration>1</duration>");
  });

  // What musicxml2ly makes of the file, in absolute pitches: [MIDI note or null for a rest, beats].
  function readBack(xml: string): [number | null, number][] {
    const dir = mkdtempSync(join(tmpdir(), "musicxml-"));
    try {
      const file = join(dir, "score.musicxml");
      writeFileSync(file, xml);
      const valid = spawnSync("xmllint", ["--nonet", "--noout", "--valid", file], {
        encoding: "utf8",
        env: { ...process.env, XML_CATALOG_FILES: resolve("test/e2e/fixtures/musicxml-catalog.xml") },
      });
      expect(valid.status, valid.stderr).toBe(0);
      const ly = execFileSync("musicxml2ly", ["--absolute", "-o", "-", file], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
      const letters: Record<string, number> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };
      return [...ly.matchAll(/(?<=\s)(r|([a-g])((?:is|es)*)([',]*))4(?:\*(\d+)(?:\/(\d+))?)?(?=\s)/g)].map((m) => {
        const beats = Number(m[5] ?? 1) / Number(m[6] ?? 1);
        if (m[1] === "r") return [null, beats];
        const accidentals = (m[3]!.match(/is/g)?.length ?? 0) - (m[3]!.match(/es/g)?.length ?? 0);
        const octaves = (m[4]!.match(/'/g)?.length ?? 0) - (m[4]!.match(/,/g)?.length ?? 0);
        return [48 + letters[m[2]!]! + accidentals + 12 * octaves, beats];
      });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  it("writes every length whole and octaves 0 to 9, which xmllint accepts and musicxml2ly reads back", () => {
    // A two-beat rest, then halves, quarters and eighths of a beat, a 1/16 beat held on, and the
    // lowest and highest octaves MusicXML has.
    const score = block(", , S ( R ( G ( M ) ) ) ; P ( ( ( ( D2 ) ) ) ) , S---- N3+++++ R1");
    const events = sequenceScore(score).events.map((e): [number | null, number] => [e.semi === null ? null : 60 + e.semi, e.beats]);
    expect(events).toEqual([[null, 2], [60, 1], [62, 0.5], [64, 0.25], [65, 2.125], [67, 1], [69, 1.0625], [12, 1], [131, 1], [61, 1]]);
    const xml = buildMusicXml(score);
    expect(xml).toContain("<divisions>16</divisions>");
    expect(readBack(xml)).toEqual(events);
  });

  it.each([
    ["S-----", 1],
    ["S R N3+++++ S++++++", 4],
  ])("refuses %s: a swara outside the octaves MusicXML can write", (row, n) => {
    expect(() => buildMusicXml(block(row))).toThrow(`swara ${n} lies outside the octaves MusicXML can write (C0 to B9)`);
  });

  it.each([
    ["a<b>&c", "a&lt;b&gt;&amp;c"],
    ['say "hi"', 'say "hi"'],
    ["tab\tline\ncr\r", "tab\tline\ncr\r"],
    ["bell\u0007null\u0000esc\u001b", "bellnullesc"],
  ])("escapeXml(%j)", (text, escaped) => {
    expect(escapeXml(text)).toBe(escaped);
  });

  it.each([
    [{ kriti: "Vatapi Ganapatim" }, "Vatapi-Ganapatim"],
    [{ raga: "Sri (demo)" }, "Sri-demo-"],
    [{ kriti: "", raga: "Kalyani" }, "Kalyani"],
    [{ title: "Ignored" }, "score"],
    [{ kriti: "../../etc/passwd" }, "-etc-passwd"],
  ])("exportFileStem(%j) is %s", (meta, stem) => {
    expect(exportFileStem(meta)).toBe(stem);
  });
});
