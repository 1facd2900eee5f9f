// Messages between the page and the core worker. Every request gets exactly one reply,
// matched by id.
import type { CoreAnswer } from './types';

export interface WorkerRequest {
  id: number;
  op: string;
  args: readonly unknown[];
}

export interface WorkerReply {
  id: number;
  answer: CoreAnswer;
}

export function isWorkerRequest(value: unknown): value is WorkerRequest {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === 'number' && typeof v.op === 'string' && Array.isArray(v.args);
}

export function isWorkerReply(value: unknown): value is WorkerReply {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === 'number' && typeof v.answer === 'object' && v.answer !== null;
}
