// The page runs in desktop mode when the host has injected its command bridge.

export interface OstraInternals {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

export function getOstraInternals(): OstraInternals | null {
  const bridge = (globalThis as { __OSTRA_INTERNALS__?: OstraInternals }).__OSTRA_INTERNALS__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function isOstra(): boolean {
  return getOstraInternals() !== null;
}
