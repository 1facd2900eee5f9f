import { settleAnswer } from './answer';
import { initDatabaseOptions, markLegacyCleared, type DatabaseOpenOptions } from './database-open';
import { toCoreError } from './errors';
import type { OpArgs, OpName, OpResult } from './operations';
import { ALWAYS_WRITER, type WriterTab } from '../writer-lock';
import type { CoreEvent, CoreLog, Transport, TransportKind } from './types';

export type TablesListener = (tables: string[]) => void;

/** A call that succeeded and touched tables, as its caller made it. */
export interface TouchingCall {
  op: string;
  args: readonly unknown[];
  tables: readonly string[];
}

export interface CoreClientOptions {
  transport: Transport;
  /** The first invalidation function: receives the tables a call touched, after failures too. */
  onTables?: TablesListener;
  /** Receives the app events of a call. */
  onEvents?: (events: CoreEvent[]) => void;
  /** Receives the crash records of a call, for the crash log. */
  onCrashes?: (crashes: unknown[]) => void;
  /** When given, the first call opens the database through `initDatabase`. */
  open?: DatabaseOpenOptions;
  /** The writer lock's view for this tab; the one desktop page is always the writer. */
  writer?: WriterTab;
}

export interface CoreClient {
  readonly kind: TransportKind;
  readonly writer: WriterTab;
  /** Keeps the saved image under a key of its own and removes it (browser); throws when it cannot. */
  discardLocalDatabaseBlob(): Promise<void>;
  call<Op extends OpName>(op: Op, args: OpArgs<Op>): Promise<OpResult<Op>>;
  /** True when the current image, or a later one, reached IndexedDB; false on the desktop. */
  saveDatabase(): Promise<boolean>;
  hasUnpersistedWrites(): Promise<boolean>;
  /** The exported image in the browser, null on the desktop. */
  getDatabaseBinary(): Promise<Uint8Array | null>;
  /** Saves if this tab is the writer and holds unsaved writes (page leaving). */
  flushUnpersisted(): Promise<boolean>;
  /** Installs the function that invalidates cached queries, replacing the previous one. */
  registerInvalidateTablesFn(fn: TablesListener): void;
  /** Called with the touched tables after every call that names any; returns the unsubscribe. */
  addSyncQueueChangeListener(fn: TablesListener): () => void;
  /** Refreshes what reads `table` after a change the shell made itself. */
  queueTableInvalidation(table: string): void;
  /**
   * Called after every successful call that touched tables, just before those tables are
   * invalidated, so a screen can tell its own writes from others'; returns the unsubscribe.
   */
  addTouchingCallListener(fn: (call: TouchingCall) => void): () => void;
}

function writeLogs(logs: readonly CoreLog[]) {
  for (const { level, message } of logs) console[level](message);
}

export function createCoreClient({ transport, onTables, onEvents, onCrashes, open, writer }: CoreClientOptions): CoreClient {
  let opening: Promise<void> | null = null;
  let invalidate: TablesListener | null = onTables ?? null;
  const syncQueueListeners = new Set<TablesListener>();
  const touchingCallListeners = new Set<(call: TouchingCall) => void>();

  function notifyTouchingCall(call: TouchingCall) {
    if (call.tables.length === 0) return;
    for (const listener of [...touchingCallListeners]) {
      try {
        listener(call);
      } catch (error) {
        console.error('[Core] call listener failed', error);
      }
    }
  }

  // The call is already settled; a failing listener must not change its outcome or stop the others.
  function notifyTables(tables: readonly string[]) {
    if (tables.length === 0) return;
    if (invalidate) {
      try {
        invalidate([...tables]);
      } catch (error) {
        console.error('[Core] invalidation failed', error);
      }
    }
    for (const listener of [...syncQueueListeners]) {
      try {
        listener([...tables]);
      } catch (error) {
        console.error('[Core] sync-queue listener failed', error);
      }
    }
  }

  function applyEffects(tables: readonly string[], events: readonly CoreEvent[]) {
    notifyTables(tables);
    if (events.length > 0 && onEvents) {
      try {
        onEvents([...events]);
      } catch (error) {
        console.error('[Core] event listener failed', error);
      }
    }
  }

  async function exchange(op: string, args: readonly unknown[]): Promise<unknown> {
    let raw: unknown;
    try {
      raw = await transport.send({ op, args });
    } catch (reason) {
      const error = toCoreError(reason);
      applyEffects(error.tables, error.events);
      throw error;
    }
    const answer = settleAnswer(raw);
    writeLogs(answer.logs);
    if (!answer.error) notifyTouchingCall({ op, args, tables: answer.tables });
    applyEffects(answer.tables, answer.events);
    if (answer.crashes.length > 0 && onCrashes) {
      try {
        onCrashes(answer.crashes);
      } catch (error) {
        console.error('[Core] crash forwarding failed', error);
      }
    }
    if (answer.error) throw answer.error;
    return answer.result;
  }

  function ensureOpen(): Promise<void> {
    if (!open) return Promise.resolve();
    if (!opening) {
      opening = (async () => {
        await open.prepare?.();
        await exchange('initDatabase', [initDatabaseOptions(open.storage)]);
        markLegacyCleared(open.storage);
        globalThis.performance?.mark?.('tavimor:database-ready');
      })();
      // A failed open is tried again by the next call.
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  }

  async function control(name: Parameters<NonNullable<Transport['control']>>[0]): Promise<unknown> {
    return transport.control ? transport.control(name) : null;
  }

  return {
    kind: transport.kind,
    writer: writer ?? ALWAYS_WRITER,
    async discardLocalDatabaseBlob() {
      // The desktop core copies its file aside and empties it; the browser worker keeps the image under its own key.
      if (!transport.control) {
        await exchange('discardLocalDatabaseBlob', []);
        return;
      }
      if ((await transport.control('discard')) !== true) throw new Error('The local database could not be discarded.');
    },
    async call(op, args) {
      if (open) {
        await ensureOpen();
        if (op === 'initDatabase') return true as OpResult<typeof op>;
      }
      return (await exchange(op, args)) as OpResult<typeof op>;
    },
    saveDatabase: async () => (await control('saveDatabase')) === true,
    hasUnpersistedWrites: async () => (await control('hasUnpersistedWrites')) === true,
    getDatabaseBinary: async () => {
      const image = await control('getDatabaseBinary');
      return image instanceof Uint8Array ? image : null;
    },
    flushUnpersisted: async () => (await control('flush')) === true,
    registerInvalidateTablesFn(fn) {
      invalidate = fn;
    },
    addSyncQueueChangeListener(fn) {
      // A wrapper, so the same function added twice is two subscriptions.
      const listener: TablesListener = (tables) => fn(tables);
      syncQueueListeners.add(listener);
      return () => void syncQueueListeners.delete(listener);
    },
    queueTableInvalidation(table) {
      notifyTables([table]);
    },
    addTouchingCallListener(fn) {
      const listener = (call: TouchingCall) => fn(call);
      touchingCallListeners.add(listener);
      return () => void touchingCallListeners.delete(listener);
    },
  };
}
