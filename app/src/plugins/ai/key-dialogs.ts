// The two small questions of the key store: a passphrase (created or entered) and one secret value.
// Both use the host's password-dialog frame and keep every key press to themselves, so no editor or
// palette binding fires while a secret is being typed.
import { askInPassFrame, passwordInput, type PassFrameSpec } from "../../protected/password-dialog";

export const MIN_PASSPHRASE_LENGTH = 6;

/** What is wrong with a passphrase entry, or null when it may be used; the checks run in this order. */
export function passphraseComplaint(first: string, second: string, create: boolean): string | null {
  if (first === "") return "Enter a passphrase.";
  if (create && [...first].length < MIN_PASSPHRASE_LENGTH) return "Use at least 6 characters.";
  if (create && first !== second) return "Passphrases do not match.";
  return null;
}

export const valueComplaint = (value: string): string | null => (value.trim() === "" ? "Enter a value." : null);

/** The AI dialogs keep every key press to themselves and show complaints in the error colour. */
function ask(spec: Omit<PassFrameSpec, "keepAllKeys">, doc: Document): Promise<string | null> {
  const frame = askInPassFrame({ ...spec, keepAllKeys: true }, doc);
  Object.assign(frame.msg.style, { color: "#c0392b", fontSize: "11.5px", minHeight: "14px" });
  return frame.answer;
}

/** Asks for a passphrase, answered exactly as typed; in create mode it must be confirmed. */
export function askPassphrase(title: string, create: boolean, doc: Document = document): Promise<string | null> {
  const first = passwordInput(doc, "pass-in", "Passphrase");
  const second = create ? passwordInput(doc, "pass-in2", "Confirm passphrase") : null;
  return ask(
    {
      title,
      fields: second ? [first, second] : [first],
      okText: create ? "Create" : "Unlock",
      complaint: () => passphraseComplaint(first.value, second?.value ?? "", create),
      answer: () => first.value,
    },
    doc,
  );
}

/** Asks for one secret value, answered trimmed of blanks at both ends. */
export function askValue(title: string, placeholder: string, doc: Document = document): Promise<string | null> {
  const field = passwordInput(doc, "pass-in", placeholder);
  return ask(
    { title, fields: [field], okText: "Save", complaint: () => valueComplaint(field.value), answer: () => field.value.trim() },
    doc,
  );
}
