// Math and highlighted code for the preview. The two libraries are a large share of the page's
// script, so this module is a chunk of its own that the preview loads the first time it shows.
import katex from "katex";
import hljs from "highlight.js/lib/common";
import { codeLanguage } from "./code-language";

hljs.configure({ ignoreUnescapedHTML: true });

export function renderMath(root: HTMLElement): void {
  for (const node of root.querySelectorAll<HTMLElement>(".math-inline, .math-block")) {
    const tex = node.textContent ?? "";
    try {
      katex.render(tex, node, {
        displayMode: node.classList.contains("math-block"),
        throwOnError: false,
        trust: false,
      });
    } catch {
      node.textContent = tex;
    }
  }
}

export function highlightCode(root: HTMLElement): void {
  for (const code of root.querySelectorAll<HTMLElement>("pre code")) {
    if (code.classList.contains("language-mermaid")) continue;
    const lang = codeLanguage(code);
    try {
      const text = code.textContent ?? "";
      if (lang && !hljs.getLanguage(lang)) continue; // unknown languages stay plain for the plugins
      const result = lang ? hljs.highlight(text, { language: lang, ignoreIllegals: true }) : hljs.highlightAuto(text);
      // highlight.js escapes the text it returns; only its own spans are markup.
      code.innerHTML = result.value;
      code.classList.add("hljs");
    } catch {
      // The block stays plain.
    }
  }
}
