import { describe, expect, it } from "vitest";
import {
  addDocument,
  addDropped,
  cancelTransfer,
  deleteDocuments,
  exportDocuments,
  loadList,
  openWorkspace,
  refreshList,
  StopRequest,
  type PageState,
} from "./actions";
import { itemLabel } from "./batch";
import type { Drop, Host } from "./host";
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
    confirmEach: (...args: unknown[]) => answer("confirmEach", ...args),
    hideOwnWindow: () => answer("hideOwnWindow"),
    cancelCommand: () => answer("cancelCommand"),
  } as Host;
  // The progress bar's labels go to a list of their own, read by the batch tests.
  const labels: (string | null)[] = [];
  const page: PageState = {
    setDocuments: (documents) => log.push(["documents", documents]),
    showNotice: (notice) => log.push(notice.items === undefined || notice.items.length === 0 ? [notice.kind, notice.text] : [notice.kind, notice.text, notice.items]),
    showError: (text) => log.push(["error", text]),
    clearNotice: () => log.push(["clear"]),
    setBusy: (marker) => log.push(["busy", marker]),
    setItem: (item) => labels.push(item === null ? null : itemLabel(item)),
  };
  return { host, page, log, labels, stop: new StopRequest() };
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
    ["stops when the picker is cancelled", [goodPassphrase, goodPassphrase], { pickPath: { value: null } }, [["clear"], ["pickPath", false, true]]],
    ["stops on an empty list of paths", [goodPassphrase, goodPassphrase], { pickPath: { value: [] } }, [["clear"], ["pickPath", false, true]]],
    ["stops when the picker fails", [goodPassphrase, goodPassphrase], { pickPath: { error: "no dialog" } }, [["clear"], ["pickPath", false, true]]],
    [
      "imports, reports, reloads, then clears the marker",
      [goodPassphrase, goodPassphrase],
      { pickPath: { value: path }, listDocuments: { value: listed } },
      [
        ["clear"],
        ["pickPath", false, true],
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
        ["pickPath", false, true],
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
      [["clear"], ["pickPath", false, true], ["busy", "import"], ["importFile", path, goodPassphrase], ["info", "İşlem iptal edildi."], ["busy", ""]],
    ],
    [
      "a refusal is shown unchanged, without reload",
      ["😀😀😀😀😀", "😀😀😀😀😀"],
      { pickPath: { value: path }, importFile: { error: "Kasa parolası en az 10 karakter olmalı" } },
      [
        ["clear"],
        ["pickPath", false, true],
        ["busy", "import"],
        ["importFile", path, "😀😀😀😀😀"],
        ["error", "Kasa parolası en az 10 karakter olmalı"],
        ["busy", ""],
      ],
    ],
  ])("%s", async (_, [passphrase, repeated], answers, expected) => {
    const { host, page, log, stop } = setup(answers);
    await addDocument(host, page, stop, passphrase, repeated);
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
    ["stops when the picker is cancelled", goodPassphrase, { pickPath: { value: null } }, [["clear"], ["pickPath", true, false]]],
    [
      "shows the returned path, without reload",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: { value: written } },
      [
        ["clear"],
        ["pickPath", true, false],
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
      [["clear"], ["pickPath", true, false], ["busy", "export"], ["exportFile", "d1", goodPassphrase, folder, false], ["error", "E export"], ["busy", ""]],
    ],
    [
      "asks before replacing a file, and replaces it on yes",
      goodPassphrase,
      { pickPath: { value: folder }, exportFile: [exists, { value: written }], confirm: { value: true } },
      [
        ["clear"],
        ["pickPath", true, false],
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
        ["pickPath", true, false],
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
        ["pickPath", true, false],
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
        ["pickPath", true, false],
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
        ["pickPath", true, false],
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
      [["clear"], ["pickPath", true, false], ["busy", "export"], ["exportFile", "d1", goodPassphrase, folder, false], ["error", `${texts.exportTargetExists}: x`], ["busy", ""]],
    ],
  ])("%s", async (_, passphrase, answers, expected) => {
    const { host, page, log, stop } = setup(answers);
    await exportDocuments(host, page, stop, passphrase, [doc]);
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
    const { host, page, log, stop } = setup(answers);
    await deleteDocuments(host, page, stop, [doc]);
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
    const { host, page, log, stop } = setup(answers);
    expect(await cancelTransfer(host, page, stop)).toBe(taken);
    expect(log).toEqual(expected);
    // A refused request leaves a batch going on.
    expect(stop.requested).toBe(taken);
  });
});

