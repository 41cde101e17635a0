// Every text the page writes itself; host texts are shown as they arrive.
export const texts = {
  addShortPassphrase: "Yerel kasa parolası en az 10 karakter olmalı.",
  exportShortPassphrase: "Belgeyi açmak için kasa parolanızı girin.",
  added: "Belge yerel kasaya şifrelenerek eklendi.",
  exportedPrefix: "Belge dışa aktarıldı: ",
  deleted: "Belge yerel kasadan silindi.",
  workspaceFailedPrefix: "Çalışma alanı açılamadı: ",
  deleteQuestionSuffix: " yerel kasadan silinsin mi? Bu işlem geri alınamaz.",
  passphraseMismatch: "Parolalar eşleşmiyor",
  overwriteQuestionSuffix: " zaten var. Üzerine yazılsın mı?",
  // The host's failure for an export whose file name is already taken in the chosen
  // folder, word for word (vault::export_target_exists_text); the page asks before it
  // repeats the call with "overwrite".
  exportTargetExists: "Hedef klasörde aynı adlı bir dosya zaten var",
  // The host's failure for an import or export stopped on request, word for word
  // (vault::cancelled_text): the user asked for it, so it is shown as information.
  cancelled: "İşlem iptal edildi.",
  exportDeclined: "Dışa aktarma iptal edildi.",
  idleCleared: "Parola, beş dakika işlem yapılmadığı için temizlendi.",
  deleteButton: "Sil",
  overwriteButton: "Üzerine yaz",
  // The check box of an overwrite question asked in an export of several documents.
  applyToAll: "Hepsine uygula",
  deleteManySuffix: " belge yerel kasadan silinsin mi? Bu işlem geri alınamaz.",
  targetFolder: "Hedef klasör: ",
  keptExisting: "aynı adlı dosya zaten var, üzerine yazılmadı",
  foldersRefusedPrefix: "Klasörler kasaya eklenemez, yalnız dosyalar eklenebilir: ",
  dropWhileBusy: "Süren işlem bitmeden bırakılan dosyalar eklenemez.",
  noMatch: "Aramaya uyan belge yok.",
} as const;
