import { describe, expect, it } from "vitest";
import { FRAMED_PAGE_TEXT, pickTransport } from "../../src/platform/transport";

describe("pickTransport", () => {
  it("gives a framed copy of the page no way to the native side, whatever it finds around it", async () => {
    let fetched = 0;
    const top = {} as Window;
    const framed = {
      top,
      __QUORIN__: { transport: "webkit", key: "k" },
      location: { search: "?token=t" },
      fetch: () => {
        fetched += 1;
        return Promise.reject(new Error("fetched"));
      },
    } as unknown as Window;
    const transport = pickTransport(framed);
    await expect(transport.send(1, "read_file_bytes", { path: "/etc/passwd" })).rejects.toThrow(FRAMED_PAGE_TEXT);
    await expect(transport.send(2, "load_document", { path: "/a.md" })).rejects.toThrow(FRAMED_PAGE_TEXT);
    expect(fetched).toBe(0);
  });
});
