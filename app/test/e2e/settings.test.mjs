// A folder's own settings on the real commands: its dark theme, custom style sheet and key map
// apply when it is opened; the palette's Toggle Theme and the preferences dialog (reached by the
// window menu's event) write config.json with every editor key. Screenshots go to test-results/.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openFolderInPage, waitForStatus } from "./harness.mjs";

const EDITOR_KEYS = ["lineNumbers", "highlightWhitespace", "rectangularSelection", "theme", "fontSize", "fontFamily", "tabSize", "lineWrap", "modalEditing"];

/** The config.json the page wrote, with every editor key of its exact type. */
async function savedConfig(path) {
  const config = JSON.parse(await readFile(path, "utf8"));
  assert.deepEqual(Object.keys(config.editor), EDITOR_KEYS);
  for (const key of ["fontSize", "tabSize"]) assert.ok(Number.isInteger(config.editor[key]), `${key} is an integer`);
  for (const key of ["lineNumbers", "highlightWhitespace", "rectangularSelection", "lineWrap"]) assert.equal(typeof config.editor[key], "boolean");
  for (const key of ["theme", "fontFamily", "modalEditing"]) assert.equal(typeof config.editor[key], "string");
  return config;
}

describe("folder settings, palette and preferences", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page;
  const configPath = () => join(folder, ".quorin", "config.json");
  const shot = async (name) => {
    const dir = join(process.cwd(), "test-results");
    await mkdir(dir, { recursive: true });
    await page.screenshot({ path: join(dir, name) });
  };
  const waitFile = async (check) => {
    for (let i = 0; i < 100; i++) {
      try {
        const config = await savedConfig(configPath());
        if (check(config)) return config;
      } catch {
        // not written yet
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("config.json never matched");
  };

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-settings-"));
    await mkdir(join(folder, ".quorin"));
    await mkdir(join(folder, "Journal"));
    await writeFile(join(folder, "Journal", "day <1>.md"), "# Day <b>one</b>\n");
    await writeFile(join(folder, "ideas.md"), "# Ideas\n");
    await writeFile(
      join(folder, ".quorin", "config.json"),
      JSON.stringify({ tagColors: { work: "#cc3300" }, editor: { theme: "dark", fontSize: 18 } }),
    );
    await writeFile(join(folder, ".quorin", "custom.css"), "#status { outline: 3px solid rgb(1, 2, 3); }\n");
    await writeFile(join(folder, ".quorin", "keymap.json"), JSON.stringify({ "palette.commands": "Mod-k", "help": "Mod-Shift-h" }));
    await mkdir(join(folder, ".quorin", "carnatic"));
    await writeFile(join(folder, ".quorin", "carnatic", "settings.json"), JSON.stringify({ defaultTempo: 90, mine: "first" }));
    ({ bridge, browser, page } = await openFolderInPage(folder));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("applies the folder's theme, font size, custom style sheet and key map", async () => {
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--editor-font-size")), "18px");
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("status")).outlineColor), "rgb(1, 2, 3)");
    assert.equal(await page.evaluate(() => document.head.lastElementChild?.id), "quorin-custom-css");
    await page.keyboard.press("Control+Shift+h");
    await page.waitForSelector("#modal:not(.hidden)");
    assert.equal(await page.textContent("#modalTitle"), "Help");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+k");
    await page.waitForSelector("#palette:not(.hidden)");
    assert.equal(await page.inputValue("#palInput"), ">");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#palette"), false);
  });

  it("finds notes by path, shown as text, and opens one", async () => {
    await page.keyboard.press("Control+p");
    await page.keyboard.type("jd1");
    const row = page.locator("#palList .pal-item").first();
    assert.equal(await row.locator(".a").textContent(), "Journal/day <1>.md");
    assert.deepEqual(await row.locator("mark").allTextContents(), ["J", "d", "1"]);
    await shot("palette-files.png");
    await page.keyboard.press("Enter");
    await waitForStatus(page, "opened day <1>.md");
  });

  it("toggles the theme from the palette and saves all nine editor keys", async () => {
    await page.keyboard.press("Control+k");
    await page.keyboard.type("toggle theme");
    await shot("palette-commands.png");
    await page.keyboard.press("Enter");
    const config = await waitFile((c) => c.editor.theme === "light");
    assert.equal(await page.getAttribute("html", "data-theme"), "");
    assert.deepEqual(config.tagColors, { work: "#cc3300" });
    assert.equal(config.editor.fontSize, 18);
  });

  it("opens the preferences on the menu event and shows line numbers once switched on", async () => {
    assert.equal(await page.$(".cm-lineNumbers"), null);
    await control(bridge, "/__test/emit", { event: "menu:settings" });
    await page.waitForSelector("#modal:not(.hidden) [data-toggle=lineNumbers]");
    assert.equal(await page.textContent("#modalTitle"), "Editor Preferences");
    const keyRows = await page.locator(".key-row").allTextContents();
    assert.ok(keyRows.includes("Command paletteCtrl+K"), keyRows.join("|"));
    assert.ok(keyRows.includes("Quick-open fileCtrl+P"));
    await shot("preferences.png");
    await page.click("label.pref-row:has([data-toggle=lineNumbers])");
    await page.waitForSelector(".cm-lineNumbers");
    const config = await waitFile((c) => c.editor.lineNumbers === true);
    assert.equal(config.editor.theme, "light");
    await page.fill("[data-num=fontSize]", "40");
    await page.press("[data-num=fontSize]", "Enter");
    assert.equal(await page.inputValue("[data-num=fontSize]"), "32");
    await waitFile((c) => c.editor.fontSize === 32);
    await page.keyboard.press("Escape");
  });

  it("closes only the palette on Escape in focus mode; the next Escape leaves focus mode", async () => {
    await page.keyboard.press("Control+k");
    await page.keyboard.type("focus mode");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.body.classList.contains("focus")), true);
    await page.keyboard.press("Control+k");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#palette"), false);
    assert.equal(await page.evaluate(() => document.body.classList.contains("focus")), true);
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.body.classList.contains("focus")), false);
  });

  it("shows About with the logo of the theme in use", async () => {
    await page.click("#aboutBtn");
    await page.waitForFunction(() => document.querySelector("#modal img.about-wordmark")?.naturalWidth > 0);
    assert.equal(await page.getAttribute("img.about-wordmark", "alt"), "Quorin — Markdown Editor");
    assert.match(await page.getAttribute("img.about-wordmark", "src"), /about-logo-light/);
    assert.equal(await page.textContent(".about-meta"), "Version0.1.0Released2026-08-02EngineWebKitGTK + CodeMirror 6PrivacyOffline · no telemetry");
    await shot("about.png");
    await page.keyboard.press("Escape");
  });

  it("closes the music settings on Escape, and when another folder opens under them, leaving each folder its own file", async () => {
    const other = await mkdtemp(join(tmpdir(), "quorin-other-"));
    const otherSettings = join(other, ".quorin", "carnatic", "settings.json");
    const music = () => page.evaluate(async () => (await import("/assets/main.js")).music.currentSettings);
    try {
      await writeFile(join(other, "b.md"), "b\n");
      await mkdir(join(other, ".quorin", "carnatic"), { recursive: true });
      await writeFile(otherSettings, '{"defaultTempo":130}');
      await page.waitForFunction(async () => (await import("/assets/main.js")).music.currentSettings.mine === "first");
      const openMusicSettings = async () => {
        await page.keyboard.press("Control+k");
        await page.keyboard.type("Carnatic: settings");
        await page.keyboard.press("Enter");
        await page.waitForSelector(".cn-set-back");
      };
      await openMusicSettings();
      assert.equal(await page.evaluate(() => document.activeElement?.id), "s-sa");
      await page.keyboard.press("Escape");
      await page.waitForSelector(".cn-set-back", { state: "detached" });
      await openMusicSettings();
      assert.equal(await page.inputValue('[id="s-tempo"]'), "90");
      await control(bridge, "/__test/dialog", { open: [other] });
      await page.keyboard.press("Control+o");
      await waitForStatus(page, "vault: 1 files");
      await page.waitForSelector(".cn-set-back", { state: "detached" });
      await page.waitForFunction(async () => (await import("/assets/main.js")).music.currentSettings.defaultTempo === 130);
      assert.equal((await music()).mine, undefined);
      assert.equal(await readFile(otherSettings, "utf8"), '{"defaultTempo":130}');
      assert.deepEqual(JSON.parse(await readFile(join(folder, ".quorin", "carnatic", "settings.json"), "utf8")), { defaultTempo: 90, mine: "first" });
    } finally {
      await control(bridge, "/__test/dialog", { open: [folder] });
      await page.keyboard.press("Control+o");
      await page.waitForFunction(async () => (await import("/assets/main.js")).music.currentSettings.mine === "first");
      await rm(other, { recursive: true, force: true });
    }
  });

  it("replaces every setting when a folder without its own opens", async () => {
    const plain = await mkdtemp(join(tmpdir(), "quorin-plain-"));
    try {
      await writeFile(join(plain, "a.md"), "a\n");
      await control(bridge, "/__test/dialog", { open: [plain] });
      await page.click("#openFolderBtn");
      await waitForStatus(page, "vault: 1 files");
      assert.equal(await page.textContent("#quorin-custom-css"), "");
      await page.waitForSelector(".cm-lineNumbers", { state: "detached" });
      await page.keyboard.press("Control+k");
      assert.equal(await page.isVisible("#palette"), false);
      await page.keyboard.press("Control+Shift+p");
      await page.waitForSelector("#palette:not(.hidden)");
      await page.keyboard.press("Escape");
    } finally {
      await rm(plain, { recursive: true, force: true });
    }
    assert.deepEqual(browser.errors, []);
  });
});
