// What a failure says to the user: a rejected command rejects with its bare error text, anything else
// thrown is an Error or a value of its own.

/** The error text of a rejected command (a bare text) or of anything else thrown. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