describe("several documents at once", () => {
  const paths = ["/home/u/a.pdf", "/home/u/b.pdf", "C:\\Belgeler\\c.pdf", "/home/u/d.pdf"];
  const documents: VaultMeta[] = ["d1", "d2", "d3", "d4"].map((id) => ({ id, name: `${id}.pdf`, size: 1, sha256: "ff" }));
  const folder = "/home/u/Masaüstü";
  const exists = { error: texts.exportTargetExists };

  it("imports each picked file with the same passphrase; a failure is listed, a cancel leaves the rest", async () => {
    const { host, page, log, labels, stop } = setup({
      pickPath: { value: paths },
      importFile: [{ value: null }, { error: "E b" }, { error: texts.cancelled }, { value: null }],
      listDocuments: { value: listed },
    });
    await addDocument(host, page, stop, goodPassphrase, goodPassphrase);
    expect(log).toEqual([
      ["clear"],
      ["pickPath", false, true],
      ["busy", "import"],
      ["importFile", paths[0], goodPassphrase],
      ["importFile", paths[1], goodPassphrase],
      ["importFile", paths[2], goodPassphrase],
      ["error", "İşlem iptal edildi. 1 belge eklendi, 1 belge eklenemedi, 2 belge iptal edildiği için eklenmedi.", ["b.pdf: E b"]],
      ["listDocuments"],
      ["documents", listed],
      ["busy", ""],
    ]);
    expect(labels).toEqual(["1 / 4: a.pdf", "2 / 4: b.pdf", "3 / 4: c.pdf", null]);
  });

  it("stops before the next file when İptal comes as the current one finishes", async () => {
    const { host, page, log, stop } = setup({ pickPath: { value: paths.slice(0, 2) }, listDocuments: { value: listed } });
    // The file is done by the time the host hears of the cancel, so its call succeeds.
    host.importFile = async (path, passphrase) => {
      log.push(["importFile", path, passphrase]);
      await cancelTransfer(host, page, stop);
    };
    await addDocument(host, page, stop, goodPassphrase, goodPassphrase);
    expect(log).toContainEqual(["cancelCommand"]);
    expect(log.filter((entry) => entry[0] === "importFile")).toHaveLength(1);
    expect(log).toContainEqual(["info", "İşlem iptal edildi. 1 belge eklendi, 1 belge iptal edildiği için eklenmedi."]);
  });

  it("reports all files added in one sentence, and lists the vault once", async () => {
    const { host, page, log } = setup({ pickPath: { value: paths.slice(0, 3) }, listDocuments: { value: listed } });
    await addDocument(host, page, new StopRequest(), goodPassphrase, goodPassphrase);
    expect(log.slice(-4)).toEqual([["success", "3 belge yerel kasaya şifrelenerek eklendi."], ["listDocuments"], ["documents", listed], ["busy", ""]]);
  });

  it.each<[string, Answers, unknown[][], unknown[]]>([
    [
      "asks once per taken name; Hepsine uygula answers for the names after it",
      {
        exportFile: [exists, { value: `${folder}/d1.pdf` }, { value: `${folder}/d2.pdf` }, exists, { value: `${folder}/d3.pdf` }, { error: "E d4" }],
        confirmEach: { value: { accepted: true, forAll: true } },
      },
      [
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirmEach", '"d1.pdf" zaten var. Üzerine yazılsın mı?', "Üzerine yaz", "Hepsine uygula"],
        ["exportFile", "d1", goodPassphrase, folder, true],
        ["exportFile", "d2", goodPassphrase, folder, false],
        ["exportFile", "d3", goodPassphrase, folder, false],
        ["exportFile", "d3", goodPassphrase, folder, true],
        ["exportFile", "d4", goodPassphrase, folder, false],
      ],
      ["error", "3 belge dışa aktarıldı, 1 belge dışa aktarılamadı.", [`Hedef klasör: ${folder}`, "d4.pdf: E d4"]],
    ],
    [
      "a no for all keeps every taken file; a no for one asks again at the next",
      {
        exportFile: [exists, exists, { value: `${folder}/d3.pdf` }, exists],
        confirmEach: [{ value: { accepted: false, forAll: false } }, { value: { accepted: false, forAll: true } }],
      },
      [
        ["exportFile", "d1", goodPassphrase, folder, false],
        ["confirmEach", '"d1.pdf" zaten var. Üzerine yazılsın mı?', "Üzerine yaz", "Hepsine uygula"],
        ["exportFile", "d2", goodPassphrase, folder, false],
        ["confirmEach", '"d2.pdf" zaten var. Üzerine yazılsın mı?', "Üzerine yaz", "Hepsine uygula"],
        ["exportFile", "d3", goodPassphrase, folder, false],
        ["exportFile", "d4", goodPassphrase, folder, false],
      ],
      [
        "info",
        "1 belge dışa aktarıldı, 3 belge atlandı.",
        [
          `Hedef klasör: ${folder}`,
          "d1.pdf: aynı adlı dosya zaten var, üzerine yazılmadı",
          "d2.pdf: aynı adlı dosya zaten var, üzerine yazılmadı",
          "d4.pdf: aynı adlı dosya zaten var, üzerine yazılmadı",
        ],
      ],
    ],
  ])("exports into one picked folder: %s", async (_, answers, calls, notice) => {
    const { host, page, log, stop } = setup({ pickPath: { value: folder }, ...answers });
    await exportDocuments(host, page, stop, goodPassphrase, documents);
    expect(log).toEqual([["clear"], ["pickPath", true, false], ["busy", "export"], ...calls, notice, ["busy", ""]]);
  });

  it("deletes after one question naming how many, and lists the vault once", async () => {
    const { host, page, log } = setup({
      confirm: { value: true },
      deleteDocument: [{ value: null }, { error: "E d2" }, { value: null }],
      listDocuments: { value: [documents[1]!] },
    });
    await deleteDocuments(host, page, new StopRequest(), documents.slice(0, 3));
    expect(log).toEqual([
      ["clear"],
      ["confirm", "3 belge yerel kasadan silinsin mi? Bu işlem geri alınamaz.", "Sil"],
      ["busy", "delete"],
      ["deleteDocument", "d1"],
      ["deleteDocument", "d2"],
      ["deleteDocument", "d3"],
      ["error", "2 belge silindi, 1 belge silinemedi.", ["d2.pdf: E d2"]],
      ["listDocuments"],
      ["documents", [documents[1]]],
      ["busy", ""],
    ]);
  });
});

