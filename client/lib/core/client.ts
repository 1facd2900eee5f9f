import { settleAnswer } from './answer';
import { toCoreError } from './errors';
import type { OpArgs, OpName, OpResult } from './operations';
import type { CoreEvent, Transport, TransportKind } from './types';

export interface CoreClientOptions {
  transport: Transport;
  /** Receives the tables a successful call touched (query invalidation). */
  onTables?: (tables: string[]) => void;
  /** Receives the app events of a successful call. */
  onEvents?: (events: CoreEvent[]) => void;
}

export interface CoreClient {
  readonly kind: TransportKind;
  call<Op extends OpName>(op: Op, args: OpArgs<Op>): Promise<OpResult<Op>>;
}

export function createCoreClient({ transport, onTables, onEvents }: CoreClientOptions): CoreClient {
  return {
    kind: transport.kind,
    async call(op, args) {
      let raw: unknown;
      try {
        raw = await transport.send({ op, args });
      } catch (reason) {
        throw toCoreError(reason);
      }
      const answer = settleAnswer(raw);
      // The call already succeeded; a failing listener must not turn it into a failure.
      if (answer.tables.length > 0 && onTables) {
        try {
          onTables(answer.tables);
        } catch (error) {
          console.error('[Core] invalidation failed', error);
        }
      }
      if (answer.events.length > 0 && onEvents) {
        try {
          onEvents(answer.events);
        } catch (error) {
          console.error('[Core] event listener failed', error);
        }
      }
      return answer.result as OpResult<typeof op>;
    },
  };
}
