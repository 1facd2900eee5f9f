import { describe, expect, it } from 'vitest';
import { APP_EVENTS, emitAppEvent, onAppEvent } from './app-events';

describe('app events', () => {
  it('delivers the detail until unsubscribed', () => {
    const seen: unknown[] = [];
    const stop = onAppEvent(APP_EVENTS.syncCompleted, (detail) => seen.push(detail));
    emitAppEvent(APP_EVENTS.syncCompleted, { updatedTables: ['sales'] });
    stop();
    emitAppEvent(APP_EVENTS.syncCompleted, { updatedTables: ['products'] });
    expect(seen).toEqual([{ updatedTables: ['sales'] }]);
  });
});
