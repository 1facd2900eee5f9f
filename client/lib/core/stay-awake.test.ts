import { afterEach, describe, expect, it, vi } from 'vitest';
import { canWaitBusily, createStayAwake } from './stay-awake';

const pause = (ms = 2) => new Promise((resolve) => setTimeout(resolve, ms));

// The clock is the test's: the busy loop ends only when the test moves it, whatever the load.
let clock = 0;
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function counted(stillWaiting: () => boolean = () => true) {
  clock = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  const state = { ticks: 0 };
  const stayAwake = createStayAwake(() => (state.ticks++, stillWaiting()));
  /** Whether the loop still runs: it ticks across a pause. */
  const running = async () => {
    const before = state.ticks;
    await pause();
    return state.ticks > before;
  };
  return { stayAwake, state, running };
}

describe('stayAwake', () => {
  it('keeps ticking until its deadline, and a later call moves the deadline on', async () => {
    const { stayAwake, running } = counted();
    stayAwake(5);
    stayAwake(10);
    expect(await running()).toBe(true);
    clock = 7;
    expect(await running()).toBe(true);
    clock = 11;
    await pause();
    expect(await running()).toBe(false);
    // Started again after it stopped.
    stayAwake(5);
    expect(await running()).toBe(true);
    clock = 20;
    await pause();
    expect(await running()).toBe(false);
  });

  it('stops as soon as nothing is awaited', async () => {
    let awaited = true;
    const { stayAwake, state, running } = counted(() => awaited);
    stayAwake(1_000);
    expect(await running()).toBe(true);
    awaited = false;
    await pause();
    expect(await running()).toBe(false);
    expect(state.ticks).toBeGreaterThan(1);
  });

  it('lets other tasks run while it keeps the thread busy', async () => {
    const { stayAwake, running } = counted();
    stayAwake(5);
    // A timer, and the test's own awaits, run while the loop never ends by itself.
    await new Promise((resolve) => setTimeout(resolve, 1));
    expect(await running()).toBe(true);
    clock = 6;
  });

  it('lets the worker wait busily only with three cores or more', () => {
    for (const [cores, busy] of [[1, false], [2, false], [3, true], [8, true], [undefined, true]] as const) {
      vi.stubGlobal('navigator', { hardwareConcurrency: cores });
      expect(canWaitBusily(), `${cores} cores`).toBe(busy);
    }
  });
});
