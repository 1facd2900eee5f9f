// The page's way to bcrypt: requests to the PIN worker, answered by id. Where workers are
// missing (tests in Node), the same functions run in place.
import { hashPin as hashHere, pinMatches as matchHere } from './pin';

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void };

let worker: Worker | null = null;
let nextId = 1;
const pending = new Map<number, Pending>();

function pinWorker(): Worker | null {
  if (worker || typeof Worker !== 'function') return worker;
  worker = new Worker(new URL('./pin.worker.ts', import.meta.url), { type: 'module', name: 'tavimor-pin' });
  worker.addEventListener('message', (event: MessageEvent<{ id: number; value?: unknown; error?: string }>) => {
    const waiter = pending.get(event.data.id);
    if (!waiter) return;
    pending.delete(event.data.id);
    if (event.data.error !== undefined) waiter.reject(new Error(event.data.error));
    else waiter.resolve(event.data.value);
  });
  return worker;
}

/**
 * Starts the PIN worker ahead of the first check, so the unlock does not also wait for the
 * worker's script to load and start.
 */
export function warmPinWorker(): void {
  pinWorker();
}

function ask(kind: 'hash' | 'match', pin: string, stored?: string | null): Promise<unknown> | null {
  const target = pinWorker();
  if (!target) return null;
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    target.postMessage({ id, kind, pin, stored });
  });
}

export async function hashPin(pin: string): Promise<string> {
  const answer = ask('hash', pin);
  return answer ? String(await answer) : hashHere(pin);
}

export async function pinMatches(pin: string, stored: string | null | undefined): Promise<boolean> {
  const answer = ask('match', pin, stored ?? null);
  return answer ? (await answer) === true : matchHere(pin, stored);
}
