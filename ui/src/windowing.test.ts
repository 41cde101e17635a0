import { describe, expect, it } from "vitest";
import { listHeight, rowWindow, scrollToShow } from "./windowing";

const rows = { height: 62, gap: 8 }; // 70 px a row

describe("the rows laid out", () => {
  it.each<[string, number, number, number, { first: number; end: number }]>([
    ["at the top", 100_000, 0, 350, { first: 0, end: 7 }],
    ["part-way", 100_000, 7000, 350, { first: 98, end: 107 }],
    ["at the end of 100,000", 100_000, listHeight(rows, 100_000) - 350, 350, { first: 99_993, end: 100_000 }],
    ["beyond the end of a list that became shorter", 10, 7000, 350, { first: 3, end: 10 }],
    ["a list shorter than the view", 3, 0, 350, { first: 0, end: 3 }],
    ["an empty list", 0, 500, 350, { first: 0, end: 0 }],
  ])("%s", (_, count, scrollTop, viewport, window) => {
    expect(rowWindow(rows, count, scrollTop, viewport, 2)).toEqual(window);
  });
});

describe("scrolling a row into view", () => {
  it.each([
    ["a row in view stays put", 3, 140, 350, 140],
    ["a row above comes to the top", 1, 140, 350, 70],
    ["a row below comes to the bottom, its gap included", 10, 0, 350, 10 * 70 + 78 - 350],
    ["the last of 100,000", 99_999, 0, 350, listHeight(rows, 100_000) - 350],
  ])("%s", (_, index, scrollTop, viewport, expected) => {
    expect(scrollToShow(rows, index, scrollTop, viewport)).toBe(expected);
  });
});
