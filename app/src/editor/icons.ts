// Line icons of the format bar and float bar, drawn in the current text colour.

const SVG = "http://www.w3.org/2000/svg";

const ICONS = {
  code: ["M8 7l-5 5 5 5", "M16 7l5 5-5 5"],
  codeblock: ["M4 4h16v16H4z", "M9.5 9.5L7 12l2.5 2.5", "M14.5 9.5L17 12l-2.5 2.5"],
  bullets: ["M9 6h11", "M9 12h11", "M9 18h11", "M4.5 6h.01", "M4.5 12h.01", "M4.5 18h.01"],
  numbers: ["M10 6h10", "M10 12h10", "M10 18h10", "M4 5l1.5-1v5", "M3.5 14.5a1.5 1.5 0 1 1 2.5 1.2L3.5 19H6"],
  task: ["M4 4h16v16H4z", "M8 12l3 3 5-6"],
  quote: ["M6 17c-1.5 0-2.5-1.2-2.5-3 0-3 1.7-5.5 4.5-7", "M15 17c-1.5 0-2.5-1.2-2.5-3 0-3 1.7-5.5 4.5-7"],
  link: ["M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1 1", "M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1-1"],
  rule: ["M3 12h18"],
  image: ["M3 5h18v14H3z", "M3 16l5-5 4 4 3-3 6 6", "M15.5 9h.01"],
  table: ["M3 5h18v14H3z", "M3 10h18", "M3 15h18", "M9 5v14", "M15 5v14"],
} as const;

export type IconName = keyof typeof ICONS;

export function barIcon(name: IconName): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  for (const [k, v] of Object.entries({ fill: "none", stroke: "currentColor", "stroke-width": "1.8", "stroke-linecap": "round", "stroke-linejoin": "round" })) {
    svg.setAttribute(k, v);
  }
  for (const d of ICONS[name]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}
