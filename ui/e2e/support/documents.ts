// Vault records as vault_list returns them; the extra fields are ones the page ignores.
export const threeDocuments = [
  {
    id: "7c1e9f0a",
    name: "Kira sözleşmesi 2024.pdf",
    size: 248_832,
    sha256: "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    mime: "application/pdf",
    createdAt: "2024-03-01T09:30:00Z",
  },
  {
    id: "b24d61e3",
    name: 'Nüfus "kayıt" örneği.png',
    size: 1280,
    sha256: "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
    mime: "image/png",
    createdAt: "2024-03-02T10:00:00Z",
  },
  {
    id: "e90f5512",
    name: "notlar.txt",
    size: 1023,
    sha256: "fcde2b2e",
    mime: "text/plain",
    createdAt: "2024-03-03T11:15:00Z",
  },
];

export const threeDetails = ["243.0 KiB • 9f86d081884c…", "1.3 KiB • 2c26b46b68ff…", "1023 B • fcde2b2e…"];

export const fourthDocument = {
  id: "f00d0004",
  name: "tapu.jpg",
  size: 5 * 1024 * 1024 * 1024,
  sha256: "b5bb9d8014a0f9b1d61e21e796d78dccdf1352f23cd32812f4850b878ae4944c",
  mime: "image/jpeg",
  createdAt: "2024-03-04T12:00:00Z",
};

export const storageSentence = (count: number) =>
  `${count} şifreli belge bu cihazın DERVALON uygulama verisi altında saklanıyor.`;

// Makes `count` vault records inside the page and lets the held vault_list call finish
// with them; resolves with performance.now() just before the answer is given. Passed to
// page.evaluate as it is, so it uses nothing from outside its body. Names mix Turkish
// words, capitals and numbers; ids, sizes and digests are as the host gives them.
export function answerListInPage(count: number): number {
  const words = ["Rapor", "fatura", "İzmir", "ISPARTA", "çiçek", "Şubat", "ödeme", "Ünvan", "sözleşme", "kira", "tapu", "nüfus"];
  const documents = [];
  for (let index = 0; index < count; index++) {
    const hex = (index * 2654435761 >>> 0).toString(16).padStart(8, "0");
    documents.push({
      id: `${hex}${String(index).padStart(24, "0")}`,
      name: `${words[index % 12]} ${words[(index * 7 + 3) % 12]} ${index}.pdf`,
      size: (index * 7919) % 50_000_000,
      sha256: hex.repeat(8),
      mime: "application/pdf",
      createdAt: "2024-03-01T09:30:00Z",
    });
  }
  const mock = (window as unknown as { __hostMock: { settleHeld(name: string, value: unknown): void } }).__hostMock;
  const start = performance.now();
  mock.settleHeld("vault_list", documents);
  return start;
}

// The id answerListInPage gives the record at `index`.
export function generatedId(index: number): string {
  const hex = ((index * 2654435761) >>> 0).toString(16).padStart(8, "0");
  return `${hex}${String(index).padStart(24, "0")}`;
}

// The name answerListInPage gives the record at `index`.
export function generatedName(index: number): string {
  const words = ["Rapor", "fatura", "İzmir", "ISPARTA", "çiçek", "Şubat", "ödeme", "Ünvan", "sözleşme", "kira", "tapu", "nüfus"];
  return `${words[index % 12]} ${words[(index * 7 + 3) % 12]} ${index}.pdf`;
}
