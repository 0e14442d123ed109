'use strict';
// The keyboard in the login window and its proxy settings under Xvfb with
// real input: Tab and Shift+Tab move the focus through the form in its
// visual order (the secure password edit's own window taking the keys when
// tabbed into, and giving Tab back), Space and Enter act on the focused
// control, and the focused control shows it.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, xdotool, waitUntil } = require('../../../testing/gui');
const { screenshotDrawn, passwordLoginResult } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, loginWindow, clickOn, typeAccount, typeText, panelState, focusedIn,
} = require('./panel_app');

const DAVE = { account: 'dave@cirrola.example', password: 'tab-typed-pass7', uin: '7000000004', nick: '戴夫' };

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [DAVE],
})));
after(() => stopDesk({ xvfb, svc }));

async function waitFocus(hook, name, window = WINDOW) {
  return hook.waitFor((ws) => {
    const w = ws.find((x) => x.name === window && x.visible);
    return w && focusedIn(w) === name ? w : null;
  }, { what: `the focus on ${name} in ${window}` });
}

async function key(...keys) {
  for (const k of keys) await xdotool(xvfb.env).key(k);
}

// Waits until the password control holds n characters.
async function waitPasswordLength(client, n) {
  let s;
  for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
    await new Promise((r) => setTimeout(r, 250));
    s = await panelState(client);
    if (s.passwordLength === n) return;
  }
  assert.strictEqual(s.passwordLength, n, 'the password control holds the characters typed');
}

// The dark pixels along the edges of a rectangle (window coordinates): a
// focus ring draws there.
function edgeInk(shot, [l, t, r, b]) {
  let n = 0;
  const dark = (x, y) => Math.max(...shot.pixel(x, y).slice(0, 3)) < 200;
  for (let x = l; x < r; x++) n += dark(x, t) + dark(x, b - 1);
  for (let y = t + 1; y < b - 1; y++) n += dark(l, y) + dark(r - 1, y);
  return n;
}

test('account, Tab, password, Enter: signed in with that password, none of it in the account box', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await typeAccount(xvfb, hook, DAVE.account);
  // One run of keys, as a user types them: the password right after Tab.
  await xdotool(xvfb.env).run('type', '--delay', '40', `\t${DAVE.password}`);
  await waitPasswordLength(client, DAVE.password.length);
  let win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'AccountEdit').text, DAVE.account, 'the account box holds the account only');
  assert.strictEqual(focusedIn(win), 'PasswordEdit');
  // The password box shows its focus (its frame's focus border).
  assert.strictEqual(findIn(win, 'PasswordEdit').state, 'SyncFrameFocusBorder');
  await key('Return');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  const tickets = (await svc.client.get('/test/tickets')).filter((x) => x.uin === DAVE.uin);
  assert.deepStrictEqual(ok.body, passwordLoginResult(DAVE.uin, tickets[tickets.length - 1]));
  win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'AccountEdit').text, DAVE.account);
});

test('Shift+Tab from the password box back to the account box; Tab on through the form', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await typeAccount(xvfb, hook, 'dave');
  await key('Tab');
  await waitFocus(hook, 'PasswordEdit');
  // As a user waits for the field to show its focus.
  await new Promise((r) => setTimeout(r, 300));
  await typeText(xvfb, 'pw');
  await waitPasswordLength(client, 2);
  // Shift+Tab in the secure edit's window: the account box has the keys.
  await key('shift+Tab');
  await waitFocus(hook, 'AccountEdit');
  await waitPasswordLength(client, 2);
  await typeText(xvfb, 'X1');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').text === 'daveX1', { what: 'typed into the account box' });
  // A changed account empties the password (the form's rule): nothing typed
  // went there.
  await waitPasswordLength(client, 0);
  let win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'PasswordEdit').state, 'SyncFrameBorder', 'the password box no longer shows the focus');

  // On through the form in its visual order, wrapping round to the top.
  const order = ['PasswordEdit', 'AutoLoginCbx', 'ForgetPwdNoFastStatic', 'AcountRegisterNoFastStatic',
    'AccountLoginBtn', 'ProcotolCbx', 'czProtocolStatic', 'yinsiStatic', 'ProxySettingBtn', 'MimologinBtn',
    'TalkologinBtn', 'QCodeLogin', 'AccountEdit'];
  for (const name of order) {
    await key('Tab');
    await waitFocus(hook, name);
  }
  // And back.
  for (const name of [...order].reverse().slice(1)) {
    await key('shift+Tab');
    await waitFocus(hook, name);
  }
  await key('shift+Tab');
  await waitFocus(hook, 'AccountEdit');
  await waitPasswordLength(client, 0);
  win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'AccountEdit').text, 'daveX1', 'Tab typed nothing into the account box');
});

