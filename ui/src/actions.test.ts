import { describe, expect, it } from "vitest";
import {
  addDocument,
  cancelTransfer,
  deleteDocument,
  exportDocument,
  loadList,
  openWorkspace,
  refreshList,
  type PageState,
} from "./actions";
import type { Host } from "./host";
import { texts } from "./texts";
import type { VaultMeta } from "./types";

// A host whose answers come from a table, and a page that writes every change into the
// same log as the host calls, so the tests see the exact order of calls and changes.
// A list of answers is used one per call, the last one repeating.
type Answer = { value?: unknown; error?: string };
type Answers = Partial<Record<keyof Host, Answer | Answer[]>>;

const doc: VaultMeta = { id: "d1", name: 'a "b".pdf', size: 10, sha256: "ff" };
const listed: VaultMeta[] = [doc];
const goodPassphrase = "0123456789";

function setup(answers: Answers) {
  const log: unknown[][] = [];
  const answer = (name: keyof Host, ...args: unknown[]) => {
    log.push([name, ...args]);
    const entries = answers[name] ?? {};
    const entry = Array.isArray(entries) ? (entries.length > 1 ? entries.shift()! : entries[0]!) : entries;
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
    showSuccess: (text) => log.push(["success", text]),
    showInfo: (text) => log.push(["info", text]),
    showError: (text) => log.push(["error", text]),
    clearNotice: () => log.push(["clear"]),
    setBusy: (marker) => log.push(["busy", marker]),
  };
  return { host, page, log };
}

describe("loading the list", () => {
  it.each<[string, Answers, unknown[][]]>([
    ["replaces the list", { listDocuments: { value: listed } }, [["listDocuments"], ["documents", listed]]],
    ["shows the error, keeps the list", { listDocuments: { error: "E list" } }, [["listDocuments"], ["error", "E list"]]],
  ])("%s", async (_, answers, expected) => {
    const { host, page, log } = setup(answers);
    await loadList(host, page);
    expect(log).toEqual(expected);
  });

  it("clears the old notice first on Yenile", async () => {
    const { host, page, log } = setup({ listDocuments: { value: listed } });
    await refreshList(host, page);
    expect(log).toEqual([["clear"], ["listDocuments"], ["documents", listed]]);
  });
});

describe("adding", () => {
  const path = "/home/u/rapor.pdf";
  it.each<[string, [string, string], Answers, unknown[][]]>([
    ["stops before the picker on a short passphrase", ["123456789", "123456789"], {}, [["clear"], ["error", "Yerel kasa parolası en az 10 karakter olmalı."]]],
    ["stops before the picker when the repeat differs", [goodPassphrase, "0123456788"], {}, [["clear"], ["error", "Parolalar eşleşmiyor"]]],
    ["stops before the picker when the repeat is empty", [goodPassphrase, ""], {}, [["clear"], ["error", "Parolalar eşleşmiyor"]]],
    ["stops when the picker is cancelled", [goodPassphrase, goodPassphrase], { pickPath: { value: null } }, [["clear"], ["pickPath", false]]],
    ["stops on several paths", [goodPassphrase, goodPassphrase], { pickPath: { value: [path, path] } }, [["clear"], ["pickPath", false]]],
    ["stops when the picker fails", [goodPassphrase, goodPassphrase], { pickPath: { error: "no dialog" } }, [["clear"], ["pickPath", false]]],
    [
      "imports, reports, reloads, then clears the marker",
      [goodPassphrase, goodPassphrase],
      { pickPath: { value: path }, listDocuments: { value: listed } },
      [
        ["clear"],
        ["pickPath", false],
        ["busy", "import"],
        ["importFile", path, goodPassphrase],
        ["success", "Belge yerel kasaya şifrelenerek eklendi."],
        ["listDocuments"],
        ["documents", listed],
        ["busy", ""],
      ],
    ],
    [
      "a failed reload replaces the success message",
      [goodPassphrase, goodPassphrase],
      { pickPath: { value: path }, listDocuments: { error: "E list" } },
      [
        ["clear"],
        ["pickPath", false],
        ["busy", "import"],
        ["importFile", path, goodPassphrase],
        ["success", "Belge yerel kasaya şifrelenerek eklendi."],
        ["listDocuments"],
        ["error", "E list"],
        ["busy", ""],
      ],
    ],
    [
      "a cancel the user asked for is information, without reload",
      [goodPassphrase, goodPassphrase],
      { pickPath: { value: path }, importFile: { error: "İşlem iptal edildi." } },
      [["clear"], ["pickPath", false], ["busy", "import"], ["importFile", path, goodPassphrase], ["info", "İşlem iptal edildi."], ["busy", ""]],
    ],
    [
      "a refusal is shown unchanged, without reload",
      ["😀😀😀😀😀", "😀😀😀😀😀"],
      { pickPath: { value: path }, importFile: { error: "Kasa parolası en az 10 karakter olmalı" } },
      [
        ["clear"],
        ["pickPath", false],
        ["busy", "import"],
        ["importFile", path, "😀😀😀😀😀"],
        ["error", "Kasa parolası en az 10 karakter olmalı"],
        ["busy", ""],
      ],
    ],
  ])("%s", async (_, [passphrase, repeated], answers, expected) => {
    const { host, page, log } = setup(answers);
    await addDocument(host, page, passphrase, repeated);
    expect(log).toEqual(expected);
  });
});

