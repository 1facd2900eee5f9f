// The permission catalogue as the screens show it, from the same data file the core reads:
// keys, labels and categories in display order, the staff roles and the built-in groups' keys.
import catalog from '../../../core/auth/permission_catalog.json';

export interface PermissionEntry {
  key: string;
  label: string;
  category: string;
  description?: string;
}

export const PERMISSION_CATALOG_VERSION: number = catalog.version;
export const PERMISSION_CATALOG: readonly PermissionEntry[] = catalog.catalog;
export const STAFF_ROLES: ReadonlyArray<{ value: string; label: string }> = catalog.staffRoles;
export const DEFAULT_GROUP_PERMISSIONS: Readonly<Record<string, readonly string[]>> = catalog.defaultGroupPermissions;

/** Categories in the order of their first key. */
export function permissionCategories(): string[] {
  return [...new Set(PERMISSION_CATALOG.map((entry) => entry.category))];
}
