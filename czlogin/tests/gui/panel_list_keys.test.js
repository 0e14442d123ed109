'use strict';
// The keyboard on the lists of the login window and its proxy settings, as
// on GTK's combo box, with real input under a window manager: Alt+Down and
// F4 open the saved-account list and the proxy type list (Space too on the
// type list, which is no text field), Esc and Alt+Up close them, and Enter
// in an open list picks its row and closes the list, nothing else acting on
// it (no login starts, the proxy dialog stays).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, xdotool } = require('../../../testing/gui');
const { makeHome } = require('./login_app');
const {
  startDesk, stopDesk, openWindow, loginWindow, clickOn, signIn, WINDOW,
} = require('./panel_app');

const CAROL = { account: 'carol@cirrola.example', password: 'carol-pass-5', uin: '5000000031', nick: '卡罗尔' };
const PROXY = 'ProxySettingWnd';

let xvfb;
let svc;
before(async () => {
  ({ xvfb, svc } = await startDesk({ screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [CAROL] }));
  assert.ok(xvfb.wm, 'a window manager runs');
});
after(() => stopDesk({ xvfb, svc }));

const inWindow = (ws, window) => ws.find((w) => w.name === window && w.visible);

async function keys(...ks) {
  for (const k of ks) await xdotool(xvfb.env).key(k);
}

// Waits until the list of the box named is open (or closed).
function waitDropped(hook, window, name, dropped, what) {
  return hook.waitFor((ws) => {
    const w = inWindow(ws, window);
    const box = w && findIn(w, name);
    return box && box.dropped === dropped ? box : null;
  }, { what });
}

test('the saved-account list: Alt+Down and F4 open it, Esc and Alt+Up close it, Enter picks and starts no login',
     async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const first = await openWindow(t, { xvfb, svc, home });
  await signIn(xvfb, first.hook, CAROL.account, CAROL.password, first.client);
  await first.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  await first.client.login.exit();
  await first.client.exited;

  const { client, hook } = await openWindow(t, { xvfb, svc, home });
  const before = (await svc.client.get('/test/requests')).filter((r) => r.path.includes('/auth/')).length;
  // The focus in the account box.
  await clickOn(xvfb, hook, 'AccountEdit', { dx: -60 });
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').focused, { what: 'the account box focused' });
  const cases = [
    { open: ['alt+Down'], close: ['Escape'] },
    { open: ['F4'], close: ['alt+Up'] },
    { open: ['F4'], close: ['F4'] },
  ];
  for (const { open, close } of cases) {
    await keys(...open);
    await waitDropped(hook, WINDOW, 'AccountEdit', true, `the list opened by ${open}`);
    await keys(...close);
    await waitDropped(hook, WINDOW, 'AccountEdit', false, `the list closed by ${close}`);
  }
  // Enter in the open list picks the row and closes the list; no login.
  await keys('alt+Down');
  await waitDropped(hook, WINDOW, 'AccountEdit', true, 'the list opened again');
  await keys('Return');
  const box = await waitDropped(hook, WINDOW, 'AccountEdit', false, 'the list closed by Enter');
  assert.strictEqual(box.selection, 0);
  assert.strictEqual(box.text, CAROL.account);
  await new Promise((r) => setTimeout(r, 1000));
  const win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'AccountLoginBtn').shown, true, 'no login runs (the login button is shown)');
  const after = (await svc.client.get('/test/requests')).filter((r) => r.path.includes('/auth/')).length;
  assert.strictEqual(after, before, 'nothing was sent to the sign-on service');
  await client.login.exit();
  await client.exited;
});

test('the proxy type list: Space, F4 and Alt+Down open it, Enter picks the row chosen with Down, the dialog stays',
     async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await clickOn(xvfb, hook, 'ProxySettingBtn');
  await hook.waitFor((ws) => inWindow(ws, PROXY), { what: 'the proxy dialog' });
  await hook.screenshotDrawn(PROXY);
  // A click on the list-only box opens its list; Esc closes it and leaves
  // the focus on the box.
  await clickOn(xvfb, hook, 'SettingProxyTypeCombox', { window: PROXY });
  await waitDropped(hook, PROXY, 'SettingProxyTypeCombox', true, 'the list opened by a click');
  await keys('Escape');
  await waitDropped(hook, PROXY, 'SettingProxyTypeCombox', false, 'the list closed by Esc');
  assert.ok(inWindow(await hook.tree(), PROXY), 'Esc in the list leaves the dialog');
  for (const open of ['space', 'F4', 'alt+Down']) {
    await keys(open);
    await waitDropped(hook, PROXY, 'SettingProxyTypeCombox', true, `the list opened by ${open}`);
    await keys('Escape');
    await waitDropped(hook, PROXY, 'SettingProxyTypeCombox', false, `the list closed after ${open}`);
  }
  await keys('F4');
  await waitDropped(hook, PROXY, 'SettingProxyTypeCombox', true, 'the list opened for a pick');
  await keys('Down', 'Return');
  const box = await waitDropped(hook, PROXY, 'SettingProxyTypeCombox', false, 'the list closed by Enter');
  assert.strictEqual(box.selection, 1, 'the row chosen with Down is picked');
  await new Promise((r) => setTimeout(r, 500));
  assert.ok(inWindow(await hook.tree(), PROXY), 'Enter in the list leaves the dialog open');
  await client.login.exit();
  await client.exited;
});
