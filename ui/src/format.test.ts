import { describe, expect, it } from "vitest";
import { detailLine, formatSize } from "./format";

describe("formatSize", () => {
  const gib = 1024 * 1024 * 1024;
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KiB"],
    [1075, "1.0 KiB"], // 1.0498…: below the half
    [1076, "1.1 KiB"], // 1.0507…
    [1280, "1.3 KiB"], // exactly 1.25: the half rounds up
    [1331, "1.3 KiB"], // 1.2998…
    [10188, "9.9 KiB"], // 9.9492…
    [10189, "10.0 KiB"], // 9.9502…: carries into the units
    [1048575, "1024.0 KiB"],
    [1048576, "1.0 MiB"],
    [1572864, "1.5 MiB"],
    [1625292, "1.5 MiB"], // 1.54999…
    [1625293, "1.6 MiB"], // 1.55000…
    [5 * gib, "5120.0 MiB"],
    [1024 * gib, "1048576.0 MiB"], // no unit above MiB
  ])("%d bytes → %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("detailLine", () => {
  it.each([
    [2048, "0123456789abcdef0123", "2.0 KiB • 0123456789ab…"],
    [5, "abc", "5 B • abc…"], // shorter than 12 characters: shown whole
    [5, "", "5 B • …"],
  ])("%d bytes, %s", (size, sha256, line) => {
    expect(detailLine(size, sha256)).toBe(line);
  });
});
