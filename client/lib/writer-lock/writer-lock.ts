// Which browser tab may write. Every tab holds its own copy of the database, so two writers
// would silently discard each other's changes on save: an exclusive Web Lock names the one
// writer, and a broadcast channel carries hand-over requests and steal notices.
//
// Two writers must never exist at once, so where the platform cannot coordinate (no Web
// Locks, a failed lock request) the tab stays read-only and says why, rather than writing.

export const WRITER_LOCK_NAME = 'tavimor-db-writer';
export const HANDOFF_CHANNEL_NAME = 'tavimor-db-writer-handoff';
export const TAKEOVER_TIMEOUT_MS = 4000;

export type HandoffMessage =
  | { type: 'takeover-request'; requestId: string }
  | { type: 'takeover-ack'; requestId: string }
  | { type: 'steal-notice' };

export type TakeoverOutcome = 'acked' | 'timeout' | 'unsupported' | 'refused';

/** Why a tab is read-only, for the banner. */
export type ReadOnlyReason = 'waiting' | 'stolen' | 'promotion-failed' | 'no-locks' | 'lock-failed' | null;

interface LockManagerLike {
  request(name: string, options: { mode?: 'exclusive'; ifAvailable?: boolean; steal?: boolean; signal?: AbortSignal },
    callback: (lock: unknown) => Promise<unknown> | unknown): Promise<unknown>;
}

interface ChannelLike {
  postMessage(message: HandoffMessage): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
  removeEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
}

export interface WriterLockPlatform {
  locks: LockManagerLike | null;
  openChannel: (() => ChannelLike) | null;
  randomId: () => string;
}

export function browserPlatform(): WriterLockPlatform {
  const nav = (globalThis as { navigator?: { locks?: LockManagerLike } }).navigator;
  return {
    locks: nav?.locks ?? null,
    openChannel: typeof BroadcastChannel === 'function' ? () => new BroadcastChannel(HANDOFF_CHANNEL_NAME) as ChannelLike : null,
    randomId: () =>
      typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
        ? crypto.randomUUID()
        : `${Date.now()}-${Math.random()}`,
  };
}

export interface WriterLockOptions {
  /** Reloads the database image; false when it could not. */
  rehydrate: () => Promise<boolean>;
  /** Saves pending work before this tab hands over; false or a throw refuses the hand-over. */
  beforeHandoffSave: () => Promise<boolean>;
  /** Stops this tab's writes at once (the read-only guard), before anyone else loads. */
  setRole: (writer: boolean) => void;
  platform?: WriterLockPlatform;
}

export interface WriterLock {
  isWriterTab(): boolean;
  readOnlyReason(): ReadOnlyReason;
  onWriterTabChange(listener: (writer: boolean) => void): () => void;
  onPromotionFailed(listener: () => void): () => void;
  requestWriterTakeover(): Promise<TakeoverOutcome>;
  stealWriterLock(): Promise<boolean>;
}

const isMessage = (data: unknown): data is HandoffMessage =>
  typeof data === 'object' && data !== null && typeof (data as { type?: unknown }).type === 'string';

