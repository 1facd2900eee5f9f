import type { OstraInternals } from '../mode';
import type { Transport } from '../types';

export const CORE_COMMAND = 'plugin:core|call';

/** The desktop host runs the core natively behind one command. */
export function createDesktopTransport(bridge: OstraInternals): Transport {
  return {
    kind: 'desktop',
    send: ({ op, args }) => bridge.invoke(CORE_COMMAND, { op, args }),
  };
}
