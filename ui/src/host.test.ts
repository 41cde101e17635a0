import { describe, expect, it } from "vitest";
import { parseDrop, parseEachAnswer } from "./host";

describe("a drop event's detail", () => {
  it.each<[string, unknown, unknown]>([
    ["files and folders", '{"paths":["/a/b.pdf","/a/c.txt"],"folders":["/a/d"]}', { paths: ["/a/b.pdf", "/a/c.txt"], folders: ["/a/d"] }],
    ["folders missing", '{"paths":["/a/b.pdf"]}', { paths: ["/a/b.pdf"], folders: [] }],
    ["only folders", '{"folders":["/a/d"]}', { paths: [], folders: ["/a/d"] }],
    ["entries that are not paths left out", '{"paths":["/a",3,"",null],"folders":"x"}', { paths: ["/a"], folders: [] }],
    ["nothing named", '{"paths":[],"folders":[]}', null],
    ["not JSON", "{paths:", null],
    ["a list", '["/a"]', null],
    ["an object, not text", { paths: ["/a"] }, null],
  ])("%s", (_, detail, drop) => {
    expect(parseDrop(detail)).toEqual(drop);
  });
});

describe("the answer to a question for several names", () => {
  it.each<[unknown, { accepted: boolean; forAll: boolean }]>([
    [{ accepted: true, applyToAll: true }, { accepted: true, forAll: true }],
    [{ accepted: false, applyToAll: true }, { accepted: false, forAll: true }],
    [{ accepted: true, applyToAll: false }, { accepted: true, forAll: false }],
    [{ accepted: true }, { accepted: true, forAll: false }],
    [true, { accepted: true, forAll: false }], // a host that shows no check box
    [false, { accepted: false, forAll: false }],
    [{ accepted: "yes", applyToAll: 1 }, { accepted: false, forAll: false }],
    [null, { accepted: false, forAll: false }],
  ])("%j → %j", (reply, answer) => {
    expect(parseEachAnswer(reply)).toEqual(answer);
  });
});
