import { describe, expect, it } from "vitest";
import {
  actionsDisabled,
  addButtonLabel,
  deleteQuestion,
  deleting,
  exporting,
  idle,
  importing,
  passphraseLongEnough,
  pickedPaths,
  singlePath,
} from "./rules";

describe("passphrase length in UTF-16 code units", () => {
  it.each([
    ["", false],
    ["123456789", false],
    ["1234567890", true],
    ["çalışmağüö", true], // ten BMP letters, some two bytes in UTF-8
    ["çalışmağü", false],
    ["😀😀😀😀😀", true], // five astral characters are ten code units
    ["😀😀😀😀12", true], // six characters, ten units
    ["😀😀😀😀1", false], // five characters, nine units
    ["😀😀😀😀", false],
    ["         1", true], // blanks count like any other character
  ])("%j → %s", (passphrase, accepted) => {
    expect(passphraseLongEnough(passphrase)).toBe(accepted);
  });
});

describe("delete question", () => {
  it.each([
    ["rapor.pdf", '"rapor.pdf" yerel kasadan silinsin mi? Bu işlem geri alınamaz.'],
    ['a "quoted" name.txt', '"a "quoted" name.txt" yerel kasadan silinsin mi? Bu işlem geri alınamaz.'],
    ["“curly”", '"“curly”" yerel kasadan silinsin mi? Bu işlem geri alınamaz.'],
    ["", '"" yerel kasadan silinsin mi? Bu işlem geri alınamaz.'],
  ])("%j", (name, question) => {
    expect(deleteQuestion(name)).toBe(question);
  });
});

describe("open picker answer", () => {
  it.each([
    ["/home/u/a.pdf", "/home/u/a.pdf"],
    [null, null],
    [undefined, null],
    ["", null],
    [["/home/u/a.pdf"], null],
    [["/a", "/b"], null],
    [{ path: "/a" }, null],
    [42, null],
  ])("%j → %j", (answer, path) => {
    expect(singlePath(answer)).toBe(path);
  });
});

describe("file picker answer for several files", () => {
  it.each<[unknown, string[]]>([
    [["/home/u/a.pdf", "/home/u/b.pdf"], ["/home/u/a.pdf", "/home/u/b.pdf"]],
    ["/home/u/a.pdf", ["/home/u/a.pdf"]], // a host that answers with one path
    [null, []],
    [[], []],
    [["/a", "", 7, null, "/b", "/a"], ["/a", "/b"]],
    [{ paths: ["/a"] }, []],
    ["", []],
  ])("%j → %j", (answer, paths) => {
    expect(pickedPaths(answer)).toEqual(paths);
  });
});

describe("busy marker", () => {
  it("names the kind of operation", () => {
    expect([importing, exporting, deleting]).toEqual(["import", "export", "delete"]);
  });

  it.each([
    [idle, false, "Belge ekle"],
    [importing, true, "Ekleniyor…"],
    [exporting, true, "Belge ekle"],
    [deleting, true, "Belge ekle"],
  ])("%j: actions disabled %s, add button %j", (marker, disabled, label) => {
    expect(actionsDisabled(marker)).toBe(disabled);
    expect(addButtonLabel(marker)).toBe(label);
  });
});
