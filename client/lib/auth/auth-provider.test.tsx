// @vitest-environment jsdom
// The provider over the real core: permissions fail closed until the user's group answer is
// in, then come from the key set the core computed; PIN changes and sign-out.
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreProvider, createCoreClient } from '../core';
import type { CoreAnswer, Transport } from '../core/types';
import { createQueryClient } from '../query';
import { STORAGE_KEYS } from '../storage/keys';
import { AuthProvider } from './AuthProvider';
import { useAuth, type AuthContextValue } from './auth-context';
import { hashPin, pinMatches } from './pin';
import { useHasPermission, useOwnGrantScope, useOwnPermissionGroupId } from './permissions';
import { SESSION_FLAG_KEY } from './session';
import { loadRealCore, sqlOnImage, type RealCore } from './testing/real-core';

// Real bcrypt (cost 10) in every sign-in, which a busy machine makes slow.
vi.setConfig({ testTimeout: 60_000 });

let core: RealCore;
let hash: string;
beforeAll(async () => {
  core = await loadRealCore();
  hash = await hashPin('1234');
});

interface Seen {
  auth: AuthContextValue;
  canFactoryReset: boolean;
  groupId: string | null;
  unrestricted: boolean;
}
let seen: Seen | null = null;
function Probe() {
  seen = {
    auth: useAuth(),
    canFactoryReset: useHasPermission('factory_reset'),
    groupId: useOwnPermissionGroupId(),
    unrestricted: useOwnGrantScope().unrestricted,
  };
  return null;
}

/** The real core, with the group answer held back until the test releases it. */
function heldBackTransport() {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const transport: Transport = {
    kind: 'fake',
    async send(request) {
      if (request.op === 'getUserPermissionGroup') await gate;
      return core.wasm.call(request.op, [...request.args]) as CoreAnswer;
    },
  };
  return { transport, release: () => release() };
}

function renderAuth(transport: Transport) {
  const client = createCoreClient({ transport });
  render(
    <CoreProvider client={client}>
      <QueryClientProvider client={createQueryClient()}>
        <AuthProvider services={{ isOnline: () => false }}>
          <Probe />
        </AuthProvider>
      </QueryClientProvider>
    </CoreProvider>,
  );
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  seen = null;
  core.wasm.open(null);
  core.wasm.call('initDatabase', []);
  sqlOnImage(
    core,
    `INSERT INTO stores (id, name) VALUES ('s1', 'Main');
     INSERT INTO users (id, first_name, username, pin, role, store_id, is_active, _deleted)
       VALUES ('boss', 'Bola', 'bola', '${hash}', 'admin', 's1', 1, 0),
              ('owner', 'Olu', 'olu', '${hash}', 'store_owner', 's1', 1, 0);
     INSERT INTO permission_groups (id, store_id, name, based_on_role, is_default, permissions, _deleted)
       VALUES ('narrow', 's1', 'Narrow', 'admin', 0, '["manage_staff","process_sales"]', 0);`,
  );
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('AuthProvider', () => {
  it('holds nothing until the group answer is in, then exactly the keys of the set group', async () => {
    sqlOnImage(core, "UPDATE users SET permission_group_id = 'narrow' WHERE id = 'boss';");
    const { transport, release } = heldBackTransport();
    renderAuth(transport);
    await act(async () => {
      await seen!.auth.login('bola', '1234');
    });
    expect(seen!.auth.user?.id).toBe('boss');
    expect(seen!.auth.isAdmin).toBe(false);
    expect(seen!.canFactoryReset).toBe(false);
    // The role's answer came first; it is not the last word, so no guard may refuse on it.
    await waitFor(() => expect(seen!.auth.held).not.toBeNull());
    expect(seen!.auth.held?.settled).toBe(false);
    release();
    await waitFor(() => expect(seen!.auth.isAdmin).toBe(true));
    expect(seen!.auth.held?.settled).toBe(true);
    expect(seen!.auth.canProcessSales).toBe(true);
    expect(seen!.auth.canManageStockBatch).toBe(false);
    expect(seen!.canFactoryReset).toBe(false);
    expect(seen!.groupId).toBe('narrow');
    // An admin whose group was narrowed grants only what it holds.
    expect(seen!.unrestricted).toBe(false);
    expect(seen!.auth.permissionGroup).toEqual({ userId: 'boss', id: 'narrow', permissions: ['manage_staff', 'process_sales'] });
  });

  it('a store owner passes every check at once; the built-in groups are seeded on sign-in', async () => {
    const { transport } = heldBackTransport();
    renderAuth(transport);
    await act(async () => {
      await seen!.auth.login('olu', '1234');
    });
    await waitFor(() => expect(seen!.canFactoryReset).toBe(true));
    expect(seen!.auth.isAdmin).toBe(true);
    // Before the group answer, which is held back: an owner's keys are settled at once.
    expect(seen!.auth.held?.settled).toBe(true);
    // Every role has a group now; the admin role already had the custom one, so only four were added.
    await waitFor(() =>
      expect(sqlOnImage(core, "SELECT count(DISTINCT based_on_role) AS n FROM permission_groups WHERE store_id = 's1';")).toEqual([{ n: 5 }]),
    );
    expect(sqlOnImage(core, "SELECT count(*) AS n FROM permission_groups WHERE is_default = 1;")).toEqual([{ n: 4 }]);
  });

  it('signs in, remembers the user, changes the PIN, and signs out keeping the tiles', async () => {
    const { transport, release } = heldBackTransport();
    release();
    renderAuth(transport);
    await act(async () => {
      expect(await seen!.auth.login('bola', '1234')).toBe(true);
    });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.user)!)).toMatchObject({ id: 'boss', store_id: 's1' });
    expect(sessionStorage.getItem(SESSION_FLAG_KEY)).toBe('1');
    expect(localStorage.getItem(STORAGE_KEYS.activeStoreId)).toBe('s1');
    expect(await seen!.auth.verifyPin('1234')).toBe(true);
    expect(await seen!.auth.changePin('0000', '5678')).toEqual({ success: false, message: 'Current PIN is incorrect' });
    expect(await seen!.auth.changePin('1234', '5678')).toEqual({ success: true, message: 'PIN updated successfully' });
    const [row] = sqlOnImage(core, "SELECT pin FROM users WHERE id = 'boss';");
    expect(await pinMatches('5678', String(row?.pin))).toBe(true);
    await act(() => seen!.auth.logout());
    expect(seen!.auth.user).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.user)).toBeNull();
    expect(sessionStorage.getItem(SESSION_FLAG_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.recentUsers)!)).toHaveLength(1);
    expect(await seen!.auth.changePin('5678', '1111')).toEqual({ success: false, message: 'Not authenticated' });
  });

  it('a corrupted stored user is discarded at start', async () => {
    localStorage.setItem(STORAGE_KEYS.user, '{not json');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { transport } = heldBackTransport();
    renderAuth(transport);
    await waitFor(() => expect(seen!.auth.isHydrated).toBe(true));
    expect(seen!.auth.user).toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.user)).toBeNull();
    expect(warn).toHaveBeenCalledWith('Clearing a corrupted saved user session');
  });
});
