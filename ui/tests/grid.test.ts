// The virtual grid's arithmetic: column choice on the viewport's width, row heights, the
// created range for a scroll position, and its edges; and the window of rows both the grid and
// the list create for a view.
import { describe, expect, it } from "vitest";
import { computeGridLayout, GRID_DEFAULTS, rowWindow } from "../src/lib/grid";

const wall = { ...GRID_DEFAULTS, footerHeight: 80 };

describe("computeGridLayout", () => {
  it.each([
    // width, minimum column width, columns, column width
    [0, 170, 1, 0],
    [8, 96, 1, 0],
    [479, 96, 4, 105.75],
    [480, 132, 3, 440 / 3],
    [899, 132, 6, 811 / 6],
    [900, 170, 4, 211],
    [1000, 170, 5, 185.6],
  ])("lays out a %i px wide viewport", (width, minColumn, columns, columnWidth) => {
    const layout = computeGridLayout(100, { width, height: 700, scrollTop: 0 }, wall);
    expect(layout.minColumnWidth).toBe(minColumn);
    expect(layout.columns).toBe(columns);
    expect(layout.columnWidth).toBeCloseTo(columnWidth, 9);
    expect(layout.cardHeight).toBeCloseTo(columnWidth * 1.5 + 80, 9);
  });

  it("gives a viewport of 8 px or less one column of width 0 and rows of the footer alone", () => {
    const layout = computeGridLayout(3, { width: 8, height: 700, scrollTop: 0 }, wall);
    expect(layout).toMatchObject({ usableWidth: 0, columns: 1, columnWidth: 0, cardHeight: 80 });
    expect(layout.totalHeight).toBe(3 * 96 - 16);
  });

  it.each([
    // scroll top, first row, end row, first item, end item, offset
    [0, 0, 6, 0, 30, 0],
    [2000, 1, 12, 5, 60, 374.4],
  ])("creates the rows around scroll offset %i of 100 works in 1000 px", (scrollTop, first, end, start, stop, offset) => {
    const layout = computeGridLayout(100, { width: 1000, height: 700, scrollTop }, wall);
    expect(layout.rowStride).toBeCloseTo(374.4, 9);
    expect(layout.rowCount).toBe(20);
    expect(layout.totalHeight).toBeCloseTo(7472, 9);
    expect([layout.firstRow, layout.endRow, layout.startIndex, layout.endIndex]).toEqual([first, end, start, stop]);
    expect(layout.offsetY).toBeCloseTo(offset, 9);
  });

  it("gives an empty list no rows, no height and no cells", () => {
    const layout = computeGridLayout(0, { width: 1000, height: 700, scrollTop: 0 }, wall);
    expect([layout.rowCount, layout.totalHeight, layout.startIndex, layout.endIndex]).toEqual([0, 0, 0, 0]);
  });

  it("never creates an index past the last item, however far it is scrolled", () => {
    for (const width of [0, 300, 479, 480, 1000, 1920]) {
      for (const scrollTop of [0, 500, 7000, 100_000]) {
        const layout = computeGridLayout(97, { width, height: 700, scrollTop }, wall);
        expect(layout.startIndex).toBeLessThanOrEqual(layout.endIndex);
        expect(layout.endIndex).toBeLessThanOrEqual(97);
      }
    }
    const past = computeGridLayout(100, { width: 1000, height: 700, scrollTop: 100_000 }, wall);
    expect(past.endIndex - past.startIndex).toBe(0);
  });
});

describe("rowWindow", () => {
  it.each([
    // view top, first row, end row: 100 rows every 30 px, a view of 300 px, 6 rows of overscan
    [0, 0, 16],
    [3000, 94, 100],
    [2700, 84, 100],
    [-250, 0, 8], // the rows start 250 px down the view
    [-480, 0, 0], // they start below it
    [3500, 100, 100], // the view is past the last row
  ])("gives a view whose top lies %i px below the first row's rows %i to %i", (top, first, end) => {
    expect(rowWindow(100, 30, top, 300, 6)).toEqual({ firstRow: first, endRow: end });
  });

  it("gives every row when rows have no height", () => {
    expect(rowWindow(7, 0, 500, 300, 6)).toEqual({ firstRow: 0, endRow: 7 });
  });
});
