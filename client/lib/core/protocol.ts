// Messages between the page and the core worker. Every request gets exactly one reply,
// matched by id; notices are the worker's own unsolicited reports.
import type { CoreEvent } from './types';

/** One core operation. */
export interface WorkerCallRequest {
  id: number;
  op: string;
  /**
   * The arguments as JSON text (an array), made on the page: the worker hands text to the
   * core as it comes, and a string crosses to the worker faster than an object is cloned.
   */
  argsText: string;
}

/**
 * Image persistence and the tab's role, which live beside the core in the worker:
 * `setWriter` (value: boolean) sets whether this tab may write and save; `rehydrate` reloads
 * the stored image (true when this tab now holds it); `discard` keeps the stored image under
 * a key of its own and removes it from the database key.
 */
export type WorkerControl =
  | 'saveDatabase'
  | 'hasUnpersistedWrites'
  | 'getDatabaseBinary'
  | 'flush'
  | 'setWriter'
  | 'rehydrate'
  | 'discard';

export interface WorkerControlRequest {
  id: number;
  control: WorkerControl;
  value?: unknown;
}

export type WorkerRequest = WorkerCallRequest | WorkerControlRequest;

/**
 * Page → worker, before any request: the slot for calls in shared memory (shared-calls.ts).
 * Then `{ ring: true }` whenever a call waits in it while the worker is not watching.
 */
export interface SharedCallsSetup {
  sharedCalls: SharedArrayBuffer;
  /** The worker watches the slot asleep rather than busily: the machine has few cores. */
  watchAsleep?: boolean;
}
export interface SharedCallRing {
  ring: true;
}
/** Worker → page: the answer of call `collect` waits in the shared slot. */
export interface SharedAnswerReady {
  collect: number;
}
export type WorkerMessage = WorkerRequest | SharedCallsSetup | SharedCallRing;

export interface WorkerCallReply {
  id: number;
  /** The core's answer envelope (`CoreAnswer`) as JSON text, parsed once on the page. */
  answer: string;
}

export interface WorkerControlReply {
  id: number;
  value: unknown;
}

export type WorkerReply = WorkerCallReply | WorkerControlReply;

/** The stored image did not open; it was kept under `keptAs` and a new database was opened. */
export interface UnreadableImageNotice {
  kind: 'unreadable-image';
  keptAs: string;
  error: string;
}

/** App events raised outside any call's answer (a failed background save). */
export interface EventsNotice {
  kind: 'events';
  events: CoreEvent[];
}

export type WorkerNotice = UnreadableImageNotice | EventsNotice;

export interface WorkerNoticeMessage {
  notice: WorkerNotice;
}

const CONTROLS: readonly WorkerControl[] = [
  'saveDatabase',
  'hasUnpersistedWrites',
  'getDatabaseBinary',
  'flush',
  'setWriter',
  'rehydrate',
  'discard',
];

function asRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null;
}

export function isWorkerRequest(value: unknown): value is WorkerRequest {
  const v = asRecord(value);
  if (!v || typeof v.id !== 'number') return false;
  if (typeof v.op === 'string') return typeof v.argsText === 'string';
  return CONTROLS.includes(v.control as WorkerControl);
}

export function isControlRequest(request: WorkerRequest): request is WorkerControlRequest {
  return 'control' in request;
}

export function isWorkerReply(value: unknown): value is WorkerReply {
  const v = asRecord(value);
  if (!v || typeof v.id !== 'number') return false;
  return 'value' in v || typeof v.answer === 'string';
}

export function isSharedCallsSetup(value: unknown): value is SharedCallsSetup {
  const shared = asRecord(value)?.sharedCalls;
  return typeof SharedArrayBuffer === 'function' && shared instanceof SharedArrayBuffer;
}

export function isSharedCallRing(value: unknown): value is SharedCallRing {
  return asRecord(value)?.ring === true;
}

export function isSharedAnswerReady(value: unknown): value is SharedAnswerReady {
  return typeof asRecord(value)?.collect === 'number';
}

export function isNoticeMessage(value: unknown): value is WorkerNoticeMessage {
  const notice = asRecord(asRecord(value)?.notice);
  return notice !== null && (notice.kind === 'unreadable-image' || notice.kind === 'events');
}
