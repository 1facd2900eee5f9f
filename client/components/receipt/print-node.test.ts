// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FRAME_REMOVAL_MS, STYLESHEET_WAIT_MS, printNode } from './print-node';

function startPrint(pageStyle = '@page { size: 80mm auto; margin: 0; }') {
  const element = document.createElement('div');
  element.innerHTML = '<p id="receipt">RCT-5A3F1C20</p>';
  const done = printNode(element, pageStyle);
  const frame = document.querySelector('iframe');
  if (!frame?.contentWindow) throw new Error('no print frame');
  const print = vi.fn();
  frame.contentWindow.print = print;
  frame.contentWindow.focus = vi.fn();
  return { done, frame, print };
}

describe('printNode', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.head.innerHTML = '';
    document.body.innerHTML = '';
  });

  it('prints the element with the page style at once when no stylesheet is pending, and removes the frame 500 ms later', async () => {
    const { done, frame, print } = startPrint();
    await done;
    expect(print).toHaveBeenCalledTimes(1);
    const doc = frame.contentDocument!;
    expect(doc.getElementById('receipt')?.textContent).toBe('RCT-5A3F1C20');
    expect(doc.querySelector('style')?.textContent).toContain('size: 80mm auto');
    expect(frame.getAttribute('aria-hidden')).toBe('true');
    vi.advanceTimersByTime(FRAME_REMOVAL_MS - 1);
    expect(frame.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(frame.isConnected).toBe(false);
  });

  it('waits at most 3000 ms for a stylesheet that never loads', async () => {
    document.head.innerHTML = '<link rel="stylesheet" href="/never.css"><style>.x{color:red}</style>';
    const { done, frame, print } = startPrint();
    await vi.advanceTimersByTimeAsync(STYLESHEET_WAIT_MS - 1);
    expect(print).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(print).toHaveBeenCalledTimes(1);
    expect(frame.contentDocument!.querySelectorAll('link[rel="stylesheet"]').length).toBe(1);
    expect(frame.contentDocument!.querySelector('style')?.textContent).toContain('color:red');
  });

  it('prints as soon as a pending stylesheet has loaded or failed', async () => {
    document.head.innerHTML = '<link rel="stylesheet" href="/a.css"><link rel="stylesheet" href="/b.css">';
    const { done, frame, print } = startPrint();
    const links = frame.contentDocument!.querySelectorAll('link');
    links[0]!.dispatchEvent(new Event('load'));
    await vi.advanceTimersByTimeAsync(10);
    expect(print).not.toHaveBeenCalled();
    links[1]!.dispatchEvent(new Event('error'));
    await vi.advanceTimersByTimeAsync(0);
    await done;
    expect(print).toHaveBeenCalledTimes(1);
  });

  it('a page style cannot close its own style element', async () => {
    const { done, frame } = startPrint('body{} </style><script>window.bad=1</script>');
    await done;
    expect(frame.contentDocument!.querySelector('script')).toBeNull();
  });
});
