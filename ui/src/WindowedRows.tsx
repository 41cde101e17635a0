import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { DocumentRow, type RowHandlers } from "./DocumentRow";
import { pure } from "./pure";
import type { Selection } from "./selection";
import type { VaultMeta } from "./types";
import { listHeight, pitch, rowWindow, scrollToShow, type RowGeometry } from "./windowing";

// The rows' box (see .row in style.css, which takes its height from here) and the gap
// above each one.
export const rowGeometry: RowGeometry = { height: 62, gap: 8 };
// Rows laid out beyond each edge of the view, so a short scroll shows no gap.
const overscan = 6;

interface WindowedRowsProps {
  documents: readonly VaultMeta[];
  // Positions in `documents`, in the order shown.
  shown: Uint32Array;
  selection: Selection;
  // Changes whenever `selection` does, which is changed in place: a new value renders
  // the list again, and each row reads its tick.
  selectionVersion: number;
  handlers: RowHandlers;
  // A new value scrolls back to the first row (a new search or order).
  scrollKey: string;
  // True while the rows' controls are disabled (by the fieldset around the list): the
  // view itself then takes the focus, so the keyboard can still scroll it.
  controlsOff: boolean;
}

// The row the keyboard is on, by its place among the shown rows and by document, so it
// is found again when the shown rows change.
interface Current {
  index: number;
  id: string | null;
}

// The list of shown documents, laying out only the rows in view (and a few around
// them), so that a list of any length costs the same to show and to scroll. The list
// keeps the keyboard's row laid out wherever it is, so focus stays on it while it is
// scrolled out of view. One row at a time is in the Tab order; the arrow keys, Page
// Up/Down, Home and End move between rows, laying out and focusing the one reached,
// and Space on a row ticks it.
export const WindowedRows = pure(function WindowedRows({ documents, shown, selection, handlers, scrollKey, controlsOff }: WindowedRowsProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  const [, setMoves] = useState(0);
  const current = useRef<Current>({ index: 0, id: null });
  const seenShown = useRef(shown);
  const focusNext = useRef<{ index: number; control: string | null } | null>(null);
  const count = shown.length;

  // New rows: the keyboard's row is looked up by document (a search or a reload).
  if (seenShown.current !== shown) {
    seenShown.current = shown;
    const { id } = current.current;
    let index = 0;
    if (id !== null) {
      for (let at = 0; at < count; at++) {
        if (documents[shown[at]!]!.id === id) {
          index = at;
          break;
        }
      }
    }
    current.current = { index, id: count > 0 ? documents[shown[index]!]!.id : null };
  }
  const currentIndex = Math.min(current.current.index, Math.max(0, count - 1));

  // Takes the view's position and height, rendering only when the rows laid out change.
  const measure = () => {
    const element = scroller.current;
    if (element === null) return;
    const next = { top: element.scrollTop, height: element.clientHeight };
    setView((last) => {
      const before = rowWindow(rowGeometry, count, last.top, last.height, overscan);
      const after = rowWindow(rowGeometry, count, next.top, next.height, overscan);
      return before.first === after.first && before.end === after.end && last.height === next.height ? last : next;
    });
  };

  const latestMeasure = useRef(measure);
  latestMeasure.current = measure;
  useEffect(() => {
    const element = scroller.current;
    if (element === null || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => latestMeasure.current());
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (scroller.current !== null) scroller.current.scrollTop = 0;
    measure();
  }, [scrollKey]);

  // Focuses the row that a key moved to, once it is laid out.
  useLayoutEffect(() => {
    const target = focusNext.current;
    if (target === null) return;
    focusNext.current = null;
    const row = scroller.current?.querySelector<HTMLElement>(`li[data-index="${target.index}"]`);
    if (!row) return;
    const control = target.control === null ? null : row.querySelector<HTMLInputElement>(`[data-control="${target.control}"]`);
    (control && !control.matches(":disabled") ? control : row).focus({ preventScroll: true });
  });

  const moveTo = (index: number, control: string | null) => {
    const element = scroller.current!;
    current.current = { index, id: documents[shown[index]!]!.id };
    element.scrollTop = scrollToShow(rowGeometry, index, element.scrollTop, element.clientHeight);
    focusNext.current = { index, control };
    setView({ top: element.scrollTop, height: element.clientHeight });
    setMoves((moves) => moves + 1);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const target = event.target as HTMLElement;
    const row = target.closest<HTMLElement>("li[data-index]");
    if (row === null || count === 0) return;
    const index = Number(row.dataset.index);
    const page = Math.max(1, Math.floor(view.height / pitch(rowGeometry)) - 1);
    const moves: Record<string, number> = {
      ArrowDown: index + 1,
      ArrowUp: index - 1,
      PageDown: index + page,
      PageUp: index - page,
      Home: 0,
      End: count - 1,
    };
    if (event.key === " " && target === row) {
      event.preventDefault();
      const box = row.querySelector<HTMLInputElement>('[data-control="tick"]');
      if (box && !box.matches(":disabled")) box.click();
      return;
    }
    const next = moves[event.key];
    if (next === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    moveTo(Math.max(0, Math.min(count - 1, next)), target === row ? null : (target.dataset.control ?? null));
  };

  // A row reached by Tab or by a click becomes the keyboard's row.
  const onFocusIn = (event: FocusEvent) => {
    const row = (event.target as HTMLElement).closest<HTMLElement>("li[data-index]");
    if (row === null) return;
    const index = Number(row.dataset.index);
    if (index === current.current.index) return;
    current.current = { index, id: documents[shown[index]!]!.id };
    setMoves((moves) => moves + 1);
  };

  const { first, end } = rowWindow(rowGeometry, count, view.top, view.height, overscan);
  const indexes: number[] = [];
  if (currentIndex < first && count > 0) indexes.push(currentIndex);
  for (let index = first; index < end; index++) indexes.push(index);
  if (currentIndex >= end && count > 0) indexes.push(currentIndex);

  return (
    <div class="documents" ref={scroller} onScroll={measure} tabIndex={controlsOff ? 0 : undefined}>
      <ul
        aria-labelledby="list-title"
        style={{ height: `${listHeight(rowGeometry, count)}px`, "--row-height": `${rowGeometry.height}px` }}
        onKeyDown={onKeyDown}
        onFocusIn={onFocusIn}
      >
        {indexes.map((index) => {
          const document = documents[shown[index]!]!;
          return (
            <DocumentRow
              key={document.id}
              document={document}
              index={index}
              setSize={count}
              top={index * pitch(rowGeometry)}
              ticked={selection.has(document.id)}
              current={index === currentIndex}
              handlers={handlers}
            />
          );
        })}
      </ul>
    </div>
  );
});
