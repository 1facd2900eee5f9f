import { describe, expect, it } from 'vitest';
import { DEFAULT_GROUP_PERMISSIONS, PERMISSION_CATALOG, PERMISSION_CATALOG_VERSION, permissionCategories, STAFF_ROLES } from './permission-catalog';

describe('permission catalogue', () => {
  it('is the core data file: 48 keys in display order, five staff roles, admin holding every key', () => {
    expect(PERMISSION_CATALOG_VERSION).toBe(3);
    expect(PERMISSION_CATALOG).toHaveLength(48);
    expect(PERMISSION_CATALOG[0]).toEqual({ key: 'process_sales', label: 'Process Sales', category: 'Sales & POS' });
    expect(STAFF_ROLES.map((role) => role.value)).toEqual(['admin', 'manager', 'specialist', 'sales_staff', 'auditor']);
    expect(DEFAULT_GROUP_PERMISSIONS.admin).toEqual(PERMISSION_CATALOG.map((entry) => entry.key));
    expect(permissionCategories()).toEqual([
      'Sales & POS', 'Inventory & Stock', 'Prescriptions', 'Customers & Loyalty', 'Reports & Activity', 'Expenses',
      'Staff & Groups', 'Store & Settings',
    ]);
  });
});
