// The language of a fenced code block, as the native renderer marks it: read by the code bars and by
// the highlighter, which loads later.

/** The language named by a code element's first "language-" class, or "". */
export function codeLanguage(code: Element): string {
  const cls = [...code.classList].find((c) => c.startsWith("language-"));
  return cls ? cls.slice("language-".length) : "";
}
