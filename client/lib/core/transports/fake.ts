import type { CoreAnswer, CoreRequest, Transport } from '../types';

export type FakeHandler = (args: readonly unknown[]) => CoreAnswer | Promise<CoreAnswer>;

export interface FakeTransport extends Transport {
  /** Every request sent, in order. */
  readonly requests: CoreRequest[];
}

/**
 * An in-memory core for component tests: each operation answers from a handler.
 * Answers go through the same envelope reading as the real transports.
 */
export function createFakeTransport(handlers: Record<string, FakeHandler>): FakeTransport {
  const requests: CoreRequest[] = [];
  return {
    kind: 'fake',
    requests,
    async send(request) {
      requests.push({ op: request.op, args: [...request.args] });
      const handler = handlers[request.op];
      if (!handler) return { error: `Unknown operation: ${request.op}.`, code: 'UNKNOWN_OPERATION' };
      return handler(request.args);
    },
  };
}

/** A fake core that keeps system configs in memory, as the real one does in SQLite. */
export function createFakeSystemConfigCore(initial: Record<string, unknown> = {}): FakeTransport {
  const configs = new Map(Object.entries(initial).map(([k, v]) => [k, JSON.stringify(v)]));
  return createFakeTransport({
    getSystemConfig: ([key]) => {
      const text = configs.get(String(key));
      return { result: text === undefined ? null : (JSON.parse(text) as unknown), tables: [], events: [] };
    },
    setSystemConfig: ([key, value]) => {
      configs.set(String(key), JSON.stringify(value ?? null));
      return { result: null, tables: ['system_configs'], events: [] };
    },
  });
}
