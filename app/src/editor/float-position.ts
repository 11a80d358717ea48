// Where the float bar goes above a selection: centred over it, inside the window.

export interface Box {
  left: number;
  right: number;
  top: number;
}

const MARGIN = 8;

/** Left and top of a bar of `width` × `height` over the selection from `start` to `end`. */
export function floatBarPosition(start: Box, end: Box, width: number, height: number, windowWidth: number): { left: number; top: number } {
  const centred = (start.left + end.right) / 2 - width / 2;
  return {
    left: Math.max(MARGIN, Math.min(centred, windowWidth - width - MARGIN)),
    top: Math.max(MARGIN, Math.min(start.top, end.top) - height - MARGIN),
  };
}
