import { describe, expect, it } from 'vitest';
import { backupFileName } from './download';

describe('backupFileName', () => {
  it.each([
    ['2026-04-20T23:30:05.000Z', 'tavimor_backup_2026-04-20_23-30-05.tvr'],
    ['2026-01-02T03:04:05.678Z', 'tavimor_backup_2026-01-02_03-04-05.tvr'],
  ])('names a backup taken at %s in UTC', (at, name) => {
    expect(backupFileName(new Date(at))).toBe(name);
  });
});