test('Space on the focused check box toggles it; its focus ring is drawn', async (t) => {
  const { hook } = await openWindow(t, { xvfb, svc });
  await clickOn(xvfb, hook, 'AccountEdit', { dx: -60 });
  await waitFocus(hook, 'AccountEdit');
  const box = findIn(loginWindow(await hook.tree()), 'AutoLoginCbx');
  assert.strictEqual(box.checked, false);
  const plain = edgeInk(await screenshotDrawn(hook, WINDOW), box.rect);
  await key('Tab');
  await waitFocus(hook, 'PasswordEdit');
  await key('Tab');
  await waitFocus(hook, 'AutoLoginCbx');
  // The ring along the box's edges (dotted: every other pixel).
  let ringed = 0;
  await waitUntil(async () => {
    ringed = edgeInk(await screenshotDrawn(hook, WINDOW), box.rect);
    return ringed > plain + 100;
  }, 'the focus ring of the check box');
  assert.ok(ringed > plain + 100, `ring ${ringed} px against ${plain}`);
  await key('space');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AutoLoginCbx').checked, { what: 'the check box ticked' });
  await key('space');
  await hook.waitFor((ws) => !findIn(loginWindow(ws), 'AutoLoginCbx').checked, { what: 'the check box unticked' });
  // Enter on it toggles it too, and signs nobody in.
  await key('Return');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AutoLoginCbx').checked, { what: 'ticked by Enter' });
  const win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'AccountLoginBtn').shown, true, 'no login started');
  // Tab on: the ring leaves the box.
  await key('Tab');
  await waitFocus(hook, 'ForgetPwdNoFastStatic');
  await waitUntil(async () => edgeInk(await screenshotDrawn(hook, WINDOW), box.rect) <= plain + 10,
                  'the ring gone from the check box');
});

test('a click gives the focus to the check box, as GTK\'s does: Space then toggles it and typing reaches no field',
     async (t) => {
  const { hook, client } = await openWindow(t, { xvfb, svc });
  await clickOn(xvfb, hook, 'AccountEdit', { dx: -60 });
  await waitFocus(hook, 'AccountEdit');
  await clickOn(xvfb, hook, 'AutoLoginCbx');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AutoLoginCbx').checked, { what: 'the check box ticked by the click' });
  await waitFocus(hook, 'AutoLoginCbx');
  await key('space');
  await hook.waitFor((ws) => !findIn(loginWindow(ws), 'AutoLoginCbx').checked, { what: 'the check box unticked by Space' });
  await typeText(xvfb, 'xq');
  await new Promise((r) => setTimeout(r, 400));
  const win = loginWindow(await hook.tree());
  assert.strictEqual(findIn(win, 'AccountEdit').text, '', 'nothing typed into the account box');
  assert.strictEqual((await panelState(client)).passwordLength, 0, 'nothing typed into the password box');
  // Tab goes on from the control clicked.
  await key('Tab');
  await waitFocus(hook, 'ForgetPwdNoFastStatic');
});

