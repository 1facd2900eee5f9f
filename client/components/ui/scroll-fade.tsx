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

const AXES = {
  y: {
    area: 'relative min-h-0',
    viewport: 'h-full max-h-[inherit] overflow-y-auto',
    content: undefined,
    start: { edge: 'top', className: 'inset-x-0 top-0 h-6 bg-gradient-to-b from-card to-transparent' },
    end: { edge: 'bottom', className: 'inset-x-0 bottom-0 h-6 bg-gradient-to-t from-card to-transparent' },
  },
  x: {
    area: 'relative min-w-0',
    viewport: 'overflow-x-auto',
    content: 'w-max min-w-full',
    start: { edge: 'left', className: 'inset-y-0 left-0 w-6 bg-gradient-to-r from-background to-transparent' },
    end: { edge: 'right', className: 'inset-y-0 right-0 w-6 bg-gradient-to-l from-background to-transparent' },
  },
} as const;

function FadeArea({ axis, children, className, viewportClassName, ...props }: FadeProps & { axis: 'x' | 'y' }) {
  const { ref, edges } = useScrollEdges(axis);
  const look = AXES[axis];
  const fade = (side: 'start' | 'end') => (
    <div
      aria-hidden
      data-edge={look[side].edge}
      data-visible={edges[side]}
      className={cn(GRADIENT, look[side].className, edges[side] ? 'opacity-100' : 'opacity-0')}
    />
  );
  return (
    <div className={cn(look.area, className)} {...props}>
      {fade('start')}
      <div ref={ref} className={cn(look.viewport, viewportClassName)}>
        <div className={look.content}>{children}</div>
      </div>
      {fade('end')}
    </div>
  );
}

/** A vertical scroll area whose top and bottom fade while more content lies beyond them. */
export function ScrollFade(props: FadeProps) {
  return <FadeArea axis="y" {...props} />;
}

/** A horizontal scroll area (wide tables, chip rows) whose sides fade while more lies beyond. */
export function HorizontalScrollFade(props: FadeProps) {
  return <FadeArea axis="x" {...props} />;
}
