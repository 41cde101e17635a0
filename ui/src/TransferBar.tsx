import { useState } from "preact/hooks";
import { percentText } from "./progress";

interface TransferBarProps {
  percent: number;
  // Resolves true when the host took the request to stop.
  onCancel: () => Promise<boolean>;
}

// The progress of a running import or export, with the button that stops it. Shown only
// while the operation runs, so the pressed state starts afresh with each one.
export function TransferBar({ percent, onCancel }: TransferBarProps) {
  const [cancelling, setCancelling] = useState(false);
  const cancel = async () => {
    setCancelling(true);
    if (!(await onCancel())) setCancelling(false);
  };
  return (
    <div class="transfer">
      <div class="track" role="progressbar" aria-label="Aktarım" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div class="fill" style={{ width: `${percent}%` }} />
      </div>
      <span class="percent">{percentText(percent)}</span>
      <button type="button" disabled={cancelling} onClick={() => void cancel()}>
        İptal
      </button>
    </div>
  );
}
