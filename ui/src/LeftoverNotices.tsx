import { AlertIcon } from "./icons";

// Warnings that a decrypted file of an interrupted export waits in a folder the host
// could not reach. Each stays until the user dismisses it: the host says it only once,
// and the notice line is taken by whatever the page does next. Shown inside the notice
// line's assertive region.
export function LeftoverNotices({ texts, onDismiss }: { texts: string[]; onDismiss: (index: number) => void }) {
  return (
    <>
      {texts.map((text, index) => (
        <div class="notice error" key={`${index}:${text}`}>
          <AlertIcon size={18} />
          <span>{text}</span>
          <button type="button" onClick={() => onDismiss(index)}>
            Tamam
          </button>
        </div>
      ))}
    </>
  );
}
