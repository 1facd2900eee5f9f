// The till's full-screen mode: the document's own full-screen state and the layout's flag that
// hides the sidebar move together, also when the browser leaves full screen by itself (Esc, F11).
import { useCallback, useEffect } from 'react';
import { usePosFullscreenStore } from '../../../components/layout/pos-fullscreen';

export function useDocumentFullscreen(): { isFullscreen: boolean; toggle(): void } {
  const isFullscreen = usePosFullscreenStore((state) => state.isFullscreen);
  const setFullscreen = usePosFullscreenStore((state) => state.setFullscreen);

  useEffect(() => {
    const follow = () => setFullscreen(document.fullscreenElement != null);
    document.addEventListener('fullscreenchange', follow);
    return () => {
      document.removeEventListener('fullscreenchange', follow);
      // Other pages show the sidebar again.
      usePosFullscreenStore.getState().setFullscreen(false);
    };
  }, [setFullscreen]);

  const toggle = useCallback(() => {
    if (usePosFullscreenStore.getState().isFullscreen) {
      setFullscreen(false);
      if (document.fullscreenElement) void document.exitFullscreen?.().catch(() => undefined);
      return;
    }
    // Where the browser refuses full screen (or has none), the till still takes the whole window.
    setFullscreen(true);
    void document.documentElement.requestFullscreen?.().catch(() => undefined);
  }, [setFullscreen]);

  return { isFullscreen, toggle };
}
