// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  code,
  escapeHtml,
  openFloatingPanel,
  openModal,
  optionList,
  pickAudioFiles,
  ragaNameList,
  rich,
  showMessage,
  talaNameList,
} from "../../src/plugins/carnatic/views/dialogs";
import { elt } from "../../src/ui/dom";

const mouse = (target: EventTarget, type: string, x = 0, y = 0) =>
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y }));

afterEach(() => {
  document.body.innerHTML = "";
});

describe("modal and floating frames", () => {
  it("closes a modal on a mousedown on the dimmed area only; a second close is harmless", () => {
    const frame = openModal([elt("p", { id: "x" }, "hello")]);
    const backdrop = frame.box.parentElement!;
    mouse(frame.box.querySelector("#x")!, "mousedown");
    mouse(frame.box, "mousedown");
    expect(backdrop.isConnected).toBe(true);
    mouse(backdrop, "mousedown");
    expect(backdrop.isConnected).toBe(false);
    frame.close();
  });

  it("runs a modal's onClose once, however it closes", () => {
    let closed = 0;
    const byBackdrop = openModal([elt("p", "", "a")], () => closed++);
    mouse(byBackdrop.box.parentElement!, "mousedown");
    byBackdrop.close();
    const byButton = openModal([elt("p", "", "b")], () => closed++);
    byButton.close();
    byButton.close();
    expect(closed).toBe(2);
  });

  it("drags a floating panel by its handle, stopping at the left and top edges only", () => {
    const frame = openFloatingPanel([elt("b", "", "tool")]);
    const panel = frame.box.parentElement!;
    const handle = panel.firstElementChild!;
    expect(panel.parentElement).toBe(document.body);
    expect(handle.textContent).toBe("⠿  drag to move");
    panel.getBoundingClientRect = () => ({ left: 100, top: 50 }) as DOMRect;
    mouse(handle, "mousedown", 10, 10);
    expect(panel.style.right).toBe("auto");
    mouse(document, "mousemove", -500, 5000);
    expect([panel.style.left, panel.style.top]).toEqual(["0px", "5040px"]);
    mouse(document, "mouseup");
    mouse(document, "mousemove", 300, 300);
    expect(panel.style.left).toBe("0px");
    expect(panel.isConnected).toBe(true);
    frame.close();
    expect(panel.isConnected).toBe(false);
  });
});

describe("message box", () => {
  it("closes before its action runs, and finds its buttons in its own box", () => {
    const other = showMessage("First", "body");
    let openWhenRun: boolean | null = null;
    const frame = showMessage("Title", "<i>why</i>", {
      label: "<b>Go</b>",
      run: () => (openWhenRun = frame.box.isConnected),
    });
    const act = frame.box.querySelector<HTMLButtonElement>("#nt-act")!;
    expect(act.textContent).toBe("<b>Go</b>");
    act.click();
    expect(openWhenRun).toBe(false);
    expect(other.box.isConnected).toBe(true);
    other.box.querySelector<HTMLButtonElement>("#nt-ok")!.click();
    expect(other.box.isConnected).toBe(false);
  });
});

describe("dialog content from elements", () => {
  it("shows a message's title and body as text, never as markup", () => {
    const frame = showMessage("<b>a.wav</b>", "<img src=x onerror=alert(1)>");
    expect(frame.box.querySelector("b, img")).toBeNull();
    expect(frame.box.textContent).toBe("<b>a.wav</b><img src=x onerror=alert(1)>OK");
    frame.close();
  });

  it("keeps the text around inserted elements as text, and marks only the chosen option", () => {
    const parts = rich`type ${code("<S>")} & ${code("R")}`;
    const line = document.createElement("p");
    line.append(...parts);
    expect(line.innerHTML).toBe("type <code>&lt;S&gt;</code> &amp; <code>R</code>");
    const options = optionList(["<x>", [4, "four"], [5, "five"]], "4");
    expect(options.map((o) => [o.value, o.textContent, o.selected])).toEqual([
      ["<x>", "<x>", false],
      ["4", "four", true],
      ["5", "five", false],
    ]);
  });
});

describe("audio file picker", () => {
  const chooseButton = (box: HTMLElement) => box.querySelector<HTMLButtonElement>("#pk-go")!;
  const input = () => document.querySelector<HTMLInputElement>('input[type="file"]');

  it("labels its button by the count and ends with an empty list on cancel or the backdrop", async () => {
    const pick = pickAudioFiles([elt("p", "", "Pick")], true);
    const box = document.querySelector<HTMLElement>("#pk-cancel")!.closest("div")!.parentElement!;
    expect(chooseButton(box).textContent).toBe("Choose files…");
    box.querySelector<HTMLButtonElement>("#pk-cancel")!.click();
    await expect(pick).resolves.toEqual([]);

    const second = pickAudioFiles([elt("p", "", "Pick")], false);
    const backdrop = document.body.lastElementChild!;
    mouse(backdrop, "mousedown");
    await expect(second).resolves.toEqual([]);
  });

  it("ends with the chosen files once, removing its hidden inputs; a chooser cancel removes its input", async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(() => {});
    const pick = pickAudioFiles([], false);
    const box = document.body.lastElementChild!.firstElementChild as HTMLElement;
    chooseButton(box).click();
    input()!.dispatchEvent(new Event("cancel"));
    expect(input()).toBeNull();
    chooseButton(box).click();
    chooseButton(box).click();
    const [first, second] = document.querySelectorAll<HTMLInputElement>('input[type="file"]');
    expect(first!.accept).toBe("audio/*");
    const file = new File(["x"], "a.wav");
    Object.defineProperty(second!, "files", { value: [file] });
    second!.dispatchEvent(new Event("change"));
    await expect(pick).resolves.toEqual([file]);
    expect(input()).toBeNull();
    expect(box.isConnected).toBe(false);
    click.mockRestore();
  });

  it("lists raga and tala names in code-unit order", () => {
    for (const names of [ragaNameList(), talaNameList()]) {
      expect(names.length).toBeGreaterThan(5);
      expect(names).toEqual([...names].sort());
    }
    expect(ragaNameList()).toContain("Mohanam");
    expect(talaNameList()).toContain("Adi");
  });

  it("escapes text meant for markup", () => {
    expect(escapeHtml(`<img src=x onerror="a('b')">&`)).toBe("&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;");
  });
});