describe("exporting", () => {
  const folder = "/home/u/Belgeler";
  const written = `${folder}/a "b".pdf`;
  const question = '"a "b".pdf" zaten var. Üzerine yazılsın mı?';
  const exists = { error: texts.exportTargetExists };
  const accept = "Üzerine yaz";
  it.each<[string, string, Answers, unknown[][]]>([
    ["stops before the picker on a short passphrase", "123456789", {}, [["clear"], ["error", "Belgeyi açmak için kasa parolanızı girin."]]],
    ["stops when the picker is cancelled", goodPassphrase, { pickPath: { value: null } }, [["clear"], ["pickPath", true]]],
    [
      "shows the returned path, without reload",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: { value: written } },
      [
        ["clear"],
        ["pickPath", true],
        ["busy", "export"],
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["success", `Belge dışa aktarıldı: ${written}`],
        ["busy", ""],
      ],
    ],
    [
      "shows a refusal unchanged",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: { error: "E export" } },
      [["clear"], ["pickPath", true], ["busy", "export"], ["exportFile", "d1", goodPassphrase, folder, false], ["error", "E export"], ["busy", ""]],
    ],
    [
      "asks before replacing a file, and replaces it on yes",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: [exists, { value: written }], confirm: { value: true } },
      [
        ["clear"],
        ["pickPath", true],
        ["busy", "export"],
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirm", question, accept],
        ["exportFile", "d1", goodPassphrase, folder, true],
        ["success", `Belge dışa aktarıldı: ${written}`],
        ["busy", ""],
      ],
    ],
    [
      "leaves the file on no, and says the export was called off",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: [exists], confirm: { value: false } },
      [
        ["clear"],
        ["pickPath", true],
        ["busy", "export"],
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirm", question, accept],
        ["info", "Dışa aktarma iptal edildi."],
        ["busy", ""],
      ],
    ],
    [
      "leaves the file when the question cannot be shown",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: [exists], confirm: { error: "no dialog" } },
      [
        ["clear"],
        ["pickPath", true],
        ["busy", "export"],
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirm", question, accept],
        ["info", "Dışa aktarma iptal edildi."],
        ["busy", ""],
      ],
    ],
    [
      "shows a cancel the user asked for as information",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: [exists, { error: "İşlem iptal edildi." }], confirm: { value: true } },
      [
        ["clear"],
        ["pickPath", true],
        ["busy", "export"],
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirm", question, accept],
        ["exportFile", "d1", goodPassphrase, folder, true],
        ["info", "İşlem iptal edildi."],
        ["busy", ""],
      ],
    ],
    [
      "shows the failure of the repeated call",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: [exists, { error: "Parola hatalı veya veri bozulmuş" }], confirm: { value: true } },
      [
        ["clear"],
        ["pickPath", true],
        ["busy", "export"],
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirm", question, accept],
        ["exportFile", "d1", goodPassphrase, folder, true],
        ["error", "Parola hatalı veya veri bozulmuş"],
        ["busy", ""],
      ],
    ],
    [
      "does not ask for a text that only contains the taken-name failure",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: { error: `${texts.exportTargetExists}: x` } },
      [["clear"], ["pickPath", true], ["busy", "export"], ["exportFile", "d1", goodPassphrase, folder, false], ["error", `${texts.exportTargetExists}: x`], ["busy", ""]],
    ],
  ])("%s", async (_, passphrase, answers, expected) => {
    const { host, page, log } = setup(answers);
    await exportDocument(host, page, passphrase, doc);
    expect(log).toEqual(expected);
  });
});

describe("deleting", () => {
  const question = '"a "b".pdf" yerel kasadan silinsin mi? Bu işlem geri alınamaz.';
  const accept = "Sil";
  it.each<[string, Answers, unknown[][]]>([
    ["stops on Cancel", { confirm: { value: false } }, [["clear"], ["confirm", question, accept]]],
    ["stops when the question cannot be shown", { confirm: { error: "no dialog" } }, [["clear"], ["confirm", question, accept]]],
    [
      "deletes, reports, reloads, then clears the marker",
      { confirm: { value: true }, listDocuments: { value: [] } },
      [
        ["clear"],
        ["confirm", question, accept],
        ["busy", "delete"],
        ["deleteDocument", "d1"],
        ["success", "Belge yerel kasadan silindi."],
        ["listDocuments"],
        ["documents", []],
        ["busy", ""],
      ],
    ],
    [
      "shows a refusal unchanged, without reload",
      { confirm: { value: true }, deleteDocument: { error: "E delete" } },
      [["clear"], ["confirm", question, accept], ["busy", "delete"], ["deleteDocument", "d1"], ["error", "E delete"], ["busy", ""]],
    ],
  ])("%s", async (_, answers, expected) => {
    const { host, page, log } = setup(answers);
    await deleteDocument(host, page, doc);
    expect(log).toEqual(expected);
  });
});

describe("opening the workspace", () => {
  it.each<[string, Answers, unknown[][]]>([
    ["opens it, then hides this window", {}, [["clear"], ["openWorkspace"], ["hideOwnWindow"]]],
    ["reports a failed open", { openWorkspace: { error: "E open" } }, [["clear"], ["openWorkspace"], ["error", "Çalışma alanı açılamadı: E open"]]],
    [
      "reports a failed hide",
      { hideOwnWindow: { error: "E hide" } },
      [["clear"], ["openWorkspace"], ["hideOwnWindow"], ["error", "Çalışma alanı açılamadı: E hide"]],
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
    ["shows a failed request", { cancelCommand: { error: "Command command.cancel not found" } }, false, [["cancelCommand"], ["error", "Command command.cancel not found"]]],
  ])("%s", async (_, answers, taken, expected) => {
    const { host, page, log } = setup(answers);
    expect(await cancelTransfer(host, page)).toBe(taken);
    expect(log).toEqual(expected);
  });
});