describe("dropped files", () => {
  const folders: Drop = { paths: [], folders: ["/home/u/Belgeler", "/home/u/Fotoğraflar/"] };
  const refused = "Klasörler kasaya eklenemez, yalnız dosyalar eklenebilir: “Belgeler”, “Fotoğraflar”.";
  const both = { paths: ["/home/u/a.pdf"], folders: ["/home/u/Belgeler"] };
  it.each<[string, [string, string], Drop, boolean, Answers, unknown[][]]>([
    ["names the folders, which cannot be added", [goodPassphrase, goodPassphrase], folders, false, {}, [["clear"], ["error", refused]]],
    [
      "adds nothing without a matching passphrase, saying so as the button does",
      [goodPassphrase, "0123456788"],
      both,
      false,
      {},
      [["clear"], ["error", "Parolalar eşleşmiyor", ["Klasörler kasaya eklenemez, yalnız dosyalar eklenebilir: “Belgeler”."]]],
    ],
    ["adds nothing while an operation runs", [goodPassphrase, goodPassphrase], { paths: ["/a"], folders: [] }, true, {}, [["clear"], ["error", "Süren işlem bitmeden bırakılan dosyalar eklenemez."]]],
    [
      "adds the files without a picker, with the folders named under the result",
      [goodPassphrase, goodPassphrase],
      both,
      false,
      { listDocuments: { value: listed } },
      [
        ["clear"],
        ["busy", "import"],
        ["importFile", "/home/u/a.pdf", goodPassphrase],
        ["error", "Belge yerel kasaya şifrelenerek eklendi.", ["Klasörler kasaya eklenemez, yalnız dosyalar eklenebilir: “Belgeler”."]],
        ["listDocuments"],
        ["documents", listed],
        ["busy", ""],
      ],
    ],
  ])("%s", async (_, [passphrase, repeated], drop, busy, answers, expected) => {
    const { host, page, log, stop } = setup(answers);
    await addDropped(host, page, stop, passphrase, repeated, drop, busy);
    expect(log).toEqual(expected);
  });
});
