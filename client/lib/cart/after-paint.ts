// Work the cashier does not see yet, run once the frame now being drawn is on screen. A hidden
// tab draws no frames, so a timer runs it anyway.
const LATEST_MS = 100;

export function afterNextPaint(task: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    task();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, LATEST_MS);
}
