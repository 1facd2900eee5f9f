import { ArrowUp } from 'lucide-react';
import { useEffect, useState, type RefObject } from 'react';
import { cn } from '../../lib/ui/cn';

/** Whether the area has scrolled further than `viewports` of its own height. */
export function scrolledPast(scrollTop: number, viewportHeight: number, viewports: number): boolean {
  return scrollTop > viewports * viewportHeight;
}

/**
 * "Scroll back to top": shows once the scroll area (the page when none is given) has moved more
 * than `viewports` heights, 16 pixels from the area's bottom-right corner.
 */
export function ScrollToTopButton({
  scrollRef,
  viewports = 2,
  className,
}: {
  scrollRef?: RefObject<HTMLElement | null>;
  viewports?: number;
  className?: string;
}) {
  const [visible, setVisible] = useState(false);
  const [corner, setCorner] = useState<{ right: number; bottom: number } | null>(null);

  useEffect(() => {
    const area = scrollRef?.current ?? null;
    const source: HTMLElement | Window = area ?? window;
    const update = () => {
      if (area) {
        setVisible(scrolledPast(area.scrollTop, area.clientHeight, viewports));
        const rect = area.getBoundingClientRect();
        const right = window.innerWidth - rect.right + 16;
        const bottom = window.innerHeight - rect.bottom + 16;
        // Scrolling rarely moves the area itself: keep the same corner so nothing re-renders.
        setCorner((old) => (old && old.right === right && old.bottom === bottom ? old : { right, bottom }));
      } else {
        setVisible(scrolledPast(window.scrollY, window.innerHeight, viewports));
      }
    };
    update();
    source.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      source.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [scrollRef, viewports]);

  if (!visible) return null;
  return (
    <button
      type="button"
      aria-label="Scroll back to top"
      title="Scroll back to top"
      style={corner ? { right: corner.right, bottom: corner.bottom } : undefined}
      onClick={() => (scrollRef?.current ?? window).scrollTo({ top: 0, behavior: 'smooth' })}
      className={cn(
        'fixed z-40 flex size-11 cursor-pointer items-center justify-center rounded-full bg-primary text-primary-foreground shadow-lg hover:bg-primary/90',
        !corner && 'right-4 bottom-[calc(var(--ostra-bottom)+16px)]',
        className,
      )}
    >
      <ArrowUp className="size-5" />
    </button>
  );
}
