// The arithmetic of the virtualised grid: equal columns that fill the viewport's width, rows of
// a fixed height (a poster of the column's width plus a text band), and the range of items that
// is created for a scroll position: the visible rows plus a few rows of overscan on each side.
// A pure function of the measured viewport, the item count and the grid's settings.

export interface GridSettings {
  minColumnWidth: number; // minimum column width from 900 px wide (and before measuring)
  minColumnWidthTablet: number; // from 480 px to under 900 px wide
  minColumnWidthMobile: number; // under 480 px wide
  gap: number; // between columns and between rows
  posterAspectRatio: number; // poster height divided by column width
  footerHeight: number; // text band under the poster
  overscanRows: number; // rows created above and below the visible ones
  edgeGutter: number; // kept free at the right edge
}

export const GRID_DEFAULTS: Readonly<GridSettings> = Object.freeze({
  minColumnWidth: 170,
  minColumnWidthTablet: 132,
  minColumnWidthMobile: 96,
  gap: 16,
  posterAspectRatio: 1.5,
  footerHeight: 64,
  overscanRows: 4,
  edgeGutter: 8,
});

/** The viewport as measured: client width and height, scroll top; all 0 before measuring. */
export interface GridViewport {
  width: number;
  height: number;
  scrollTop: number;
}

export interface GridLayout {
  usableWidth: number; // width of the grid layer: the viewport less the edge gutter
  minColumnWidth: number; // the minimum chosen on the viewport's width
  columns: number;
  columnWidth: number; // fractional, not rounded
  cardHeight: number;
  rowStride: number; // card height plus gap
  rowCount: number;
  totalHeight: number; // height of the scroll range
  firstRow: number; // first created row
  endRow: number; // one past the last created row
  startIndex: number; // first created item
  endIndex: number; // one past the last created item; never past the list
  offsetY: number; // how far the created rows are moved down
}

const TABLET_WIDTH = 480;
const WIDE_WIDTH = 900;

// Chosen on the whole width, before the gutter comes off, so the switch points are the window's.
function minimumColumnWidth(width: number, settings: GridSettings): number {
  if (width > 0 && width < TABLET_WIDTH) return settings.minColumnWidthMobile;
  if (width > 0 && width < WIDE_WIDTH) return settings.minColumnWidthTablet;
  return settings.minColumnWidth;
}

export function computeGridLayout(
  itemCount: number,
  viewport: GridViewport,
  settings: GridSettings,
): GridLayout {
  const { gap } = settings;
  const usableWidth = Math.max(0, viewport.width - settings.edgeGutter);
  const minColumnWidth = minimumColumnWidth(viewport.width, settings);
  const columns =
    usableWidth <= 0
      ? 1
      : Math.max(1, Math.floor((usableWidth + gap) / (minColumnWidth + gap)));
  const columnWidth = (usableWidth - gap * (columns - 1)) / columns;
  const cardHeight = columnWidth * settings.posterAspectRatio + settings.footerHeight;
  const rowStride = cardHeight + gap;
  const rowCount = Math.ceil(itemCount / columns);
  const totalHeight = Math.max(0, rowCount * rowStride - gap);
  const firstRow = Math.max(
    0,
    Math.floor(viewport.scrollTop / rowStride) - settings.overscanRows,
  );
  const endRow =
    rowStride <= 0
      ? rowCount
      : Math.min(
          rowCount,
          Math.ceil((viewport.scrollTop + viewport.height) / rowStride) + settings.overscanRows,
        );
  // A scroll offset past the last row leaves an empty range, never an index past the list.
  const startIndex = Math.min(firstRow * columns, itemCount);
  const endIndex = Math.max(startIndex, Math.min(itemCount, endRow * columns));
  return {
    usableWidth,
    minColumnWidth,
    columns,
    columnWidth,
    cardHeight,
    rowStride,
    rowCount,
    totalHeight,
    firstRow,
    endRow,
    startIndex,
    endIndex,
    offsetY: firstRow * rowStride,
  };
}
