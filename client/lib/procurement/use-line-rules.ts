import { useEffect, useSyncExternalStore } from 'react';
import { getPureCore, loadPageCore, subscribePureCore } from '../core/pure';

/** Whether the page's copy of the core, which answers the line rules, has loaded; starts it if not. */
export function useLineRulesReady(): boolean {
  const core = useSyncExternalStore(subscribePureCore, getPureCore, getPureCore);
  useEffect(() => {
    if (!core) void loadPageCore().catch(() => undefined);
  }, [core]);
  return core !== null;
}
