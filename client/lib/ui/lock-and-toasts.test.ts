// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { inertAllBut, OUTSIDE_LOCK_ATTRIBUTE } from './inert';
import { clearanceFor, TOAST_WIDTH } from './toast-clearance';

describe('the toasts clear the bottom bars under them', () => {
  const [width, height] = [1280, 800];
  const column = width - 16 - TOAST_WIDTH;
  it.each([
    ['no bar', [], 0],
    ['the till cart foot at the right', [{ top: 610, right: 1264 }], 190],
    ['the highest of two bars counts', [{ top: 700, right: 1264 }, { top: 560, right: 1000 }], 240],
    ['a bar left of the toast column', [{ top: 600, right: column }], 0],
    ['a footer in the top third is no bottom bar', [{ top: 200, right: 1264 }], 0],
    ['a bar below the window', [{ top: 820, right: 1264 }], 0],
  ])('%s', (_name, boxes, clearance) => {
    expect(clearanceFor(boxes, width, height)).toBe(clearance);
  });
});

describe('a lock makes the rest of the document inert', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('all but the lock and the title bar, a portal opened later too; the undo restores only what it changed', async () => {
    document.body.innerHTML = `
      <div id="root">
        <div id="title" ${OUTSIDE_LOCK_ATTRIBUTE}><button id="close">x</button></div>
        <div id="column"><a id="link" href="/reports">Reports</a></div>
      </div>
      <div id="menu"><button id="logout">Log out</button></div>
      <div id="already" inert></div>
      <div id="lock"><input id="pin" /></div>`;
    const byId = (id: string) => document.getElementById(id)!;
    byId('logout').focus();

    const undo = inertAllBut(byId('lock'));
    expect(['column', 'menu', 'already'].map((id) => byId(id).hasAttribute('inert'))).toEqual([true, true, true]);
    expect(['root', 'title', 'lock'].map((id) => byId(id).hasAttribute('inert'))).toEqual([false, false, false]);
    // The focus a menu behind held moves into the lock.
    expect(document.activeElement?.id).toBe('pin');

    const portal = document.createElement('div');
    document.body.append(portal);
    await new Promise((resolve) => setTimeout(resolve));
    expect(portal.hasAttribute('inert')).toBe(true);

    undo();
    expect(['column', 'menu'].map((id) => byId(id).hasAttribute('inert'))).toEqual([false, false]);
    expect(portal.hasAttribute('inert')).toBe(false);
    expect(byId('already').hasAttribute('inert')).toBe(true);
  });
});
