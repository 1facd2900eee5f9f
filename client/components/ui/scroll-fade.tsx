import { useCallback, useEffect, useRef, useState, type HTMLAttributes, type ReactNode } from 'react';
import { cn } from '../../lib/ui/cn';

/** How far the content may sit from an edge before that edge fades. */
export const FADE_THRESHOLD_PX = 4;

export interface ScrollMetrics {
  position: number;
  viewport: number;
  content: number;
}

/** Which edges fade: the content lies more than 4 pixels beyond them. */
export function fadeEdges({ position, viewport, content }: ScrollMetrics): { start: boolean; end: boolean } {
  return {
    start: position > FADE_THRESHOLD_PX,
    end: content - viewport - position > FADE_THRESHOLD_PX,
  };
}

function useScrollEdges(axis: 'x' | 'y') {
  const ref = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ start: false, end: false });
  const measure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const next =
      axis === 'y'
        ? fadeEdges({ position: el.scrollTop, viewport: el.clientHeight, content: el.scrollHeight })
        : fadeEdges({ position: el.scrollLeft, viewport: el.clientWidth, content: el.scrollWidth });
    setEdges((old) => (old.start === next.start && old.end === next.end ? old : next));
  }, [axis]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    measure();
    el.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    if (el.firstElementChild) observer?.observe(el.firstElementChild);
    return () => {
      el.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [measure]);
  return { ref, edges };
}

type FadeProps = HTMLAttributes<HTMLDivElement> & { children: ReactNode; viewportClassName?: string };

const GRADIENT = 'pointer-events-none absolute z-10 transition-opacity duration-150';

/** A vertical scroll area whose top and bottom fade while more content lies beyond them. */
export function ScrollFade({ children, className, viewportClassName, ...props }: FadeProps) {
  const { ref, edges } = useScrollEdges('y');
  return (
    <div className={cn('relative min-h-0', className)} {...props}>
      <div
        aria-hidden
        data-edge="top"
        data-visible={edges.start}
        className={cn(GRADIENT, 'inset-x-0 top-0 h-6 bg-gradient-to-b from-card to-transparent', edges.start ? 'opacity-100' : 'opacity-0')}
      />
      <div ref={ref} className={cn('h-full max-h-[inherit] overflow-y-auto', viewportClassName)}>
        <div>{children}</div>
      </div>
      <div
        aria-hidden
        data-edge="bottom"
        data-visible={edges.end}
        className={cn(GRADIENT, 'inset-x-0 bottom-0 h-6 bg-gradient-to-t from-card to-transparent', edges.end ? 'opacity-100' : 'opacity-0')}
      />
    </div>
  );
}

/** A horizontal scroll area (wide tables, chip rows) whose sides fade while more lies beyond. */
export function HorizontalScrollFade({ children, className, viewportClassName, ...props }: FadeProps) {
  const { ref, edges } = useScrollEdges('x');
  return (
    <div className={cn('relative min-w-0', className)} {...props}>
      <div
        aria-hidden
        data-edge="left"
        data-visible={edges.start}
        className={cn(GRADIENT, 'inset-y-0 left-0 w-6 bg-gradient-to-r from-background to-transparent', edges.start ? 'opacity-100' : 'opacity-0')}
      />
      <div ref={ref} className={cn('overflow-x-auto', viewportClassName)}>
        <div className="w-max min-w-full">{children}</div>
      </div>
      <div
        aria-hidden
        data-edge="right"
        data-visible={edges.end}
        className={cn(GRADIENT, 'inset-y-0 right-0 w-6 bg-gradient-to-l from-background to-transparent', edges.end ? 'opacity-100' : 'opacity-0')}
      />
    </div>
  );
}
