import type { ComponentChildren } from "preact";
import { AlertIcon } from "./icons";
import type { Notice } from "./notice";

// Two live regions that stay in the document, so that a screen reader hears every
// message put into them: successes in the polite one, errors in the assertive one,
// with the error style and icon. `warnings` go into the assertive one too, after the error.
// A batch's notice lists what failed, one line each, under its sentence.
export function NoticeLine({ notice, warnings }: { notice: Notice | null; warnings?: ComponentChildren }) {
  const items = notice?.items !== undefined && notice.items.length > 0 && (
    <ul class="items">
      {notice.items.map((item, index) => (
        <li key={index}>
          <bdi>{item}</bdi>
        </li>
      ))}
    </ul>
  );
  return (
    <>
      <div role="status">
        {(notice?.kind === "success" || notice?.kind === "info") && (
          <div class={notice.kind === "info" ? "notice info" : "notice"}>
            {items ? (
              <div>
                <span>{notice.text}</span>
                {items}
              </div>
            ) : (
              notice.text
            )}
          </div>
        )}
      </div>
      <div role="alert">
        {notice?.kind === "error" && (
          <div class="notice error">
            <AlertIcon size={18} />
            <div>
              <span>{notice.text}</span>
              {items}
            </div>
          </div>
        )}
        {warnings}
      </div>
    </>
  );
}
