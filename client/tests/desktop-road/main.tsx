// A check-only page, never shipped: the real app inside the desktop host, opened at the
// welcome page against the cloud named by ?api=, for the window test that sets up a new
// business with real key presses. The test cannot see the page, so the page reports through
// the device's own configuration rows, which the test reads from the database file:
// - "desktop_road_focus" reads "ready" once the page listens for keys; then F2 focuses the
//   next field or button of the road once it is on screen and stores its number (from 1)
//   there, so the test types only into the field it means;
// - the signed-in frame stores the signed-in username under "desktop_road_signed_in".
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

const ROAD = [
  '#launch-system',
  'button:has-text("Setup New Store")',
  '#setup-choice-register',
  '#store-name',
  '#register-email',
  '#register-phone',
  '#register-password',
  '#register-confirm',
  '#first-name',
  '#last-name',
  '#register-username',
  '#register-form input[aria-label^="Secure PIN"]',
  '#complete-setup',
];

/** `button:has-text("…")` as the browser checks write it, or a plain selector. */
function find(selector: string): HTMLElement | null {
  const text = /^button:has-text\("(.*)"\)$/.exec(selector)?.[1];
  if (text === undefined) return document.querySelector<HTMLElement>(selector);
  return Array.from(document.querySelectorAll<HTMLElement>('button')).find((b) => b.textContent?.trim() === text) ?? null;
}

async function start() {
  // Read by the cloud client when its module loads, so set before the app is imported.
  const api = new URLSearchParams(location.search).get('api');
  if (api) localStorage.setItem('tavim_api_url', api);
  history.replaceState(null, '', '/');

  const [{ createBrowserRouter, RouterProvider }, { routes }, { RootLayout }, { startPageCore }, { createQueryClient }] = await Promise.all([
    import('react-router'),
    import('../../app/App'),
    import('../../app/RootLayout'),
    import('../../lib/page-core'),
    import('../../lib/query'),
    import('../../app/styles.css'),
  ]);
  const queryClient = createQueryClient();
  const core = startPageCore(queryClient);
  const report = (key: string, value: string) => core.call('setSystemConfig', [key, value]).catch(() => undefined);

  let next = 0;
  addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'F2') return;
      event.preventDefault();
      const selector = ROAD[next];
      if (!selector) return;
      const focusWhenShown = () => {
        const target = find(selector);
        if (!target || (target as HTMLButtonElement).disabled) {
          requestAnimationFrame(focusWhenShown);
          return;
        }
        target.focus();
        next += 1;
        void report('desktop_road_focus', String(next));
      };
      focusWhenShown();
    },
    { capture: true },
  );
  void report('desktop_road_focus', 'ready');

  let reported = false;
  new MutationObserver(() => {
    if (reported || !document.querySelector('#dashboard-layout')) return;
    const user = JSON.parse(localStorage.getItem('tavim_user') ?? 'null') as { username?: string } | null;
    if (!user?.username) return;
    reported = true;
    void report('desktop_road_signed_in', user.username);
  }).observe(document, { childList: true, subtree: true });

  const router = createBrowserRouter(routes);
  const container = document.getElementById('root');
  if (!container) throw new Error('The page has no #root element.');
  createRoot(container).render(
    <StrictMode>
      <RootLayout core={core} queryClient={queryClient}>
        <RouterProvider router={router} />
      </RootLayout>
    </StrictMode>,
  );
}

void start();
