import { useState } from "preact/hooks";
import { itemLabel, type BatchItem } from "./batch";
import { percentText } from "./progress";

interface TransferBarProps {
  percent: number;
  // The item of a batch of several under way, named above the bar; null for one.
  item: BatchItem | null;
  // Resolves true when the host took the request to stop.
  onCancel: () => Promise<boolean>;
}

// The progress of a running operation, with the button that stops it (in a batch, the
// item under way and those after it). Shown only while the operation runs, so the
// pressed state starts afresh with each one.
export function TransferBar({ percent, item, onCancel }: TransferBarProps) {
  const [cancelling, setCancelling] = useState(false);
  const cancel = async () => {
    setCancelling(true);
    if (!(await onCancel())) setCancelling(false);
  };
  return (
    <div class="transfer">
      {item !== null && item.count > 1 && (
        <span class="item">
          <bdi>{itemLabel(item)}</bdi>
        </span>
      )}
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
