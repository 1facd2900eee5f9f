import { describe, expect, it, vi } from 'vitest';
import { createCoreClient } from './client';
import { CORE_BAD_ANSWER, CORE_ERROR, CoreError } from './errors';
import { createDesktopTransport } from './transports/desktop';
import { createFakeSystemConfigCore, createFakeTransport } from './transports/fake';

function desktopRejecting(reason: unknown) {
  return createCoreClient({
    transport: createDesktopTransport({ invoke: () => Promise.reject(reason) }),
  });
}

async function failure(promise: Promise<unknown>): Promise<CoreError> {
  const error = await promise.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(CoreError);
  return error as CoreError;
}

describe('desktop transport', () => {
  it('sends one plugin:core|call command with op and positional args', async () => {
    const invoke = vi.fn(async () => ({ result: 'x', tables: [], events: [] }));
    const core = createCoreClient({ transport: createDesktopTransport({ invoke }) });
    await expect(core.call('getSystemConfig', ['demo'])).resolves.toBe('x');
    expect(invoke).toHaveBeenCalledWith('plugin:core|call', { op: 'getSystemConfig', args: ['demo'] });
  });

  it('maps a plain string rejection to its sentence', async () => {
    const error = await failure(desktopRejecting('Product not found.').call('getSystemConfig', ['k']));
    expect(error.message).toBe('Product not found.');
    expect(error.code).toBe(CORE_ERROR);
  });

  it('maps a serialised failure string to its sentence and code', async () => {
    const rejection = JSON.stringify({ error: 'Stock is too low.', code: 'STOCK_LOW' });
    const error = await failure(desktopRejecting(rejection).call('getSystemConfig', ['k']));
    expect([error.message, error.code]).toEqual(['Stock is too low.', 'STOCK_LOW']);
  });

  it('keeps a string that merely starts with a brace as the sentence', async () => {
    const error = await failure(desktopRejecting('{not json').call('getSystemConfig', ['k']));
    expect(error.message).toBe('{not json');
  });

  it('maps an object rejection with message and code', async () => {
    const error = await failure(
      desktopRejecting({ message: 'command plugin:core|call not allowed', code: 'NOT_ALLOWED' }).call(
        'getSystemConfig',
        ['k'],
      ),
    );
    expect([error.message, error.code]).toEqual(['command plugin:core|call not allowed', 'NOT_ALLOWED']);
  });

  it('maps an Error carrying a code, and one without', async () => {
    const coded = Object.assign(new Error('The database is not open.'), { code: 'DATABASE_NOT_OPEN' });
    const first = await failure(desktopRejecting(coded).call('getSystemConfig', ['k']));
    expect([first.message, first.code]).toEqual(['The database is not open.', 'DATABASE_NOT_OPEN']);
    const second = await failure(desktopRejecting(new TypeError('boom')).call('getSystemConfig', ['k']));
    expect([second.message, second.code]).toEqual(['boom', CORE_ERROR]);
  });

  it('gives a readable sentence for a rejection that carries none', async () => {
    for (const reason of [undefined, null, 42, {}, '']) {
      const error = await failure(desktopRejecting(reason).call('getSystemConfig', ['k']));
      expect(error.message).toBe('The operation failed.');
    }
  });

  it('treats a failure envelope resolved by the host as a failure', async () => {
    const core = createCoreClient({
      transport: createDesktopTransport({ invoke: async () => ({ error: 'Nope.', code: 'NOPE', tables: ['x'] }) }),
    });
    const error = await failure(core.call('getSystemConfig', ['k']));
    expect([error.message, error.code, error.tables]).toEqual(['Nope.', 'NOPE', ['x']]);
  });

  it('refuses an answer that is not an envelope', async () => {
    for (const answer of [null, 'text', [1], { tables: [] }]) {
      const core = createCoreClient({ transport: createDesktopTransport({ invoke: async () => answer }) });
      expect((await failure(core.call('getSystemConfig', ['k']))).code).toBe(CORE_BAD_ANSWER);
    }
  });
});

