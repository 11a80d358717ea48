import { afterEach, describe, expect, it, vi } from "vitest";
import { coalescedAfterPaint } from "../../src/ui/after-paint";

const frames: FrameRequestCallback[] = [];
/** Runs the frame callbacks waiting now, as the browser does when it starts a frame. */
const frame = () => frames.splice(0).forEach((callback) => callback(0));
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.unstubAllGlobals());

describe("coalescedAfterPaint", () => {
  it("runs the work once after the next frame however often it is requested before then", async () => {
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    let runs = 0;
    const request = coalescedAfterPaint(() => runs++);
    request();
    request();
    await tick();
    expect(runs).toBe(0);
    frame();
    expect(runs).toBe(0);
    await tick();
    expect(runs).toBe(1);
    request();
    frame();
    await tick();
    expect(runs).toBe(2);
  });

  it("runs on the next turn where there are no frames", async () => {
    vi.stubGlobal("requestAnimationFrame", undefined);
    let runs = 0;
    coalescedAfterPaint(() => runs++)();
    await tick();
    expect(runs).toBe(1);
  });
});
