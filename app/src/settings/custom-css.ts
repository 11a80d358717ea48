// The open folder's custom.css, put after the page's own style sheet so that its rules win.
export const CUSTOM_CSS_ID = "quorin-custom-css";

export function applyCustomCss(css: string, doc: Document = document): void {
  let style = doc.getElementById(CUSTOM_CSS_ID);
  if (!style) {
    style = doc.createElement("style");
    style.id = CUSTOM_CSS_ID;
    doc.head.append(style);
  }
  style.textContent = css;
}
