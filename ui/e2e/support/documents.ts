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

export const threeDetails = ["243.0 KB • 9f86d081884c…", "1.3 KB • 2c26b46b68ff…", "1023 B • fcde2b2e…"];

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
