// @vitest-environment jsdom
// The shell's side of the crash log with a recording database in place of the core (the
// core's side has its own tests): what is skipped, sanitised, queued and flushed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBaseURL } from '../api/client';
import { STORAGE_KEYS } from '../storage/keys';
import { resetClientErrorLimits } from './client-error';
import { attachCrashLogDatabase, crashFingerprint, flushPendingCrashes, logCrash, MAX_PENDING_CRASHES, resetCrashRateLimits, type CrashRecord } from './crash-log';

interface Call {
  op: string;
  args: unknown[];
}

function recordingDatabase(fail: (op: string) => boolean = () => false) {
  const calls: Call[] = [];
  return {
    calls,
    async call(op: string, args: unknown[]) {
      calls.push({ op, args });
      if (fail(op)) throw new Error('This tab is busy');
      return op === 'logCrash' ? { id: 'row', occurrenceCount: 1 } : 0;
    },
  };
}

const pending = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.pendingCrashes) ?? '[]') as CrashRecord[];

beforeEach(() => {
  localStorage.clear();
  resetCrashRateLimits();
  resetClientErrorLimits();
  // Nothing listens here: client-error posts fail fast and are ignored.
  setBaseURL('http://127.0.0.1:9');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => {
  attachCrashLogDatabase(null);
  vi.restoreAllMocks();
});

describe('logCrash', () => {
  it('hands the core a sanitised crash with its fingerprint', async () => {
    const database = recordingDatabase();
    attachCrashLogDatabase(database);
    window.history.replaceState(null, '', '/pos?token=abc&tab=1');
    const error = new Error('GET /user?pin=1234 failed');
    error.stack = 'Error: GET /user?pin=1234 failed\n    at load (https://app/x.js?access_token=zz:1:2)';
    await logCrash(error, true, { area: 'sign-in', password: 'hunter2', nested: { relinkCode: 'C' } });

    expect(database.calls).toHaveLength(1);
    const [described, fatal, context, page] = database.calls[0]!.args as [
      { message: string; stack: string },
      boolean,
      Record<string, unknown>,
      Record<string, string>,
    ];
    expect(described.message).toBe('GET /user?pin=******** failed');
    expect(described.stack).not.toContain('zz');
    expect(fatal).toBe(true);
    expect(context).toEqual({ area: 'sign-in', password: '********', nested: { relinkCode: '********' } });
    expect(page.url).toBe('http://localhost:3000/pos?token=********&tab=1');
    expect(page.fingerprint).toBe('sign-in|GET /user?pin=******** failed|at load (https://app/x.js?access_token=********');
    expect(page.deviceId).toMatch(/^TVR-/);
    expect(page.platform).toBe('web');
  });

  it.each(['Failed to fetch', 'Load failed', 'Unauthenticated.', 'This tab is read-only because another tab is open'])(
    'neither stores nor queues expected sync noise: %s',
    async (message) => {
      const database = recordingDatabase();
      attachCrashLogDatabase(database);
      await logCrash(new TypeError(message));
      expect(database.calls).toHaveLength(0);
      attachCrashLogDatabase(null);
      await logCrash(message);
      expect(pending()).toHaveLength(0);
    },
  );

  it('queues the crash while no database is open, keeping the newest 50', async () => {
    for (let i = 0; i < MAX_PENDING_CRASHES + 5; i++) await logCrash(`Boom ${i}`);
    const records = pending();
    expect(records).toHaveLength(MAX_PENDING_CRASHES);
    expect(records[0]!.message).toBe('Boom 5');
    expect(records.at(-1)!.message).toBe(`Boom ${MAX_PENDING_CRASHES + 4}`);
    expect(records[0]).toMatchObject({ platform: 'web', isFatal: false, fingerprint: '|Boom 5|' });
  });

  it('queues when the database refuses the write', async () => {
    attachCrashLogDatabase(recordingDatabase(() => true));
    await logCrash({ message: 'Odd thing', stack: 'at x' });
    expect(pending().map((r) => r.message)).toEqual(['Odd thing']);
  });

  it('reads a message from any value', async () => {
    const database = recordingDatabase();
    attachCrashLogDatabase(database);
    await logCrash({ code: 7 });
    await logCrash(undefined);
    expect(database.calls.map((c) => (c.args[0] as { message: string }).message)).toEqual(['{"code":7}', 'Unknown Error']);
  });
});

describe('flushPendingCrashes', () => {
  async function queueThree() {
    for (const message of ['One', 'Two', 'Three']) await logCrash(message);
  }

  it('inserts every record in one core call and removes the key only afterwards', async () => {
    await queueThree();
    const database = recordingDatabase();
    await flushPendingCrashes(database);
    expect(database.calls.map((c) => c.op)).toEqual(['flushPendingCrashes']);
    expect((database.calls[0]!.args[0] as CrashRecord[]).map((r) => r.message)).toEqual(['One', 'Two', 'Three']);
    expect(localStorage.getItem(STORAGE_KEYS.pendingCrashes)).toBeNull();
  });

  it('keeps every record, with the same ids, when the core call fails', async () => {
    await queueThree();
    const failing = recordingDatabase(() => true);
    await flushPendingCrashes(failing);
    const kept = pending();
    expect(kept).toHaveLength(3);
    const sent = failing.calls[0]!.args[0] as CrashRecord[];
    expect(kept.map((r) => r.id)).toEqual(sent.map((r) => r.id));
    const working = recordingDatabase();
    await flushPendingCrashes(working);
    expect((working.calls[0]!.args[0] as CrashRecord[]).map((r) => r.id)).toEqual(sent.map((r) => r.id));
  });

  it('keeps a crash queued while the flush ran', async () => {
    await queueThree();
    const database = {
      async call() {
        localStorage.setItem(STORAGE_KEYS.pendingCrashes, JSON.stringify([...pending(), { id: 'late', message: 'Late' }]));
        return 3;
      },
    };
    await flushPendingCrashes(database);
    expect(pending().map((r) => r.id)).toEqual(['late']);
  });

  it('sanitises records an older page stored and gives them ids', async () => {
    localStorage.setItem(STORAGE_KEYS.pendingCrashes, JSON.stringify([{ message: 'x?token=1', stack: '', url: 'https://a/?pin=9' }]));
    const database = recordingDatabase();
    await flushPendingCrashes(database);
    const [record] = database.calls[0]!.args[0] as CrashRecord[];
    expect(record).toMatchObject({ message: 'x?token=********', url: 'https://a/?pin=********', fingerprint: '|x?token=********|' });
    expect(record!.id).toBeTruthy();
  });
});

describe('crashFingerprint', () => {
  it.each([
    ['sync', 'Boom', 'Error: Boom\n\n   at a (x.js:1)\n at b', 'sync|Boom|at a (x.js:1)'],
    ['', 'Boom', 'Error: Boom', '|Boom|'],
    ['', 'x'.repeat(300), '', `|${'x'.repeat(254)}`],
  ])('%s %s', (area, message, stack, expected) => {
    expect(crashFingerprint(area, message, stack)).toBe(expected);
  });
});
