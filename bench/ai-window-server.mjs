// The fake Ollama server and folder of the window's AI benchmark: fills the folder given as the
// argument, then prints "url <address>" and, for every reply, "first-write <wall-clock ms>" when
// its first line was written. Runs until it is stopped.
import { join } from "node:path";
import { prepareAiFolder } from "./ai-bench-setup.mjs";

const { startFakeProvider } = await import(join(import.meta.dirname, "../app/test/e2e/fake-providers.mjs"));
const ollama = await startFakeProvider("ollama", { models: ["llama3.1:8b"] });
ollama.script = { pieces: ["first", " second"], delayMs: 30 };
ollama.onFirstWrite = (t) => console.log(`first-write ${t.toFixed(1)}`);
await prepareAiFolder(process.argv[2], ollama.url, { "note.md": "# Note\n" });
console.log(`url ${ollama.url}`);
