// Every text the page writes itself; host texts are shown as they arrive.
export const texts = {
  addShortPassphrase: "Yerel kasa parolası en az 10 karakter olmalı.",
  exportShortPassphrase: "Belgeyi açmak için kasa parolanızı girin.",
  added: "Belge yerel kasaya şifrelenerek eklendi.",
  exportedPrefix: "Belge dışa aktarıldı: ",
  deleted: "Belge yerel kasadan silindi.",
  workspaceFailedPrefix: "Çalışma alanı açılamadı: ",
  deleteQuestionSuffix: " yerel kasadan silinsin mi? Bu işlem geri alınamaz.",
} as const;