/** Resolves once this tab knows whether it is the writer. */
export async function initWriterLock(options: WriterLockOptions): Promise<WriterLock> {
  const platform = options.platform ?? browserPlatform();
  let writer = false;
  let reason: ReadOnlyReason = null;
  const writerListeners = new Set<(writer: boolean) => void>();
  const failureListeners = new Set<() => void>();
  let queued: AbortController | null = null;
  let channel: ChannelLike | null = null;

  function setRole(next: boolean, why: ReadOnlyReason) {
    reason = next ? null : why;
    if (next === writer) return;
    writer = next;
    options.setRole(next);
    for (const listener of writerListeners) listener(next);
  }
  // The core starts every tab as the writer; this tab may not write until the lock says so.
  options.setRole(false);

  function openChannel(): ChannelLike | null {
    if (channel || !platform.openChannel) return channel;
    channel = platform.openChannel();
    channel.addEventListener('message', (event) => {
      if (isMessage(event.data) && event.data.type === 'steal-notice') setRole(false, 'stolen');
    });
    return channel;
  }

  // Held for as long as this tab is the writer: until a hand-over it agreed to.
  function holdUntilHandedOver(): Promise<void> {
    const ch = openChannel();
    if (!ch) return new Promise<void>(() => undefined);
    return new Promise<void>((release) => {
      const onMessage = async (event: MessageEvent) => {
        const message = event.data;
        if (!isMessage(message) || message.type !== 'takeover-request' || !writer) return;
        let saved = false;
        try {
          saved = await options.beforeHandoffSave();
        } catch (error) {
          console.error('[DB] Forced save before writer handoff failed', error);
        }
        // Handing over unsaved work would lose it: keep the lock and let the asker time out.
        if (!saved) {
          console.warn('[DB] Refusing writer handoff: the database could not be saved first');
          return;
        }
        setRole(false, 'waiting');
        ch.removeEventListener('message', onMessage);
        ch.postMessage({ type: 'takeover-ack', requestId: message.requestId });
        release();
        queueRequest();
      };
      ch.addEventListener('message', onMessage);
    });
  }

  async function promote(): Promise<boolean> {
    if (writer) return true;
    let ok = false;
    try {
      ok = await options.rehydrate();
    } catch (error) {
      console.error('[DB] Rehydrate-on-promotion threw', error);
    }
    if (!ok) {
      console.error('[DB] Refusing to promote this tab to writer: rehydrating from IndexedDB failed. Reload this tab to retry.');
      reason = 'promotion-failed';
      for (const listener of failureListeners) listener();
      return false;
    }
    setRole(true, null);
    return true;
  }

  function queueRequest() {
    const locks = platform.locks;
    if (!locks) return;
    const controller = new AbortController();
    queued = controller;
    locks
      .request(WRITER_LOCK_NAME, { mode: 'exclusive', signal: controller.signal }, async () => {
        if (queued === controller) queued = null;
        if (!(await promote())) return;
        await holdUntilHandedOver();
      })
      .catch((error: unknown) => {
        if ((error as { name?: string } | null)?.name === 'AbortError') return;
        console.error('[DB] Queued writer-lock promotion failed', error);
      });
  }

  openChannel();
  if (!platform.locks) {
    console.error('[DB] This browser cannot coordinate tabs; this tab stays read-only');
    setRole(false, 'no-locks');
  } else {
    const locks = platform.locks;
    try {
      const granted = await new Promise<boolean>((resolve, reject) => {
        locks
          .request(WRITER_LOCK_NAME, { mode: 'exclusive', ifAvailable: true }, async (lock) => {
            if (lock === null) {
              resolve(false);
              return;
            }
            setRole(true, null);
            resolve(true);
            await holdUntilHandedOver();
          })
          .catch(reject);
      });
      if (!granted) {
        setRole(false, 'waiting');
        queueRequest();
      }
    } catch (error) {
      console.error('[DB] Writer-lock coordination failed; this tab stays read-only', error);
      setRole(false, 'lock-failed');
    }
  }

  return {
    isWriterTab: () => writer,
    readOnlyReason: () => reason,
    onWriterTabChange(listener) {
      writerListeners.add(listener);
      return () => writerListeners.delete(listener);
    },
    onPromotionFailed(listener) {
      failureListeners.add(listener);
      return () => failureListeners.delete(listener);
    },
    async requestWriterTakeover() {
      const ch = openChannel();
      if (!ch) return 'unsupported';
      const requestId = platform.randomId();
      return new Promise<TakeoverOutcome>((resolve) => {
        const onMessage = (event: MessageEvent) => {
          if (isMessage(event.data) && event.data.type === 'takeover-ack' && event.data.requestId === requestId) {
            finish('acked');
          }
        };
        const timer = setTimeout(() => finish('timeout'), TAKEOVER_TIMEOUT_MS);
        function finish(outcome: TakeoverOutcome) {
          clearTimeout(timer);
          ch!.removeEventListener('message', onMessage);
          resolve(outcome);
        }
        ch.addEventListener('message', onMessage);
        ch.postMessage({ type: 'takeover-request', requestId });
      });
    },
    async stealWriterLock() {
      if (writer) return true;
      const locks = platform.locks;
      if (!locks) return false;
      queued?.abort();
      queued = null;
      // The old writer stops before this tab loads the image, so nothing it writes afterwards
      // can be lost under this tab's copy.
      openChannel()?.postMessage({ type: 'steal-notice' });
      try {
        return await new Promise<boolean>((resolve, reject) => {
          locks
            .request(WRITER_LOCK_NAME, { mode: 'exclusive', steal: true }, async () => {
              if (!(await promote())) {
                resolve(false);
                return;
              }
              resolve(true);
              await holdUntilHandedOver();
            })
            .catch(reject);
        });
      } catch (error) {
        console.error('[DB] Stealing writer lock failed', error);
        return false;
      }
    },
  };
}
