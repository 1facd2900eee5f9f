// @ts-check
// Figures of the signed-in frame in Chromium (browser mode, worker core): the fourth PIN
// digit to the first painted page after unlock (bcrypt cost 10), route changes inside the
// layout (p95), and core calls per minute of an idle signed-in page with both sync widgets
// mounted. Prints figures; asserts nothing about speed.
import { coreHooks, sendCallsAsMessages } from './core-hooks.mjs';
import { chooseCore, launchChromium, startStaticServer } from './harness.mjs';
import { ada, PIN_FOR_CHECKS, remember, seed } from './frame-checks.mjs';

const IDLE_MS = Number(process.env.FRAME_BENCH_IDLE_MS ?? 60_000);
const ROUTE_ROUNDS = Number(process.env.FRAME_BENCH_ROUTES ?? 40);

const { coreDir } = chooseCore(process.argv.slice(2));
const server = await startStaticServer({ coreDir });
const browser = await launchChromium();
try {
  // Counted and timed through the hooks, so every call goes as a message.
  await browser.context.addInitScript(sendCallsAsMessages);
  await browser.context.addInitScript(coreHooks);
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  await seed(page, server.origin);
  await remember(page, ada);

  // Unlock: from the fourth digit's key press to the first frame painted with the page in it.
  await page.goto(`${server.origin}/help`);
  await page.getByRole('heading', { name: 'Welcome back, Ada', exact: true }).waitFor({ timeout: 20_000 });
  // A till is unlocked long after its database opened; typing before that would time the core's start-up.
  await page.waitForFunction(() => performance.getEntriesByName('tavimor:database-ready').length > 0, null, { timeout: 20_000 });
  await page.locator('input[aria-label="PIN digit 1"]').focus();
  await page.keyboard.type(PIN_FOR_CHECKS.slice(0, 3));
  await page.evaluate(() => {
    const scope = /** @type {any} */ (globalThis);
    scope.__coreCalls.trace = [];
    scope.__unlock = new Promise((resolveUnlock) => {
      let start = 0;
      addEventListener('keydown', () => (scope.__unlockStart = start = performance.now()), { capture: true, once: true });
      const observer = new MutationObserver(() => {
        if (!start || !document.querySelector('[data-empty-page]') || document.querySelector('#lock-overlay')) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolveUnlock(performance.now() - start)));
      });
      observer.observe(document, { childList: true, subtree: true });
    });
  });
  await page.keyboard.type(PIN_FOR_CHECKS.slice(3));
  const unlockMs = await page.evaluate(() => /** @type {any} */ (globalThis).__unlock);
  console.log(`unlock: fourth PIN digit to the first painted page: ${unlockMs.toFixed(1)} ms (budget 500 ms)`);
  // Where the time went: each core call and PIN-worker request from the key press on.
  const steps = await page.evaluate(() => {
    const scope = /** @type {any} */ (globalThis);
    const trace = scope.__coreCalls.trace ?? [];
    scope.__coreCalls.trace = null;
    return trace.map((/** @type {any} */ t) => ({ what: t.what, at: t.start - scope.__unlockStart, ms: t.end - t.start }));
  });
  for (const step of steps) console.log(`  +${step.at.toFixed(0).padStart(5)} ms  ${step.what} (${step.ms.toFixed(1)} ms)`);

  // Route changes: a sidebar link click to the frame painted with the new page active.
  // Pages still drawn as the frame's empty body, so the paint is the frame's own.
  const targets = ['/dashboard', '/inventory', '/procurement', '/activity-log'];
  /** @type {number[]} */
  const times = [];
  for (let i = 0; i < ROUTE_ROUNDS; i++) {
    const target = targets[i % targets.length] ?? '/dashboard';
    const id = `tour-nav${target.replace(/\//g, '-')}`;
    const ms = await page.evaluate(
      ({ id, target }) =>
        new Promise((resolveRoute) => {
          const start = performance.now();
          document.getElementById(id)?.click();
          const wait = () => {
            if (location.pathname === target && document.querySelector('[data-empty-page]')) {
              requestAnimationFrame(() => setTimeout(() => resolveRoute(performance.now() - start)));
            } else requestAnimationFrame(wait);
          };
          wait();
        }),
      { id, target },
    );
    times.push(/** @type {number} */ (ms));
  }
  times.sort((a, b) => a - b);
  const p95 = times[Math.min(times.length - 1, Math.ceil(times.length * 0.95) - 1)] ?? 0;
  console.log(`route change inside the layout: p50 ${(times[Math.floor(times.length / 2)] ?? 0).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms over ${times.length} (budget 100 ms p95)`);

  // Idle: a signed-in page at phone width, where the header pill and the sidebar's widget are both mounted.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${server.origin}/dashboard`);
  await page.locator('[data-compact-line] [data-sync-state]').waitFor({ timeout: 20_000 });
  await page.waitForTimeout(5_000);
  const before = await page.evaluate(() => /** @type {any} */ (globalThis).__coreCalls.calls);
  await page.waitForTimeout(IDLE_MS);
  const after = await page.evaluate(() => /** @type {any} */ (globalThis).__coreCalls.calls);
  const perMinute = ((after - before) * 60_000) / IDLE_MS;
  console.log(`idle signed-in page, both widgets mounted: ${perMinute.toFixed(1)} core calls per minute over ${IDLE_MS / 1000} s (target ≤ 4)`);
} finally {
  await browser.close();
  await server.close();
}