test('Tab through the proxy settings: fields and buttons in order; Space clicks the focused button', async (t) => {
  const { hook } = await openWindow(t, { xvfb, svc });
  await clickOn(xvfb, hook, 'ProxySettingBtn');
  const PROXY = 'ProxySettingWnd';
  await hook.waitFor((ws) => ws.find((w) => w.name === PROXY && w.visible), { what: 'the proxy settings' });
  await screenshotDrawn(hook, PROXY);
  await hook.select('SettingProxyTypeCombox', 1);
  await hook.waitFor((ws) => {
    const w = ws.find((x) => x.name === PROXY);
    return w && findIn(w, 'SettingProxyAddressEdit').enabled;
  }, { what: 'the fields enabled' });
  // A click into the address box, then Tab on from there.
  await clickOn(xvfb, hook, 'SettingProxyAddressEdit', { window: PROXY });
  await waitFocus(hook, 'SettingProxyAddressEdit', PROXY);
  await typeText(xvfb, '127.0.0.9');
  const typed = [['SettingProxyPortEdit', '3128'], ['SettingProxyNameEdit', 'pu'], ['SettingProxyPwdEdit', null]];
  for (const [name, text] of typed) {
    await key('Tab');
    await waitFocus(hook, name, PROXY);
    await typeText(xvfb, text || 'secret');
  }
  const win = await hook.waitFor((ws) => {
    const w = ws.find((x) => x.name === PROXY);
    return w && findIn(w, 'SettingProxyNameEdit').text === 'pu' ? w : null;
  }, { what: 'the fields typed' });
  assert.strictEqual(findIn(win, 'SettingProxyAddressEdit').text, '127.0.0.9');
  for (const [name, text] of typed) if (text) assert.strictEqual(findIn(win, name).text, text, name);
  // The buttons that are enabled, then round to the top.
  const buttons = ['SettingSubmitBtn', 'SettingCancelBtn', 'SettingApplyBtn'].filter((b) => findIn(win, b).enabled);
  assert.ok(buttons.includes('SettingCancelBtn'));
  for (const name of [...buttons, 'SettingProxyTypeCombox', 'SettingProxyAddressEdit']) {
    await key('Tab');
    await waitFocus(hook, name, PROXY);
  }
  await key('shift+Tab', 'shift+Tab');
  for (const name of [...buttons].reverse()) {
    if (name === 'SettingCancelBtn') break;
    await key('shift+Tab');
  }
  await waitFocus(hook, 'SettingCancelBtn', PROXY);
  // Space on the focused cancel button closes the settings.
  await key('space');
  await hook.waitFor((ws) => !ws.some((w) => w.name === PROXY && w.visible), { what: 'the settings closed' });
});

// A sign-in the service never answers, begun by the login button or by Enter
// in the password box: Esc ends it at once, as the cancel button does (which
// shows only under the pointer), whatever holds the focus then.
for (const start of ['the login button', 'Enter in the password box']) {
  test(`Esc cancels a hanging sign-in begun by ${start}; the next one signs in`, async (t) => {
    const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '20000' } });
    await typeAccount(xvfb, hook, DAVE.account);
    await key('Tab');
    await waitFocus(hook, 'PasswordEdit');
    await new Promise((r) => setTimeout(r, 300));
    await typeText(xvfb, DAVE.password);
    await waitPasswordLength(client, DAVE.password.length);
    await svc.client.post('/test/fail', { kind: 'timeout', path: '/sso/v1/auth/' });
    if (start === 'the login button') await clickOn(xvfb, hook, 'AccountLoginBtn');
    else await key('Return');
    await hook.waitFor((ws) => findIn(loginWindow(ws), 'LoginLoadingBtn').shown, { what: 'the busy look' });
    await waitUntil(async () => (await svc.client.get('/test/held')).length === 1, 'the sign-in held by the service');
    const sent = Date.now();
    await key('Escape');
    const win = await hook.waitFor((ws) => {
      const w = loginWindow(ws);
      return findIn(w, 'AccountLoginBtn').shown ? w : null;
    }, { what: 'the idle look after Esc' });
    assert.ok(Date.now() - sent < 10000, 'cancelled by Esc, not ended by the time-out');
    assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, false);
    assert.strictEqual(findIn(win, 'AccountEdit').enabled, true);
    assert.strictEqual(findIn(win, 'AccountEdit').text, DAVE.account);
    // The request given up, no notice of it, the password to be typed again
    // where it was typed.
    await waitUntil(async () => (await svc.client.get('/test/held')).length === 0, 'the held request given up');
    await waitFocus(hook, 'PasswordEdit');
    await waitPasswordLength(client, 0);
    assert.ok(!(await hook.tree()).some((w) => w.name === 'MessageWnd' && w.visible), 'no notice');
    await new Promise((r) => setTimeout(r, 300));
    await typeText(xvfb, DAVE.password);
    await waitPasswordLength(client, DAVE.password.length);
    await key('Return');
    const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
    assert.strictEqual(ok.body.uin, DAVE.uin);
    assert.deepStrictEqual(client.notifications.map((n) => n.name), ['loginSuccess']);
  });
}
