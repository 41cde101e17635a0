import type { ComponentChildren } from "preact";

// Line drawings on a 24-unit square: no fill, stroked in the text colour, width 2,
// round ends and joins. 24 px unless a size is given.
function Icon({ size = 24, children }: { size?: number | undefined; children: ComponentChildren }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

type Sized = { size?: number | undefined };

// A post on a base, a beam across the top and a pan hanging from each end.
export const ScalesIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M12 4v16M8 20h8M5 7h14M12 4v3" />
    <path d="M2.5 15 5 7l2.5 8M2.5 15a2.5 2.5 0 0 0 5 0" />
    <path d="M16.5 15 19 7l2.5 8M16.5 15a2.5 2.5 0 0 0 5 0" />
  </Icon>
);

export const CloudIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M7 19h10.5a4.5 4.5 0 0 0 .4-8.98A6.5 6.5 0 0 0 5.4 9.6 4.75 4.75 0 0 0 7 19Z" />
  </Icon>
);

export const LockIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <rect x="4.5" y="11" width="15" height="10" rx="2" />
    <path d="M8 11V7.5a4 4 0 0 1 8 0V11" />
    <circle cx="12" cy="16" r="1" />
  </Icon>
);

export const ShieldCheckIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M12 3 19 6v5.5c0 4.3-2.9 7.9-7 9.5-4.1-1.6-7-5.2-7-9.5V6Z" />
    <path d="m9 12 2 2 4-4" />
  </Icon>
);

// A folder whose front flap lies opened towards the viewer.
export const OpenFolderIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M4 19a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h5l2 2h7a1 1 0 0 1 1 1v3" />
    <path d="M4 19h13.5l3.5-9H7.5Z" />
  </Icon>
);

export const HardDriveIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <rect x="3" y="5" width="18" height="14" rx="2" />
    <path d="M3 13h18M7 16h.01M10.5 16h.01" />
  </Icon>
);

// Two arcs that close a circle, each ending in an arrowhead.
export const RefreshIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M20 11A8 8 0 0 0 5.3 7.5M4 3.5v4.5h4.5" />
    <path d="M4 13a8 8 0 0 0 14.7 3.5M20 20.5V16h-4.5" />
  </Icon>
);

export const DownloadIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M12 3v12M7 10l5 5 5-5" />
    <path d="M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4" />
  </Icon>
);

export const TrashIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <path d="M3 6h18M9 6V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2" />
    <path d="m5 6 1 14a1 1 0 0 0 1 1h10a1 1 0 0 0 1-1l1-14" />
    <path d="M10 11v6M14 11v6" />
  </Icon>
);

// A circle with an exclamation mark: the error notice.
export const AlertIcon = ({ size }: Sized) => (
  <Icon size={size}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7.5v5.5M12 16.5v.01" />
  </Icon>
);
