'use strict';
// The form's tips follow the login window under a window manager, with real
// input: the empty-password tip goes off the screen when the window is
// minimised (no window of the program stays mapped, seconds later either)
// and comes back with it; the proxy dialog opened over a tip lies above it,
// and the tip lies above the login window again once the dialog is closed.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { xdotool, waitUntil } = require('../../../testing/gui');
const {
  startDesk, stopDesk, openWindow, clickOn, typeAccount, WINDOW,
} = require('./panel_app');

const ALICE = { account: 'alice@cirrola.example', password: 'alice-pass-3', uin: '5000000001', nick: '爱丽丝' };
const TIP = '密码为空';

let xvfb;
let svc;
before(async () => {
  ({ xvfb, svc } = await startDesk({ screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [ALICE] }));
  assert.ok(xvfb.wm, 'a window manager runs');
});
after(() => stopDesk({ xvfb, svc }));

const xenv = () => ({ ...process.env, ...xvfb.env });

// The map state of an X window ("IsViewable", "IsUnMapped", "IsUnviewable").
function mapState(id) {
  try {
    return /Map State: (\w+)/.exec(execFileSync('xwininfo', ['-id', String(id)], { env: xenv() }).toString())[1];
  } catch {
    return 'gone';
  }
}

// The program's windows that the X server shows: { name: mapState } of
// every window of the dump that is viewable.
async function viewable(hook) {
  const out = {};
  for (const w of await hook.tree()) {
    if (w.hwnd && mapState(w.hwnd) === 'IsViewable') out[w.name || w.kind] = true;
  }
  return out;
}

// The top-level window (a child of the root: the window manager's frame, or
// the window itself when it is no managed one) a window lies in.
function frameOf(id) {
  let w = Number(id);
  for (;;) {
    const out = execFileSync('xwininfo', ['-children', '-id', String(w)], { env: xenv() }).toString();
    const parent = /Parent window id: (0x[0-9a-f]+)( \(the root window\))?/.exec(out);
    if (parent[2]) return w;
    w = Number(parent[1]);
  }
}

// Whether window a lies above window b on the screen: xwininfo lists the
// root's children top-most first.
function above(a, b) {
  const out = execFileSync('xwininfo', ['-children', '-root'], { env: xenv() }).toString();
  const order = [...out.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number(m[1]));
  return order.indexOf(frameOf(a)) < order.indexOf(frameOf(b));
}

const tipWindow = (ws) => ws.find((w) => w.name !== WINDOW && w.visible && JSON.stringify(w).includes(TIP));

// The login window with the empty-password tip shown (an account typed, the
// login button clicked).
async function withTip(t) {
  const opened = await openWindow(t, { xvfb, svc });
  await typeAccount(xvfb, opened.hook, ALICE.account);
  await clickOn(xvfb, opened.hook, 'AccountLoginBtn');
  const tip = await opened.hook.waitFor(tipWindow, { what: 'the empty-password tip' });
  await waitUntil(() => mapState(tip.hwnd) === 'IsViewable', 'the tip on the screen', 10000);
  return { ...opened, tip };
}

test('minimised with a tip shown: no window of the program is mapped; restored, the tip is back', async (t) => {
  const { client, hook, win, tip } = await withTip(t);
  await xdotool(xvfb.env).run('windowminimize', '--sync', String(win.hwnd));
  await waitUntil(async () => Object.keys(await viewable(hook)).length === 0, 'no window of the program mapped', 10000)
    .catch(async () => assert.deepStrictEqual(await viewable(hook), {}, 'no window of the program mapped'));
  // Still so a while later.
  await new Promise((r) => setTimeout(r, 1500));
  assert.deepStrictEqual(await viewable(hook), {}, 'no window of the program mapped seconds later');
  // Restored: the window and its tip (still due) are on the screen again.
  await xdotool(xvfb.env).run('windowactivate', '--sync', String(win.hwnd));
  await waitUntil(() => mapState(win.hwnd) === 'IsViewable' && mapState(tip.hwnd) === 'IsViewable',
                  'the window and its tip back', 10000);
  await client.login.exit();
  await client.exited;
});

test('the proxy dialog opened over a tip lies above it; closed, the tip lies above the login window', async (t) => {
  const { client, hook, win, tip } = await withTip(t);
  await clickOn(xvfb, hook, 'ProxySettingBtn');
  const dialog = await hook.waitFor((ws) => ws.find((w) => w.name === 'ProxySettingWnd' && w.visible),
                                    { what: 'the proxy dialog' });
  await waitUntil(() => mapState(dialog.hwnd) === 'IsViewable', 'the proxy dialog on the screen', 10000);
  // Off the screen or below the dialog, for a while after the dialog came.
  for (let i = 0; i < 10; i++) {
    if (mapState(tip.hwnd) === 'IsViewable')
      assert.ok(above(dialog.hwnd, tip.hwnd), 'the tip does not lie above the proxy dialog');
    await new Promise((r) => setTimeout(r, 100));
  }
  await hook.close('ProxySettingWnd');
  await hook.waitFor((ws) => !ws.some((w) => w.name === 'ProxySettingWnd' && w.visible), { what: 'the dialog closed' });
  // Still due: on the screen, above its own window.
  await waitUntil(() => mapState(tip.hwnd) === 'IsViewable', 'the tip back', 10000);
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(above(tip.hwnd, win.hwnd), 'the tip lies above the login window');
  await client.login.exit();
  await client.exited;
});
