// The notice line's message and its kind: errors are shown in the error style and
// announced at once (role "alert"); successes and neutral information (a cancel the user
// asked for, a passphrase cleared after a while) politely (role "status").
export type NoticeKind = "success" | "info" | "error";

export interface Notice {
  kind: NoticeKind;
  text: string;
  // Lines under the sentence: what failed in a batch and why, a refused folder.
  items?: string[];
}
