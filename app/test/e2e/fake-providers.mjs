// Stand-in model servers on 127.0.0.1 (an ephemeral port) for the AI tests and benchmarks: an
// Ollama-shaped one (GET /api/tags, POST /api/chat streaming JSON lines) and an OpenAI-shaped one
// (POST /v1/chat/completions streaming server-sent events, or a scripted status). Each records
// every request's method, path, headers and body. A reply is a list of pieces with a delay before
// each, set per server with `reply`; `onFirstWrite` is told the time the first piece was written.
import { createServer } from "node:http";

const wait = (ms) => (ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : Promise.resolve());

async function readBody(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return Buffer.concat(chunks).toString("utf8");
}

/** Starts one server; `shape` is "ollama" or "openai". Resolves once it listens. */
export async function startFakeProvider(shape, { models = [] } = {}) {
  const fake = {
    requests: [],
    /** {pieces: [text], delayMs (before each piece), status, body} for the next replies. */
    script: { pieces: ["Hello", " world"], delayMs: 0 },
    onFirstWrite: null,
    url: "",
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
  const line = (piece) =>
    shape === "ollama"
      ? `${JSON.stringify({ message: { role: "assistant", content: piece }, done: false })}\n`
      : `data: ${JSON.stringify({ choices: [{ delta: { content: piece } }] })}\n\n`;
  const server = createServer(async (request, response) => {
    const body = await readBody(request);
    fake.requests.push({ method: request.method, path: request.url, headers: request.headers, body: body ? JSON.parse(body) : null });
    if (shape === "ollama" && request.method === "GET" && request.url === "/api/tags") {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify({ models: models.map((name) => ({ name })) }));
      return;
    }
    const script = fake.script;
    if (script.status && script.status !== 200) {
      response.writeHead(script.status, { "content-type": "application/json" });
      response.end(script.body ?? "");
      return;
    }
    response.writeHead(200, { "content-type": shape === "ollama" ? "application/x-ndjson" : "text/event-stream" });
    response.flushHeaders();
    let first = true;
    for (const piece of script.pieces) {
      await wait(script.delayMs);
      if (response.destroyed) return;
      response.write(line(piece));
      if (first) fake.onFirstWrite?.(performance.timeOrigin + performance.now());
      first = false;
    }
    response.end(shape === "ollama" ? `${JSON.stringify({ message: { content: "" }, done: true })}\n` : "data: [DONE]\n\n");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  fake.url = `http://127.0.0.1:${server.address().port}${shape === "openai" ? "/v1" : ""}`;
  return fake;
}
