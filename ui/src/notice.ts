// The notice line's message and its kind: errors are shown in the error style and
// announced at once (role "alert"), successes politely (role "status").
export type NoticeKind = "success" | "error";

export interface Notice {
  kind: NoticeKind;
  text: string;
}
