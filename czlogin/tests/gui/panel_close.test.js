'use strict';
// Closing the login window: the client is told (NotifyClientClosed) and the
// program ends when it answers, or a few seconds later when it never does.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { xdotool } = require('../../../testing/gui');
const { DesktopClient } = require('../../../testing/desktop_client');
const { startDesk, stopDesk, WINDOW, openWindow, clickOn } = require('./panel_app');

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({ screen: { width: 1024, height: 768 } })));
after(() => stopDesk({ xvfb, svc }));

test('the client answers late: the program ends on its answer', async (t) => {
  const client = new DesktopClient({ kind: 'login', clientClosedAnswer: 1000 });
  const app = await openWindow(t, { xvfb, svc, client });
  await app.hook.close(WINDOW);
  const closed = await client.waitFor('clientClosed');
  assert.strictEqual(client.exitInfo, null, 'still running while the client has not answered');
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - closed.receivedAt >= 900);
});

test('the client never answers: the program still ends a few seconds later', async (t) => {
  const client = new DesktopClient({ kind: 'login', clientClosedAnswer: 'never' });
  const app = await openWindow(t, { xvfb, svc, client });
  // The close button of the window with a real click is not there (no
  // window manager under Xvfb); the framework's close request is.
  await app.hook.close(WINDOW);
  const closed = await client.waitFor('clientClosed');
  assert.deepStrictEqual(closed.body, {});
  assert.strictEqual(closed.answeredAt, null);
  const ended = await client.exited;
  assert.deepStrictEqual(ended, { code: 0, signal: null });
  const waited = Date.now() - closed.receivedAt;
  assert.ok(waited >= 2500 && waited < 10000, `ended ${waited} ms after the notice`);
});

// Where the window manager's close button (the last one of the title bar)
// of a client window is on the screen: the window's place and width, and
// the frame's extents the manager sets.
function closeButtonOf(xvfb, hwnd) {
  const env = { ...process.env, ...xvfb.env };
  const info = execFileSync('xwininfo', ['-id', String(hwnd)], { env }).toString();
  const num = (re) => Number(re.exec(info)[1]);
  const x = num(/Absolute upper-left X:\s+(-?\d+)/), y = num(/Absolute upper-left Y:\s+(-?\d+)/);
  const width = num(/Width:\s+(\d+)/);
  const extents = execFileSync('xprop', ['-id', String(hwnd), '_NET_FRAME_EXTENTS'], { env }).toString();
  const [, right, top] = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(extents).slice(1).map(Number);
  assert.ok(top > 0, `a title bar: ${extents}`);
  return { x: x + width + right - 12, y: y - Math.ceil(top / 2) };
}

test('closed by the window manager\'s close button after a click in the password box: no GLib warning',
     { timeout: 90000 }, async (t) => {
  const { app, win } = await openWindow(t, { xvfb, svc });
  // The pointer over the secure edit and a click in it.
  await clickOn(xvfb, app.hook, 'PasswordEdit', { dx: -100 });
  await new Promise((r) => setTimeout(r, 1000));
  const where = closeButtonOf(xvfb, win.hwnd);
  await xdotool(xvfb.env).run('mousemove', String(where.x), String(where.y), 'click', '1');
  await app.client.waitFor('clientClosed', { timeoutMs: 15000 });
  assert.deepStrictEqual(await app.client.exited, { code: 0, signal: null });
  assert.doesNotMatch(app.client.stderr, /GLib-GObject|CRITICAL|\(czlogin[^)]*\): [\w-]*WARNING/, app.client.stderr);
});

test('the proxy settings open from the login window', async (t) => {
  const { app } = await openWindow(t, { xvfb, svc });
  await clickOn(xvfb, app.hook, 'ProxySettingBtn');
  await app.hook.waitFor((ws) => ws.find((w) => w.name === 'ProxySettingWnd' && w.visible), { what: 'the proxy settings' });
  await app.client.login.exit();
  await app.client.exited;
});
