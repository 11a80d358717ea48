import { afterEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint, coalescedAfterPaint } from "../../src/ui/after-paint";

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

describe("afterNextPaint", () => {
  const settled = (promise: Promise<void>) => {
    const state = { done: false };
    void promise.then(() => (state.done = true));
    return state;
  };

  it("settles only once the next frame has been painted", async () => {
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const painted = settled(afterNextPaint());
    await tick();
    expect(painted.done).toBe(false);
    frame();
    await tick();
    expect(painted.done).toBe(true);
  });

  it("does not wait for frames a hidden page will not draw", async () => {
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("document", { visibilityState: "hidden" });
    const painted = settled(afterNextPaint());
    await tick();
    expect(painted.done).toBe(true);
    expect(frames).toHaveLength(0);
  });
});
