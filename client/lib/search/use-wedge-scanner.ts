// The till's hook over the wedge listener; apart from the listener so the search module stays free of React.
import { useEffect, useRef } from 'react';
import { createWedgeListener } from './wedge';

/**
 * Installs the wedge listener on the window while `enabled`; the screen switches it off while
 * the payment, "Sale Completed", camera scanner or spot-sourcing dialog is open.
 */
export function useWedgeScanner(onScan: (code: string) => void, enabled = true): void {
  const latest = useRef(onScan);
  latest.current = onScan;
  useEffect(() => {
    if (!enabled) return undefined;
    const listener = createWedgeListener({ onScan: (code) => latest.current(code) });
    window.addEventListener('keydown', listener, { capture: true });
    return () => window.removeEventListener('keydown', listener, { capture: true });
  }, [enabled]);
}
