// The envelope every home of the core answers with.
import type { WorkerControl } from './protocol';

export interface CoreEvent {
  name: string;
  detail: unknown;
}

export type CoreLogLevel = 'debug' | 'info' | 'log' | 'warn' | 'error';

export interface CoreLog {
  level: CoreLogLevel;
  message: string;
}

export interface CoreRequest {
  op: string;
  args: readonly unknown[];
}

export interface CoreSuccess {
  result: unknown;
  tables: string[];
  events: CoreEvent[];
  logs?: CoreLog[];
}

export interface CoreFailure {
  error: string;
  code: string;
  tables?: string[];
  events?: CoreEvent[];
  logs?: CoreLog[];
}

export type CoreAnswer = CoreSuccess | CoreFailure;

export type TransportKind = 'desktop' | 'worker' | 'fake';

/** Carries one request to a core; resolves with a success, rejects on any failure. */
export interface Transport {
  readonly kind: TransportKind;
  send(request: CoreRequest): Promise<unknown>;
  /** Image persistence requests; only the browser's worker core has them. */
  control?(name: WorkerControl, value?: unknown): Promise<unknown>;
}
