import { describe, expect, it } from "vitest";
import { addDocument, cancelTransfer, deleteDocument, exportDocument, loadList, openWorkspace, type PageState } from "./actions";
import type { Host } from "./host";
import type { VaultMeta } from "./types";

// A host whose answers come from a table, and a page that writes every change into the
// same log as the host calls, so the tests see the exact order of calls and changes.
type Answer = { value?: unknown; error?: string };
type Answers = Partial<Record<keyof Host, Answer>>;

const doc: VaultMeta = { id: "d1", name: 'a "b".pdf', size: 10, sha256: "ff" };
const listed: VaultMeta[] = [doc];
const goodPassphrase = "0123456789";

function setup(answers: Answers) {
  const log: unknown[][] = [];
  const answer = (name: keyof Host, ...args: unknown[]) => {
    log.push([name, ...args]);
    const entry = answers[name] ?? {};
    // Answers arrive in a later task, as the shell's do, so a step that does not wait for
    // a call shows up out of order in the log.
    return new Promise((resolve, reject) =>
      setTimeout(() => (entry.error !== undefined ? reject(entry.error) : resolve(entry.value)), 0),
    );
  };
  const host = {
    listDocuments: () => answer("listDocuments"),
    importFile: (...args: unknown[]) => answer("importFile", ...args),
    exportFile: (...args: unknown[]) => answer("exportFile", ...args),
    deleteDocument: (...args: unknown[]) => answer("deleteDocument", ...args),
    openWorkspace: () => answer("openWorkspace"),
    pickPath: (...args: unknown[]) => answer("pickPath", ...args),
    confirm: (...args: unknown[]) => answer("confirm", ...args),
    hideOwnWindow: () => answer("hideOwnWindow"),
    cancelCommand: () => answer("cancelCommand"),
  } as Host;
  const page: PageState = {
    setDocuments: (documents) => log.push(["documents", documents]),
    setNotice: (text) => log.push(["notice", text]),
    setBusy: (marker) => log.push(["busy", marker]),
  };
  return { host, page, log };
}

describe("loading the list", () => {
  it.each<[string, Answers, unknown[][]]>([
    ["replaces the list", { listDocuments: { value: listed } }, [["listDocuments"], ["documents", listed]]],
    ["shows the error, keeps the list", { listDocuments: { error: "E list" } }, [["listDocuments"], ["notice", "E list"]]],
  ])("%s", async (_, answers, expected) => {
    const { host, page, log } = setup(answers);
    await loadList(host, page);
    expect(log).toEqual(expected);
  });
});

describe("adding", () => {
  const path = "/home/u/rapor.pdf";
  it.each<[string, string, Answers, unknown[][]]>([
    ["stops before the picker on a short passphrase", "123456789", {}, [["notice", "Yerel kasa parolası en az 10 karakter olmalı."]]],
    ["stops when the picker is cancelled", goodPassphrase, { pickPath: { value: null } }, [["pickPath", false]]],
    ["stops on several paths", goodPassphrase, { pickPath: { value: [path, path] } }, [["pickPath", false]]],
    ["stops when the picker fails", goodPassphrase, { pickPath: { error: "no dialog" } }, [["pickPath", false]]],
    [
      "imports, reports, reloads, then clears the marker",
      goodPassphrase,
      { pickPath: { value: path }, listDocuments: { value: listed } },
      [
        ["pickPath", false],
        ["busy", "import"],
        ["notice", ""],
        ["importFile", path, goodPassphrase],
        ["notice", "Belge yerel kasaya şifrelenerek eklendi."],
        ["listDocuments"],
        ["documents", listed],
        ["busy", ""],
      ],
    ],
    [
      "a failed reload replaces the success message",
      goodPassphrase,
      { pickPath: { value: path }, listDocuments: { error: "E list" } },
      [
        ["pickPath", false],
        ["busy", "import"],
        ["notice", ""],
        ["importFile", path, goodPassphrase],
        ["notice", "Belge yerel kasaya şifrelenerek eklendi."],
        ["listDocuments"],
        ["notice", "E list"],
        ["busy", ""],
      ],
    ],
    [
      "a refusal is shown unchanged, without reload",
      "😀😀😀😀😀",
      { pickPath: { value: path }, importFile: { error: "Kasa parolası en az 10 karakter olmalı" } },
      [
        ["pickPath", false],
        ["busy", "import"],
        ["notice", ""],
        ["importFile", path, "😀😀😀😀😀"],
        ["notice", "Kasa parolası en az 10 karakter olmalı"],
        ["busy", ""],
      ],
    ],
  ])("%s", async (_, passphrase, answers, expected) => {
    const { host, page, log } = setup(answers);
    await addDocument(host, page, passphrase);
    expect(log).toEqual(expected);
  });
});

