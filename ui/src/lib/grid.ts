// The arithmetic of the virtualised grid and list: equal columns that fill the viewport's width,
// rows of a fixed height (for the grid a poster of the column's width plus a text band), and the
// range of rows that is created for a scroll position: the visible rows plus a few rows of
// overscan on each side. Pure functions of the measured view, the item count and the settings.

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

/** The items from `start` up to, not including, `end`, each with its index in the list. */
export function itemsBetween<T>(
  items: readonly T[],
  start: number,
  end: number,
): { item: T; index: number }[] {
  const created: { item: T; index: number }[] = [];
  for (let index = start; index < end; index += 1) created.push({ item: items[index], index });
  return created;
}

/** Rows `firstRow` up to, not including, `endRow`. */
export interface RowWindow {
  firstRow: number;
  endRow: number;
}

/**
 * The rows to create for a view `viewHeight` high whose top lies `viewTop` below the first row's
 * top: the rows it touches and `overscanRows` more on each side. A view partly or wholly above
 * the rows (a negative top) or past the last row gives a shorter or empty window, never a row
 * outside 0 to `rowCount`.
 */
export function rowWindow(
  rowCount: number,
  rowStride: number,
  viewTop: number,
  viewHeight: number,
  overscanRows: number,
): RowWindow {
  if (rowStride <= 0) return { firstRow: 0, endRow: rowCount };
  const firstRow = Math.min(
    rowCount,
    Math.max(0, Math.floor(viewTop / rowStride) - overscanRows),
  );
  const endRow = Math.max(
    firstRow,
    Math.min(rowCount, Math.ceil((viewTop + viewHeight) / rowStride) + overscanRows),
  );
  return { firstRow, endRow };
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
  const { firstRow, endRow } = rowWindow(
    rowCount,
    rowStride,
    viewport.scrollTop,
    viewport.height,
    settings.overscanRows,
  );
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
