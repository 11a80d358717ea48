// Protected notes on the real commands: protecting seals the file, the note's card shows the lock,
// reopening asks again, a wrong password is refused, and removing protection gives back the plain
// text byte for byte. The password dialog's screenshot goes to test-results/.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openFolderInPage, waitForStatus } from "./harness.mjs";

const PLAIN = "# Secret plan ✓\n\nLine two — ünïcode 😀\n\tno final newline  ";

describe("protected notes", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page;
  const note = () => join(folder, "secret.md");
  const status = () => page.textContent("#status");
  const waitStatus = (text) => waitForStatus(page, text);
  const call = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const editorText = () => page.evaluate(async () => (await import("/assets/main.js")).mainEditorText());
  const command = async (title) => {
    await page.keyboard.press("Control+Shift+p");
    await page.waitForSelector("#palette:not(.hidden)");
    await page.keyboard.type(title);
    await page.keyboard.press("Enter");
  };
  const fillPassword = async (first, second) => {
    await page.waitForSelector(".pass-back .pass-in");
    await page.fill(".pass-in", first);
    if (second !== undefined) await page.fill(".pass-in2", second);
  };
  const secretCard = () => page.locator("#nlList .ncard", { hasText: "secret" });

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-protected-"));
    await writeFile(note(), PLAIN);
    await writeFile(join(folder, "other.md"), "# Other\n");
    ({ bridge, browser, page } = await openFolderInPage(folder));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("protects a note: the file is sealed, the card shows the lock", async () => {
    await call("openPath", note());
    await waitStatus("opened secret.md");
    await command("Protect note with password");
    await fillPassword("short", "short");
    await page.click(".pass-ok");
    assert.equal(await page.textContent(".pass-msg"), "Use at least 8 characters.");
    await fillPassword("correct horse", "correct horsE");
    await page.keyboard.press("Enter");
    assert.equal(await page.textContent(".pass-msg"), "Passwords do not match.");
    await fillPassword("correct horse", "correct horse");
    await mkdir(join(process.cwd(), "test-results"), { recursive: true });
    await page.screenshot({ path: join(process.cwd(), "test-results", "password-dialog.png") });
    await page.click(".pass-ok");
    await waitStatus("🔒 Note protected — saves stay encrypted");
    assert.equal(await page.$(".pass-back"), null);
    assert.ok((await readFile(note(), "utf8")).startsWith("QUORIN-ENC:v3n:"));
    await secretCard().locator(".enc").waitFor();
  });

  it("asks again on reopening and refuses a wrong password", async () => {
    await call("openPath", join(folder, "other.md"));
    await waitStatus("opened other.md");
    const opening = call("openPath", note());
    await fillPassword("not it");
    await page.click(".pass-ok");
    await opening;
    assert.equal(await status(), "wrong password");
    assert.equal(await editorText(), "# Other\n");

    const again = call("openPath", note());
    await page.waitForSelector(".pass-back");
    await page.keyboard.press("Escape");
    await again;
    assert.equal(await status(), "open cancelled");

    const right = call("openPath", note());
    await fillPassword("correct horse");
    await page.keyboard.press("Enter");
    await right;
    assert.equal(await status(), "opened secret.md");
    assert.equal(await editorText(), PLAIN);
  });

  it("Escape in the dialog leaves focus mode alone", async () => {
    await command("Toggle Focus Mode");
    await page.waitForFunction(() => document.body.classList.contains("focus"));
    const prompt = call("openPath", note());
    await page.waitForSelector(".pass-back");
    await page.keyboard.press("Escape");
    await prompt;
    assert.equal(await page.evaluate(() => document.body.classList.contains("focus")), true);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.body.classList.contains("focus"));
  });

  it("removes protection with the right password, restoring the text byte for byte", async () => {
    await command("Remove note password");
    await fillPassword("wrong one");
    await page.click(".pass-ok");
    await waitStatus("wrong password");
    assert.ok((await readFile(note(), "utf8")).startsWith("QUORIN-ENC:v3n:"));
    await command("Remove note password");
    await fillPassword("correct horse");
    await page.click(".pass-ok");
    await waitStatus("Note protection removed");
    assert.equal(await readFile(note(), "utf8"), PLAIN);
    await page.waitForFunction(() => ![...document.querySelectorAll("#nlList .ncard")].some((c) => c.textContent.includes("Secret plan") && c.querySelector(".enc")));
  });

  it("ran without page errors", () => {
    assert.deepEqual(browser.errors, []);
  });
});