describe('answer effects', () => {
  it('hands the touched tables and events of a success to the listeners', async () => {
    const onTables = vi.fn();
    const onEvents = vi.fn();
    const transport = createFakeTransport({
      setSystemConfig: () => ({
        result: null,
        tables: ['system_configs', 'audit_logs'],
        events: [{ name: 'tavim_sync_completed', detail: { tables: ['x'] } }],
      }),
    });
    const core = createCoreClient({ transport, onTables, onEvents });
    await core.call('setSystemConfig', ['k', 1]);
    expect(onTables).toHaveBeenCalledWith(['system_configs', 'audit_logs']);
    expect(onEvents).toHaveBeenCalledWith([{ name: 'tavim_sync_completed', detail: { tables: ['x'] } }]);
  });

  it('stays quiet for a read that touched nothing', async () => {
    const onTables = vi.fn();
    const core = createCoreClient({ transport: createFakeSystemConfigCore(), onTables });
    await core.call('getSystemConfig', ['k']);
    expect(onTables).not.toHaveBeenCalled();
  });

  it('refreshes the tables a failed call names (a rolled-back write may leave stale reads)', async () => {
    const onTables = vi.fn();
    const transport = createFakeTransport({
      setSystemConfig: () => ({ error: 'Refused.', code: 'REFUSED', tables: ['system_configs'] }),
    });
    const core = createCoreClient({ transport, onTables });
    await failure(core.call('setSystemConfig', ['k', 1]));
    expect(onTables).toHaveBeenCalledWith(['system_configs']);
  });

  it('keeps a success when a listener throws', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const core = createCoreClient({
      transport: createFakeSystemConfigCore(),
      onTables: () => {
        throw new Error('listener broke');
      },
    });
    await expect(core.call('setSystemConfig', ['k', 'v'])).resolves.toBeNull();
    expect(spy).toHaveBeenCalled();
    spy.mockRestore();
  });

  it('answers an unknown operation of the fake core with a failure', async () => {
    const core = createCoreClient({ transport: createFakeTransport({}) });
    const error = await failure(core.call('getSystemConfig', ['k']));
    expect(error.code).toBe('UNKNOWN_OPERATION');
  });
});

describe('invalidation and sync-queue listeners', () => {
  function coreAnswering() {
    return createFakeTransport({
      setSystemConfig: () => ({ result: null, tables: ['system_configs'], events: [] }),
      getSystemConfig: () => ({ result: null, tables: [], events: [] }),
      syncNow: () => ({ error: 'Rolled back.', code: 'ROLLED_BACK', tables: ['_sync_queue', 'sales'] }),
    });
  }

  it('feeds the registered invalidation function and every listener from each answer, failures too', async () => {
    const core = createCoreClient({ transport: coreAnswering() });
    const invalidated: string[][] = [];
    const first: string[][] = [];
    const second: string[][] = [];
    core.registerInvalidateTablesFn((tables) => invalidated.push(tables));
    core.addSyncQueueChangeListener((tables) => first.push(tables));
    const stopSecond = core.addSyncQueueChangeListener((tables) => second.push(tables));

    await core.call('setSystemConfig', ['k', 1]);
    await core.call('getSystemConfig', ['k']);
    await failure(core.call('syncNow' as 'getSystemConfig', ['k']));
    stopSecond();
    core.queueTableInvalidation('products');

    const all = [['system_configs'], ['_sync_queue', 'sales'], ['products']];
    expect(invalidated).toEqual(all);
    expect(first).toEqual(all);
    expect(second).toEqual(all.slice(0, 2));
  });

  it('tells call listeners which successful call touched tables, before the tables are invalidated', async () => {
    const order: string[] = [];
    const core = createCoreClient({ transport: coreAnswering(), onTables: (tables) => order.push(`invalidate ${tables.join(',')}`) });
    const stop = core.addTouchingCallListener(({ op, args, tables }) => order.push(`${op} ${JSON.stringify(args)} ${tables.join(',')}`));

    await core.call('setSystemConfig', ['k', 1]);
    await core.call('getSystemConfig', ['k']);
    await failure(core.call('syncNow' as 'getSystemConfig', ['k']));
    stop();
    await core.call('setSystemConfig', ['k', 2]);

    expect(order).toEqual([
      'setSystemConfig ["k",1] system_configs',
      'invalidate system_configs',
      'invalidate _sync_queue,sales',
      'invalidate system_configs',
    ]);
  });

  it('replaces the invalidation function, and keeps notifying when one listener throws', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const old = vi.fn();
    const core = createCoreClient({ transport: coreAnswering(), onTables: old });
    const current = vi.fn();
    const after = vi.fn();
    core.registerInvalidateTablesFn(current);
    core.addSyncQueueChangeListener(() => {
      throw new Error('listener broke');
    });
    core.addSyncQueueChangeListener(after);
    await expect(core.call('setSystemConfig', ['k', 1])).resolves.toBeNull();
    expect(old).not.toHaveBeenCalled();
    expect(current).toHaveBeenCalledWith(['system_configs']);
    expect(after).toHaveBeenCalledWith(['system_configs']);
    spy.mockRestore();
  });
});
