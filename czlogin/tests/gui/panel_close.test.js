'use strict';
// Closing the login window: the client is told (NotifyClientClosed) and the
// program ends when it answers, or a few seconds later when it never does.
// Asked to end by the client while a QR sign-in takes the login window and
// its minimised proxy settings away, the program ends when its quit is due.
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

test('asked to end right after a QR sign-in took the window and its minimised proxy settings away: the program ends',
     { timeout: 200000 }, async (t) => {
  const { findIn, waitUntil, wmState: stateOf } = require('../../../testing/gui');
  const { loginWindow } = require('./panel_app');
  const MALLORY = { account: 'mallory', password: 'pw-m', uin: '5000000777' };
  await svc.client.post('/test/accounts', MALLORY);
  const PROXY = 'ProxySettingWnd';
  const wmState = (win) => stateOf(xvfb.env, win.hwnd);
  const proxyShown = (ws) => ws.find((w) => w.name === PROXY && w.visible);
  const waitingCode = async () =>
    (await svc.client.get('/test/qr/tasks')).some((k) => k.appName === 'riruzovizer' && k.state === 'waiting');
  // The exit request reaches the program while it handles the sign-in (the
  // closed proxy settings' release is then queued behind the exit's work),
  // or just after: a few gaps after the phone's confirmation, as a client
  // that ends the program at once.
  for (const gap of [0, 0, 5, 10, 15, 20, 30, 40]) {
    await t.test(`the exit request ${gap} ms after the phone's confirmation`, async (t) => {
      const { app } = await openWindow(t, { xvfb, svc });
      const { client, hook } = app;
      await waitUntil(waitingCode, 'a code', 15000);
      await clickOn(xvfb, hook, 'ProxySettingBtn');
      const proxy = await hook.waitFor(proxyShown, { what: 'the proxy settings', timeoutMs: 15000 });
      await waitUntil(() => wmState(proxy) === 'Normal', 'the proxy settings on the screen');
      await hook.screenshotDrawn(PROXY);
      // A second click on 网络设置 where the proxy window's title bar covers
      // it: the title bar's minimise button, and the window manager minimises
      // the login window with its dialog.
      const w = loginWindow(await hook.tree());
      const [l, tp, r, b] = findIn(w, 'ProxySettingBtn').rect;
      const x = w.origin[0] + l + Math.floor((r - l) * 0.54);
      const y = w.origin[1] + tp + Math.floor((b - tp) * 0.7);
      await xdotool(xvfb.env).run('mousemove', String(x), String(y), 'click', '1');
      await waitUntil(() => wmState(proxy) === 'Iconic' && wmState(w) === 'Iconic', 'both windows minimised');
      await svc.client.post('/test/qr/scan', { account: MALLORY.account });
      await svc.client.post('/test/qr/confirm', {});
      if (gap) await new Promise((r) => setTimeout(r, gap));
      const asked = Date.now();
      await client.login.exit();
      // The program quits 2.5 s after the request; the release of the closed
      // proxy settings, 10 s after the sign-in, is not what ends it.
      const end = await Promise.race([client.exited, new Promise((r) => setTimeout(() => r(null), 8000))]);
      assert.deepStrictEqual(end, { code: 0, signal: null }, `still running ${Date.now() - asked} ms after the exit request`);
      // An exit handled before the code's confirmation came stopped the
      // sign-on events: no sign-in then.
      assert.ok(client.notifications.filter((n) => n.name === 'loginSuccess').length <= 1);
    });
  }
});
