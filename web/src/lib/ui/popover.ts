// Where a popover goes: inside the window, below the title bar.

export const EDGE = 8;

export interface Placement {
  left: number;
  top: number;
}

export function placePopover(
  x: number, y: number, anchor: 'top' | 'bottom',
  width: number, height: number,
  winWidth: number, winHeight: number, titleBar: number,
): Placement {
  const left = Math.max(EDGE, Math.min(x, winWidth - width - EDGE));
  const wanted = anchor === 'top' ? y : y - height;
  const top = Math.max(titleBar + EDGE, Math.min(wanted, winHeight - height - EDGE));
  return { left, top };
}

export function titleBarHeight(doc: Document = document): number {
  return parseFloat(getComputedStyle(doc.documentElement).getPropertyValue('--titlebar-h')) || 0;
}
