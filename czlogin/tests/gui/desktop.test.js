'use strict';
// The login window on a desktop with a window manager, with real input: the
// wrong-password notice answers the keyboard and the keys go back to the
// secure password edit afterwards without a click; the busy state's cancel
// button cancels wherever the pointer is on it.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, screenCentre, xdotool, waitUntil } = require('../../../testing/gui');
const {
  startDesk, stopDesk, openWindow, loginWindow, element, clickOn, moveTo, typeAccount, typePassword, signIn, panelState,
  answerNotice,
} = require('./panel_app');

const CAROL = { account: 'carol@cirrola.example', password: 'carol-pass-7', uin: '5000000003', nick: '卡罗' };

let xvfb;
let svc;
before(async () => {
  ({ xvfb, svc } = await startDesk({
    screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [CAROL],
  }));
  assert.ok(xvfb.wm, 'a window manager runs');
});
after(() => stopDesk({ xvfb, svc }));

test('the wrong-password notice answers Enter and Esc; the password typed after it reaches the secure edit', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  const x = xdotool(xvfb.env);
  const notice = async (what) => {
    const dialog = await hook.waitFor((ws) => ws.find((w) => w.name === 'MessageWnd' && w.visible),
                                      { what, timeoutMs: 15000 });
    assert.ok(findIn(dialog, 'WndTips').text.includes('帐号或密码错误'), what);
    // On the screen, with the keyboard.
    await waitUntil(async () => (await hook.screenshotDrawn('MessageWnd')).width > 1, `${what} drawn`);
    await new Promise((r) => setTimeout(r, 300));
  };
  const closed = (what) => hook.waitFor((ws) => !ws.some((w) => w.name === 'MessageWnd' && w.visible) &&
                                          findIn(loginWindow(ws), 'AccountLoginBtn').shown,
                                        { what, timeoutMs: 15000 });
  // Without a click: the keys go to the password edit, which had the focus.
  const typeIntoPassword = async (what) => {
    const had = (await panelState(client)).passwordLength;
    await new Promise((r) => setTimeout(r, 300));
    await x.type('abc');
    await waitUntil(async () => (await panelState(client)).passwordLength !== had, what, 10000);
  };
  await signIn(xvfb, hook, CAROL.account, 'not-the-password', client);
  // Closed by a click on its OK button.
  await notice('the first notice');
  await answerNotice(xvfb, hook, { what: 'wrong password' });
  await closed('the notice closed by its button');
  await typeIntoPassword('the password typed after the notice');
  // Enter in the password edit signs in again (wrong); Enter is the notice's OK.
  await x.key('Return');
  await notice('the second notice');
  await x.key('Return');
  await closed('the notice closed by Enter');
  await typeIntoPassword('the password typed after Enter');
  // Esc is its close button.
  await x.key('Return');
  await notice('the third notice');
  await x.key('Escape');
  await closed('the notice closed by Esc');
  await client.login.exit();
  await client.exited;
});

test('the busy login cancels from the top, the middle and the bottom of its button', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '60000' } });
  await typeAccount(xvfb, hook, CAROL.account);
  for (const [where, dy] of [['top', (h) => -(h >> 1) + 1], ['middle', () => 0], ['bottom', (h) => (h >> 1) - 2]]) {
    if ((await panelState(client)).passwordLength < CAROL.password.length)
      await typePassword(xvfb, hook, CAROL.password, client);
    await svc.client.post('/test/fail', { kind: 'timeout' });
    await clickOn(xvfb, hook, 'AccountLoginBtn');
    await hook.waitFor((ws) => findIn(loginWindow(ws), 'LoginLoadingBtn').shown, { what: `busy (${where})` });
    const { element: btn, window: w } = await element(hook, 'LoginLoadingBtn');
    const c = screenCentre(w, btn);
    const y = c.y + dy(btn.rect[3] - btn.rect[1]);
    // Away, then back onto the button at that height: the cancel button.
    await moveTo(xvfb, c.x, c.y + 150);
    await new Promise((r) => setTimeout(r, 300));
    await moveTo(xvfb, c.x, y);
    await hook.waitFor((ws) => findIn(loginWindow(ws), 'CancelAccountLoginBtn').shown,
                       { what: `the cancel button under the pointer (${where})` });
    await xdotool(xvfb.env).run('click', '1');
    await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountLoginBtn').shown,
                       { what: `cancelled from the ${where}` });
    await moveTo(xvfb, c.x, c.y + 150);
  }
  assert.deepStrictEqual(client.notifications.map((n) => n.name), []);
  await client.login.exit();
  await client.exited;
});