describe("exporting", () => {
  const folder = "/home/u/Belgeler";
  it.each<[string, string, Answers, unknown[][]]>([
    ["stops before the picker on a short passphrase", "123456789", {}, [["notice", "Belgeyi açmak için kasa parolanızı girin."]]],
    ["stops when the picker is cancelled", goodPassphrase, { pickPath: { value: null } }, [["pickPath", true]]],
    [
      "shows the returned path, without reload",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: { value: `${folder}/a "b".pdf` } },
      [
        ["pickPath", true],
        ["busy", "export-d1"],
        ["notice", ""],
        ["exportFile", "d1", goodPassphrase, folder],
        ["notice", `Belge dışa aktarıldı: ${folder}/a "b".pdf`],
        ["busy", ""],
      ],
    ],
    [
      "shows a refusal unchanged",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: { error: "E export" } },
      [
        ["pickPath", true],
        ["busy", "export-d1"],
        ["notice", ""],
        ["exportFile", "d1", goodPassphrase, folder],
        ["notice", "E export"],
        ["busy", ""],
      ],
    ],
  ])("%s", async (_, passphrase, answers, expected) => {
    const { host, page, log } = setup(answers);
    await exportDocument(host, page, passphrase, doc);
    expect(log).toEqual(expected);
  });
});

describe("deleting", () => {
  const question = '"a "b".pdf" yerel kasadan silinsin mi? Bu işlem geri alınamaz.';
  it.each<[string, Answers, unknown[][]]>([
    ["stops on Cancel", { confirm: { value: false } }, [["confirm", question]]],
    ["stops when the question cannot be shown", { confirm: { error: "no dialog" } }, [["confirm", question]]],
    [
      "deletes, reports, reloads, then clears the marker",
      { confirm: { value: true }, listDocuments: { value: [] } },
      [
        ["confirm", question],
        ["busy", "delete-d1"],
        ["notice", ""],
        ["deleteDocument", "d1"],
        ["notice", "Belge yerel kasadan silindi."],
        ["listDocuments"],
        ["documents", []],
        ["busy", ""],
      ],
    ],
    [
      "shows a refusal unchanged, without reload",
      { confirm: { value: true }, deleteDocument: { error: "E delete" } },
      [["confirm", question], ["busy", "delete-d1"], ["notice", ""], ["deleteDocument", "d1"], ["notice", "E delete"], ["busy", ""]],
    ],
  ])("%s", async (_, answers, expected) => {
    const { host, page, log } = setup(answers);
    await deleteDocument(host, page, doc);
    expect(log).toEqual(expected);
  });
});

describe("opening the workspace", () => {
  it.each<[string, Answers, unknown[][]]>([
    ["opens it, then hides this window", {}, [["openWorkspace"], ["hideOwnWindow"]]],
    ["reports a failed open", { openWorkspace: { error: "E open" } }, [["openWorkspace"], ["notice", "Çalışma alanı açılamadı: E open"]]],
    [
      "reports a failed hide",
      { hideOwnWindow: { error: "E hide" } },
      [["openWorkspace"], ["hideOwnWindow"], ["notice", "Çalışma alanı açılamadı: E hide"]],
    ],
  ])("%s", async (_, answers, expected) => {
    const { host, page, log } = setup(answers);
    await openWorkspace(host, page);
    expect(log).toEqual(expected);
  });
});

describe("cancelling", () => {
  it.each<[string, Answers, boolean, unknown[][]]>([
    ["asks the host and leaves the notice to the stopped call", { cancelCommand: { value: null } }, true, [["cancelCommand"]]],
    ["shows a failed request", { cancelCommand: { error: "Command command.cancel not found" } }, false, [["cancelCommand"], ["notice", "Command command.cancel not found"]]],
  ])("%s", async (_, answers, taken, expected) => {
    const { host, page, log } = setup(answers);
    expect(await cancelTransfer(host, page)).toBe(taken);
    expect(log).toEqual(expected);
  });
});
