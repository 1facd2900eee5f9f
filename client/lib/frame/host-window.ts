// The desktop host's window as the title bar uses it: the injected operating-system facts,
// the insets each kind of system needs, and the window commands of the `main` window.
import { getOstraInternals, type OstraInternals } from '../core/mode';

export const MAIN_WINDOW = { label: 'main' } as const;
export const RESIZED_EVENT = 'ostra://resize';

const DESKTOP_SYSTEMS = new Set(['windows', 'macos', 'darwin', 'linux']);

export type HostLayout = 'browser' | 'desktop' | 'handheld';

export interface HostInsets {
  top: string;
  bottom: string;
}

export function hostLayout(inHost: boolean, osType: string | null | undefined): HostLayout {
  if (!inHost) return 'browser';
  return DESKTOP_SYSTEMS.has(String(osType ?? '').toLowerCase()) ? 'desktop' : 'handheld';
}

export function hostInsets(layout: HostLayout): HostInsets {
  switch (layout) {
    case 'browser':
      return { top: '0px', bottom: '0px' };
    case 'desktop':
      return { top: '40px', bottom: '0px' };
    case 'handheld':
      return { top: 'max(env(safe-area-inset-top), 24px)', bottom: 'max(env(safe-area-inset-bottom), 16px)' };
  }
}

/** The operating-system type the host injected into the page, or null. */
export function hostOsType(): string | null {
  const facts = (globalThis as { __OSTRA_OS__?: { type?: unknown } }).__OSTRA_OS__;
  return facts && typeof facts.type === 'string' ? facts.type : null;
}

/** The bridge with its event listener, which the host's injected script also provides. */
export interface HostBridge extends OstraInternals {
  listen?(event: string, handler: (message: unknown) => void): Promise<() => unknown>;
}

export function hostBridge(): HostBridge | null {
  return getOstraInternals() as HostBridge | null;
}

export type WindowCommand = 'minimize' | 'toggle_maximize' | 'close' | 'start_dragging' | 'is_maximized';

export function windowCommand(bridge: OstraInternals, command: WindowCommand): Promise<unknown> {
  return bridge.invoke(`plugin:window|${command}`, { ...MAIN_WINDOW });
}
