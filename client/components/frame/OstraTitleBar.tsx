import { Copy, Minus, Square, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useState, type MouseEvent } from 'react';
import {
  RESIZED_EVENT,
  hostBridge,
  hostInsets,
  hostLayout,
  hostOsType,
  windowCommand,
  type HostBridge,
  type HostLayout,
  type WindowCommand,
} from '../../lib/frame/host-window';
import { cn } from '../../lib/ui/cn';

interface HostState {
  bridge: HostBridge | null;
  layout: HostLayout;
  os: string;
}

function readHost(): HostState {
  const bridge = hostBridge();
  if (!bridge) return { bridge: null, layout: 'browser', os: '' };
  try {
    const os = (hostOsType() ?? '').toLowerCase();
    return { bridge, layout: hostLayout(true, os), os };
  } catch (error) {
    console.error('Ostra API error:', error);
    return { bridge: null, layout: 'browser', os: '' };
  }
}

function run(bridge: HostBridge, command: WindowCommand): void {
  windowCommand(bridge, command).catch((error: unknown) => console.error('Ostra API error:', error));
}

/** Sets the insets the rest of the client keeps clear of. */
function useInsets(layout: HostLayout) {
  useLayoutEffect(() => {
    const { top, bottom } = hostInsets(layout);
    document.body.style.setProperty('--ostra-top', top);
    document.body.style.setProperty('--ostra-bottom', bottom);
  }, [layout]);
}

/** Whether the window is maximized: read at start and again after every resize. */
function useMaximized(bridge: HostBridge | null, layout: HostLayout): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!bridge || layout !== 'desktop') return;
    let live = true;
    let unlisten: (() => unknown) | null = null;
    const read = () => {
      windowCommand(bridge, 'is_maximized')
        .then((value) => live && setMaximized(value === true))
        .catch((error: unknown) => console.error('Ostra API error:', error));
    };
    read();
    if (typeof bridge.listen === 'function') {
      bridge
        .listen(RESIZED_EVENT, read)
        .then((stop) => {
          if (live) unlisten = stop;
          else void stop();
        })
        .catch((error: unknown) => console.error('Ostra API error:', error));
    }
    return () => {
      live = false;
      if (unlisten) void unlisten();
    };
  }, [bridge, layout]);
  return maximized;
}

const onButton = (event: MouseEvent) => (event.target as HTMLElement).closest('button') !== null;

/** The window's own title bar: the window has no native frame inside the desktop host. */
export function OstraTitleBar() {
  const [host] = useState(readHost);
  useInsets(host.layout);
  const maximized = useMaximized(host.bridge, host.layout);
  const { bridge, layout, os } = host;

  if (!bridge || layout === 'browser') return null;
  if (layout === 'handheld') {
    return <div aria-hidden className="h-[var(--ostra-top)] w-full shrink-0" />;
  }

  // A press on the bar itself drags the window; the second press of a double click toggles maximize.
  function onMouseDown(event: MouseEvent<HTMLDivElement>) {
    if (event.button !== 0 || onButton(event) || !bridge) return;
    if (event.detail >= 2) run(bridge, 'toggle_maximize');
    else run(bridge, 'start_dragging');
  }

  const mac = os === 'macos' || os === 'darwin';
  return (
    <div
      id="ostra-title-bar"
      // The window can still be moved, resized and closed while the till is locked.
      data-outside-lock=""
      data-maximized={maximized}
      onMouseDown={onMouseDown}
      className={cn(
        'fixed inset-x-0 top-0 z-[100] flex h-10 items-center border-b border-border bg-card/95 text-sm select-none',
        'text-card-foreground backdrop-blur',
      )}
    >
      {mac ? (
        <>
          <div className="flex items-center gap-2 pl-4">
            {[
              { label: 'Close', command: 'close' as const, color: 'bg-[#ff5f57]' },
              { label: 'Minimize', command: 'minimize' as const, color: 'bg-[#febc2e]' },
              { label: maximized ? 'Restore' : 'Maximize', command: 'toggle_maximize' as const, color: 'bg-[#28c840]' },
            ].map((b) => (
              <button
                key={b.command}
                type="button"
                aria-label={b.label}
                onClick={() => run(bridge, b.command)}
                className={cn('size-3 cursor-pointer rounded-full', b.color)}
              />
            ))}
          </div>
          <span className="pointer-events-none absolute inset-x-0 text-center text-xs font-medium text-muted-foreground">
            Secure Session
          </span>
        </>
      ) : (
        <>
          <div className="pointer-events-none flex items-center gap-2 pl-3">
            <img src="/favicon.svg" alt="" className="size-5" />
            <span className="font-display font-semibold">Tavimor</span>
          </div>
          <div className="ml-auto flex h-full">
            {[
              { label: 'Minimize', command: 'minimize' as const, icon: <Minus className="size-4" />, hover: 'hover:bg-muted' },
              {
                label: maximized ? 'Restore' : 'Maximize',
                command: 'toggle_maximize' as const,
                icon: maximized ? <Copy className="size-3.5 -scale-x-100" /> : <Square className="size-3.5" />,
                hover: 'hover:bg-muted',
              },
              { label: 'Close', command: 'close' as const, icon: <X className="size-4" />, hover: 'hover:bg-[#e81123] hover:text-white' },
            ].map((b) => (
              <button
                key={b.command}
                type="button"
                aria-label={b.label}
                onClick={() => run(bridge, b.command)}
                className={cn('flex h-full w-12 cursor-pointer items-center justify-center', b.hover)}
              >
                {b.icon}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
