// The rows of a long list that are laid out: those in view and a few on either side.
// Every row has the same height, so the window follows from the scroll position alone.

export interface RowGeometry {
  // The row's border box.
  height: number;
  // The space above each row (and below the last).
  gap: number;
}

export const pitch = (rows: RowGeometry) => rows.height + rows.gap;

// The height of the list holding `count` rows.
export function listHeight(rows: RowGeometry, count: number): number {
  return count * pitch(rows) + rows.gap;
}

// The first row laid out and the one after the last, for a view `viewport` high
// scrolled to `scrollTop` (clamped to the list's end, which a shorter list moves up).
export function rowWindow(rows: RowGeometry, count: number, scrollTop: number, viewport: number, overscan: number): { first: number; end: number } {
  const top = Math.max(0, Math.min(scrollTop, listHeight(rows, count) - viewport));
  const first = Math.max(0, Math.floor(top / pitch(rows)) - overscan);
  const end = Math.min(count, Math.ceil((top + viewport) / pitch(rows)) + overscan);
  return { first, end: Math.max(first, end) };
}

// The scroll position that shows row `index` whole with its gaps, moving the view as
// little as possible.
export function scrollToShow(rows: RowGeometry, index: number, scrollTop: number, viewport: number): number {
  const top = index * pitch(rows);
  const bottom = top + pitch(rows) + rows.gap;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewport) return Math.max(0, bottom - viewport);
  return scrollTop;
}
