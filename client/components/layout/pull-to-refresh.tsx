// Pull to refresh: the provider keeps the current page's refresh handler (only the latest
// registered one), and the hook turns a touch pull at the top of the content into a refresh.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { Loader2 } from 'lucide-react';
import { indicatorAngle, isHorizontalMovement, PULL_THRESHOLD, pullDistanceFor, releaseRefreshes } from './pull-arithmetic';

type Handler = () => unknown;

interface Registry {
  register(handler: Handler): () => void;
  current(): Handler | undefined;
}

const PullToRefreshContext = createContext<Registry | null>(null);

export function PullToRefreshProvider({ children }: { children: ReactNode }) {
  const handlerRef = useRef<Handler | undefined>(undefined);
  const registry = useMemo<Registry>(
    () => ({
      register(handler) {
        handlerRef.current = handler;
        return () => {
          if (handlerRef.current === handler) handlerRef.current = undefined;
        };
      },
      current: () => handlerRef.current,
    }),
    [],
  );
  return <PullToRefreshContext.Provider value={registry}>{children}</PullToRefreshContext.Provider>;
}

/** A page's refresh handler, kept while the page is shown. */
export function usePullToRefreshHandler(handler: Handler): void {
  const registry = useContext(PullToRefreshContext);
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => registry?.register(() => latest.current()), [registry]);
}

/** A function that gives the current page's handler, or nothing. */
export function usePullToRefreshDispatcher(): () => Handler | undefined {
  const registry = useContext(PullToRefreshContext);
  return useCallback(() => registry?.current(), [registry]);
}

export interface PullToRefreshState {
  scrollRef: RefObject<HTMLDivElement | null>;
  pullDistance: number;
  isRefreshing: boolean;
  threshold: number;
}

export function usePullToRefresh({ onRefresh, disabled = false }: { onRefresh: () => Promise<unknown> | unknown; disabled?: boolean }): PullToRefreshState {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [pullDistance, setPullDistance] = useState(0);
  const [isRefreshing, setRefreshing] = useState(false);
  const refreshRef = useRef(onRefresh);
  refreshRef.current = onRefresh;

  useEffect(() => {
    const element = scrollRef.current;
    if (!element || disabled) return;
    let start: { x: number; y: number } | null = null;
    let distance = 0;
    let busy = false;
    const onStart = (event: TouchEvent) => {
      const touch = event.touches[0];
      start = touch && element.scrollTop <= 0 && !busy ? { x: touch.clientX, y: touch.clientY } : null;
      distance = 0;
    };
    const onMove = (event: TouchEvent) => {
      const touch = event.touches[0];
      if (!start || !touch) return;
      const dx = touch.clientX - start.x;
      const dy = touch.clientY - start.y;
      if (isHorizontalMovement(dx, dy)) {
        start = null;
        distance = 0;
        setPullDistance(0);
        return;
      }
      distance = pullDistanceFor(dy);
      setPullDistance(distance);
    };
    const onEnd = () => {
      if (!start) return;
      start = null;
      if (!releaseRefreshes(distance)) {
        distance = 0;
        setPullDistance(0);
        return;
      }
      busy = true;
      setPullDistance(PULL_THRESHOLD);
      setRefreshing(true);
      void Promise.resolve()
        .then(() => refreshRef.current())
        .catch((error: unknown) => console.error('Refresh failed', error))
        .finally(() => {
          busy = false;
          distance = 0;
          setRefreshing(false);
          setPullDistance(0);
        });
    };
    element.addEventListener('touchstart', onStart, { passive: true });
    element.addEventListener('touchmove', onMove, { passive: true });
    element.addEventListener('touchend', onEnd);
    element.addEventListener('touchcancel', onEnd);
    return () => {
      element.removeEventListener('touchstart', onStart);
      element.removeEventListener('touchmove', onMove);
      element.removeEventListener('touchend', onEnd);
      element.removeEventListener('touchcancel', onEnd);
    };
  }, [disabled]);

  return { scrollRef, pullDistance, isRefreshing, threshold: PULL_THRESHOLD };
}

export function PullToRefreshIndicator({ pullDistance, isRefreshing }: { pullDistance: number; isRefreshing: boolean }) {
  if (pullDistance <= 0 && !isRefreshing) return null;
  return (
    <div aria-hidden className="pointer-events-none flex justify-center overflow-hidden" style={{ height: pullDistance }}>
      <Loader2
        className={isRefreshing ? 'mt-3 size-6 animate-spin text-primary' : 'mt-3 size-6 text-primary'}
        style={isRefreshing ? undefined : { transform: `rotate(${indicatorAngle(pullDistance)}deg)` }}
      />
    </div>
  );
}
