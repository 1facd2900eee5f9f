// Whether the point of sale is in full-screen mode (the screen sets it; the layout hides the sidebar).
import { useSyncExternalStore } from 'react';

export interface PosFullscreenState {
  isFullscreen: boolean;
  setFullscreen(value: boolean): void;
}

const listeners = new Set<() => void>();
let state: PosFullscreenState = {
  isFullscreen: false,
  setFullscreen: (value) => {
    if (value === state.isFullscreen) return;
    state = { ...state, isFullscreen: value };
    for (const listener of [...listeners]) listener();
  },
};

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

export function usePosFullscreenStore(): PosFullscreenState;
export function usePosFullscreenStore<T>(select: (state: PosFullscreenState) => T): T;
export function usePosFullscreenStore<T>(select?: (state: PosFullscreenState) => T): T | PosFullscreenState {
  const current = useSyncExternalStore(subscribe, () => state, () => state);
  return select ? select(current) : current;
}

usePosFullscreenStore.getState = (): PosFullscreenState => state;
