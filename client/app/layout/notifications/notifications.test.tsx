// @vitest-environment jsdom
import * as Tooltip from '@radix-ui/react-tooltip';
import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../../lib/auth/auth-context';
import { createQueryClient } from '../../../lib/query';
import { StoreContext, type StoreContextValue } from '../../../lib/store/store-context';
import { AnnouncementBanner, resetDismissedBroadcastsForTests } from './AnnouncementBanner';
import { NotificationBell } from './NotificationBell';
import { bellItems, broadcastsFrom, markBroadcastRead, notificationsFrom, opensOnlineOrder, readBroadcastIds } from './notifications';

const cloud = vi.hoisted(() => ({
  broadcasts: [] as unknown[],
  notifications: [] as unknown[],
  alertsRequests: 0,
  marked: [] as unknown[],
}));
vi.mock('../../../lib/api/client', () => ({
  apiClient: {
    getBroadcasts: async () => ({ success: true, data: cloud.broadcasts }),
    getNotifications: async () => {
      cloud.alertsRequests += 1;
      return cloud.notifications;
    },
    markNotificationRead: async (id: unknown) => void cloud.marked.push(id),
  },
}));

describe('lists from the cloud', () => {
  it('only a successful answer with an array counts', () => {
    expect(broadcastsFrom({ success: false, data: [{ id: 1 }] })).toEqual([]);
    expect(broadcastsFrom({ success: true, data: 'x' })).toEqual([]);
    expect(broadcastsFrom(null)).toEqual([]);
    expect(broadcastsFrom({ success: true, data: [{ id: 7, type: 'info', title: 'T', message: 'M' }] })).toEqual([{ id: '7', type: 'info', title: 'T', message: 'M' }]);
    expect(notificationsFrom({ data: [] })).toEqual([]);
  });

  it('urgent broadcasts stay out of the bell; read state is kept per store', () => {
    const broadcasts = [
      { id: '1', type: 'warning', title: 'W', message: '' },
      { id: '2', type: 'success', title: 'S', message: 'ok' },
      { id: '3', type: 'danger', title: 'D', message: '' },
    ];
    expect(bellItems(broadcasts, [], []).map((item) => item.id)).toEqual(['broadcast-2']);
    markBroadcastRead('store-a', 'broadcast-2');
    expect(readBroadcastIds('store-a')).toEqual(['broadcast-2']);
    expect(readBroadcastIds('store-b')).toEqual([]);
    expect(bellItems(broadcasts, [], readBroadcastIds('store-b'))[0]?.isRead).toBe(false);
    expect(markBroadcastRead(null, 'broadcast-2')).toEqual([]);
    localStorage.setItem('tavimor.readBroadcastIds.store-c', '{not json');
    expect(readBroadcastIds('store-c')).toEqual([]);
  });

  it('an online order opens the order dialog whatever its type', () => {
    expect(opensOnlineOrder({ type: 'info', title: 'New Online Order #12' })).toBe(true);
    expect(opensOnlineOrder({ type: 'online_order', title: 'x' })).toBe(true);
    expect(opensOnlineOrder({ type: 'info', title: 'Low stock' })).toBe(false);
  });
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function mount(linked: boolean) {
  const auth = { isAuthenticated: true, isCloudLinked: linked } as AuthContextValue;
  const store = { activeStoreId: 's1' } as StoreContextValue;
  return render(
    <MemoryRouter initialEntries={['/dashboard']}>
      <QueryClientProvider client={createQueryClient()}>
        <Tooltip.Provider>
          <AuthContext.Provider value={auth}>
            <StoreContext.Provider value={store}>
              <AnnouncementBanner />
              <NotificationBell />
              <Routes>
                <Route path="*" element={<Where />} />
              </Routes>
            </StoreContext.Provider>
          </AuthContext.Provider>
        </Tooltip.Provider>
      </QueryClientProvider>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  localStorage.clear();
  resetDismissedBroadcastsForTests();
  Object.assign(cloud, { broadcasts: [], notifications: [], alertsRequests: 0, marked: [] });
});
afterEach(() => cleanup());

describe('bell and banner', () => {
  it('an unlinked till never requests /alerts', async () => {
    cloud.broadcasts = [{ id: '2', type: 'success', title: 'Update ready', message: 'ok' }];
    mount(false);
    await screen.findByLabelText('Notifications, 1 unread');
    expect(cloud.alertsRequests).toBe(0);
  });

  it('the banner shows urgent ones one at a time and a dismissal lasts this page life', async () => {
    cloud.broadcasts = [
      { id: '1', type: 'warning', title: 'Maintenance', message: 'Tonight' },
      { id: '3', type: 'danger', title: 'Outage', message: 'Payments down' },
      { id: '2', type: 'success', title: 'Shipped', message: 'ok' },
    ];
    mount(false);
    expect((await screen.findByText('Maintenance')).textContent).toBe('Maintenance');
    expect(screen.getByText('1 / 2')).toBeTruthy();
    expect(screen.queryByText('Shipped')).toBeNull();
    await userEvent.click(screen.getByLabelText('Dismiss announcement'));
    expect(screen.getByText('Outage')).toBeTruthy();
    expect(screen.queryByText('1 / 2')).toBeNull();
    await userEvent.click(screen.getByLabelText('Dismiss announcement'));
    expect(screen.queryByText('Outage')).toBeNull();
  });

  it('cloud text is shown as text, and only an in-app link is followed', async () => {
    cloud.notifications = [
      { id: 9, type: 'info', title: '<img src=x onerror=alert(1)>', description: 'line one\nline two', time: 'now', link: 'https://evil.example/', isRead: false },
      { id: 10, type: 'info', title: 'Stock', description: 'd', time: 'now', link: '/inventory', isRead: false },
      { id: 11, type: 'info', title: 'Elsewhere', description: 'd', time: 'now', link: '//evil.example/x', isRead: false },
    ];
    mount(true);
    const bell = await screen.findByLabelText('Notifications, 3 unread');
    await userEvent.click(bell);
    await userEvent.click(await screen.findByText('<img src=x onerror=alert(1)>'));
    const detail = await screen.findByRole('dialog');
    expect(detail.querySelector('img')).toBeNull();
    expect(detail.textContent).toContain('line one\nline two');
    expect(screen.getByTestId('where').textContent).toBe('/dashboard');
    expect(cloud.marked).toEqual([9]);
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    await userEvent.click(screen.getByLabelText('Notifications, 2 unread'));
    await userEvent.click(await screen.findByText('Elsewhere'));
    expect(await screen.findByRole('dialog')).toBeTruthy();
    expect(screen.getByTestId('where').textContent).toBe('/dashboard');
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    await userEvent.click(screen.getByLabelText('Notifications, 1 unread'));
    await userEvent.click(await screen.findByText('Stock'));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/inventory'));
  }, 30_000);
});
