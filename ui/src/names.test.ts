import { describe, expect, it } from "vitest";
import { baseName, countText, visibleName } from "./names";

describe("a name as shown", () => {
  it.each([
    ["rapor.pdf", "rapor.pdf"],
    ["rapor\u202Efdp.exe", "rapor⟨U+202E⟩fdp.exe"], // would show as "raporexe.pdf"
    ["\u2067أ\u2069.txt", "⟨U+2067⟩أ⟨U+2069⟩.txt"],
    ["a\u200Eb\u200Fc\u061Cd", "a⟨U+200E⟩b⟨U+200F⟩c⟨U+061C⟩d"],
    ["\u202A\u202B\u202C\u202D\u2066\u2068", "⟨U+202A⟩⟨U+202B⟩⟨U+202C⟩⟨U+202D⟩⟨U+2066⟩⟨U+2068⟩"],
    ["zero\u200Bwidth İş", "zero\u200Bwidth İş"], // not a direction control: kept
    ["", ""],
  ])("%j → %j", (name, shown) => {
    expect(visibleName(name)).toBe(shown);
  });
});

describe("the name of a picked path", () => {
  it.each([
    ["/home/ayşe/rapor.pdf", "rapor.pdf"],
    ["C:\\Users\\Ayşe\\Belgeler\\tapu.jpg", "tapu.jpg"],
    ["/home/ayşe/Belgeler/", "Belgeler"],
    ["rapor.pdf", "rapor.pdf"],
    ["/", "/"],
  ])("%j → %j", (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

describe("counts", () => {
  it.each([
    [0, "0"],
    [12, "12"],
    [1204, "1.204"],
    [100000, "100.000"],
  ])("%d → %s", (count, text) => {
    expect(countText(count)).toBe(text);
  });
});
