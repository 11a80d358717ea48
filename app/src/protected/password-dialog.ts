// The password dialog: built fresh for each question and removed once answered. Protected notes
// and the AI assistant's passphrase questions share its classes.
import { holdModal } from "../ui/modal";

export const MIN_PASSWORD_LENGTH = 8;

/** What is wrong with the entries, or null when they may be used. The checks run in this order. */
export function passwordComplaint(first: string, second: string, confirm: boolean): string | null {
  if (first === "") return "Enter a password.";
  if (confirm && [...first].length < MIN_PASSWORD_LENGTH) return "Use at least 8 characters.";
  if (confirm && first !== second) return "Passwords do not match.";
  return null;
}

export function passwordInput(doc: Document, cls: string, placeholder: string): HTMLInputElement {
  const input = doc.createElement("input");
  input.type = "password";
  input.className = cls;
  input.placeholder = placeholder;
  input.autocomplete = "off";
  input.setAttribute("autocomplete", "off");
  input.spellcheck = false;
  return input;
}

export function button(doc: Document, cls: string, text: string): HTMLButtonElement {
  const b = doc.createElement("button");
  b.type = "button";
  b.className = cls;
  b.textContent = text;
  return b;
}

/** One question in the host's password-dialog frame. */
export interface PassFrameSpec {
  title: string;
  fields: HTMLInputElement[];
  okText: string;
  /** What is wrong with the entries, or null when `answer` may go. */
  complaint: () => string | null;
  answer: () => string;
  /** Keeps every key press inside the dialog, not only Escape, so no page binding fires while a secret is typed. */
  keepAllKeys?: boolean;
}

/**
 * Shows the frame and resolves with the answer, or null on Cancel, Escape or a press on the backdrop;
 * it is removed once answered. Returns the frame's parts for the caller's own touches.
 */
export function askInPassFrame(spec: PassFrameSpec, doc: Document = document): { answer: Promise<string | null>; title: HTMLElement; msg: HTMLElement } {
  const back = doc.createElement("div");
  back.className = "pass-back";
  const box = doc.createElement("div");
  box.className = "pass-box";
  const title = doc.createElement("div");
  title.className = "pass-title";
  title.textContent = spec.title;
  const msg = doc.createElement("div");
  msg.className = "pass-msg";
  const row = doc.createElement("div");
  row.className = "pass-row";
  const cancel = button(doc, "pass-cancel", "Cancel");
  const ok = button(doc, "pass-ok", spec.okText);
  row.append(cancel, ok);
  box.append(title, ...spec.fields, msg, row);
  back.append(box);
  doc.body.append(back);
  // The first field takes the focus, so a key pressed right away (Escape, Enter) reaches the dialog
  // and not the editor behind it, and Tab keeps to the dialog.
  holdModal({ root: back, focus: spec.fields[0]! });

  const answer = new Promise<string | null>((resolve) => {
    const finish = (value: string | null) => {
      back.remove();
      resolve(value);
    };
    const submit = () => {
      const complaint = spec.complaint();
      if (complaint === null) finish(spec.answer());
      else msg.textContent = complaint;
    };
    ok.addEventListener("click", submit);
    cancel.addEventListener("click", () => finish(null));
    back.addEventListener("mousedown", (event) => {
      if (event.target === back) finish(null);
    });
    back.addEventListener("keydown", (event) => {
      if (spec.keepAllKeys) event.stopPropagation();
      if (event.key === "Enter") {
        event.preventDefault();
        submit();
      } else if (event.key === "Escape") {
        // The dialog answers Escape alone: the page's Escape chain (focus mode and the rest) never sees it.
        event.preventDefault();
        event.stopPropagation();
        finish(null);
      }
    });
    if (spec.keepAllKeys) for (const type of ["keyup", "keypress"]) back.addEventListener(type, (event) => event.stopPropagation());
  });
  return { answer, title, msg };
}

/**
 * Asks for a password; resolves with the first field's text, or null when the user cancels.
 * With `confirm` the password is being set: it needs a second, matching entry of 8 or more characters.
 */
export function askPassword(question: string, confirm: boolean, doc: Document = document): Promise<string | null> {
  const first = passwordInput(doc, "pass-in", "Password");
  const second = confirm ? passwordInput(doc, "pass-in2", "Confirm password") : null;
  const frame = askInPassFrame(
    {
      title: question,
      fields: second ? [first, second] : [first],
      okText: "OK",
      complaint: () => passwordComplaint(first.value, second?.value ?? "", confirm),
      answer: () => first.value,
    },
    doc,
  );
  // The question's line break shows as one; it is text, never markup.
  frame.title.style.whiteSpace = "pre-line";
  return frame.answer;
}
