import { describe, expect, it } from 'vitest';
import {
  autoSyncMinutes,
  changeCounts,
  displayStateOf,
  labelOf,
  lastSyncedLine,
  refusalAdvice,
  relativeTime,
  shouldAnnounceRefusal,
  storeRefusalOf,
  switchActionLabel,
  tooltipOf,
  type DisplayFacts,
} from './sync-state';

const facts = (over: Partial<DisplayFacts> = {}): DisplayFacts => ({
  isImpersonating: false,
  isSyncInProgress: false,
  status: 'online',
  pendingCount: 0,
  isLinked: true,
  ...over,
});

describe('display state priority', () => {
  it.each([
    [{ isImpersonating: true, isSyncInProgress: true, status: 'error' as const }, 'impersonating', 'Sync Disabled'],
    [{ isSyncInProgress: true, status: 'offline' as const, pendingCount: 3 }, 'syncing', 'Syncing...'],
    [{ status: 'offline' as const, pendingCount: 3 }, 'offline', 'Offline'],
    [{ status: 'error' as const, pendingCount: 3 }, 'error', 'Sync Error'],
    [{ pendingCount: 1 }, 'pending', 'Pending Sync'],
    [{ pendingCount: 1, isLinked: false }, 'pending', 'Not Backed Up'],
    [{}, 'active', 'Cloud Active'],
    [{ isLinked: false }, 'unlinked', 'Not Linked'],
  ])('%o → %s', (over, state, label) => {
    const shown = displayStateOf(facts(over));
    expect(shown).toBe(state);
    expect(labelOf(shown, facts(over).isLinked)).toBe(label);
  });
});

describe('tooltips and times', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');
  it('pending tooltips count their rows', () => {
    expect(tooltipOf('pending', { isLinked: true, pendingCount: 1, errorMessage: null, lastSync: null })).toBe('1 local change pending sync since a while.');
    expect(tooltipOf('pending', { isLinked: false, pendingCount: 1, errorMessage: null, lastSync: null })).toMatch(/^This till is not linked to the cloud, so 1 local change is not backed up\. Re-link it in Settings > Data/);
    expect(tooltipOf('pending', { isLinked: false, pendingCount: 4, errorMessage: null, lastSync: null })).toMatch(/so 4 local changes are not backed up\./);
    expect(tooltipOf('error', { isLinked: true, pendingCount: 0, errorMessage: null, lastSync: null })).toBe('Sync failed. Please try again.');
  });
  it('relative times drop "about" and round a fresh sync up to 1 min', () => {
    expect(relativeTime('2026-12-16T11:59:40Z', now)).toBe('1 min');
    expect(relativeTime('2026-12-16T10:00:00Z', now)).toBe('2 hours');
    expect(relativeTime('not a time', now)).toBe('a while');
    expect(lastSyncedLine(null)).toBe('Last synced never');
  });
});

describe('automatic sync interval', () => {
  it.each([
    [null, 15],
    [undefined, 15],
    [0, 0],
    [1, 1],
    [30, 30],
    ['5', 5],
    [-5, 15],
    [0.5, 15],
    [2.5, 15],
    [-0.01, 15],
    ['abc', 15],
    ['', 15],
    [Number.NaN, 15],
    [Number.POSITIVE_INFINITY, 15],
  ])('%s reads as %i', (value, minutes) => expect(autoSyncMinutes(value)).toBe(minutes));

  it.each([
    [['audit_logs'], false, false],
    [[], false, false],
    [['feedback'], false, false],
    [['feedback'], true, true],
    [['feedback', 'audit_logs'], true, true],
    [['customers', 'audit_logs'], false, true],
  ])('a change to %o with user feedback %s counts: %s', async (tables, feedback, counts) => {
    expect(await changeCounts(tables, async () => feedback)).toBe(counts);
  });
});

describe('store refusal', () => {
  const refusal = (over: Record<string, unknown> = {}) =>
    storeRefusalOf({ storeId: 's1', accessibleStores: [{ id: 's2', name: 'Ikeja' }], storeDeleted: false, reassignedStore: null, ...over })!;
  it.each([
    ['no store left', refusal({ accessibleStores: [] }), false, 'Ask the store owner to restore your access to keep syncing.', null],
    ['bound, reassigned', refusal({ reassignedStore: { id: 's2', name: 'Ikeja' } }), true, 'Sign out and sign in again to move this till to Ikeja.', null],
    ['bound, reassigned without a name', refusal({ reassignedStore: { id: 's2', name: '' } }), true, 'Sign out and sign in again to move this till to your new store.', null],
    ['bound, not reassigned', refusal(), true, 'Ask the store owner which store this till should use.', null],
    ['deleted', refusal({ storeDeleted: true }), false, 'This store was deleted. Check the store menu for the store this device now uses.', null],
    ['several left', refusal({ accessibleStores: [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }] }), false, 'Pick another store from the store menu to keep syncing.', null],
    ['one left', refusal(), false, 'Switch to Ikeja to keep syncing.', 's2'],
    ['one left without a name', refusal({ accessibleStores: [{ id: 's3', name: '' }] }), false, 'Switch to your other store to keep syncing.', 's3'],
  ])('%s', (_name, value, bound, advice, switchTo) => {
    const answer = refusalAdvice(value, bound);
    expect(answer.advice).toBe(advice);
    expect(answer.switchTo?.id ?? null).toBe(switchTo);
  });

  it('switch labels, plain-word refusals and the once-per-store toast memory', () => {
    expect([switchActionLabel({ name: 'Ikeja' }), switchActionLabel({ name: '' })]).toEqual(['Switch to Ikeja', 'Switch to store']);
    expect(storeRefusalOf('unavailable')).toBeNull();
    expect([shouldAnnounceRefusal('x', false), shouldAnnounceRefusal('x', false), shouldAnnounceRefusal('x', true), shouldAnnounceRefusal('y', false)]).toEqual([
      true, false, true, true,
    ]);
  });
});
