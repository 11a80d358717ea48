// Events the native side sends to every listener of the page ("menu:about", "menu:settings",
// "menu:help").
import { connection } from "./ipc";

export function listen<T = unknown>(event: string, fn: (payload: T) => void): () => void {
  return connection().listen(event, fn);
}
