// A stored document as `vault_list` returns it. The page uses only these fields.
export interface VaultMeta {
  id: string;
  name: string;
  size: number;
  sha256: string;
}
