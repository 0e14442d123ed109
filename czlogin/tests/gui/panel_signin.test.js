'use strict';
// Signing in through the login window under Xvfb with real input: the
// desktop-client stand-in starts the program, the user types an account and
// a password into the secure control (or picks a saved account), presses
// the login button, and the client receives the login result; the window
// goes away. The checks of the form (empty account, empty password), the
// busy state with its cancel button, and every error of the service shown
// with its text, the inputs back, nothing sent to the client.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, near, screenCentre, xdotool } = require('../../../testing/gui');
const { screenshotDrawn, textsInMemory, passwordLoginResult } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, signIn, loginWindow, element, clickOn, moveTo, typeAccount, typePassword,
  assertPasswordNotWritten,
} = require('./panel_app');

// Above 2^53: neither 32 bits nor a double holds it.
const ALICE = {
  account: 'alice@cirrola.example', password: 'correct horse battery', uin: '9007199254740993', nick: '爱丽丝',
};
const BOB = { account: 'bob@cirrola.example', password: 'bob-pass-1', uin: '5000000002', nick: '鲍勃' };
const BLUE = [0x2f, 0x7c, 0xf6];

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [ALICE, BOB],
})));
after(() => stopDesk({ xvfb, svc }));

async function ticketOf(uin) {
  const all = (await svc.client.get('/test/tickets')).filter((t) => t.uin === uin);
  return all[all.length - 1];
}

async function windowTree(hook) {
  return loginWindow(await hook.tree());
}

test('typed account and password: the client gets the login result and the window goes', async (t) => {
  const { client, hook, win, home } = await openWindow(t, { xvfb, svc });
  // No account signed in elsewhere: the account tab with the link row
  // without fast login.
  assert.strictEqual(findIn(win, 'AccountLoginFrame').shown, true);
  assert.strictEqual(findIn(win, 'noFastButtonFrame').shown, true);
  assert.strictEqual(findIn(win, 'fastButtonFrame').shown, false);
  assert.strictEqual(findIn(win, 'subTitle').text, 'Mimo/Talko 帐号登录');

  // The checks of the form: nothing is sent without an account or a password.
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  await hook.waitFor((ws) => ws.find((w) => w.name !== WINDOW && w.visible && JSON.stringify(w).includes('帐号输入为空')),
                     { what: 'the empty-account tip' })
    .catch((e) => { throw new Error(`${e.message}; the program's last lines:\n${home.log().split('\n').slice(-30).join('\n')}`); });
  await typeAccount(xvfb, hook, '   ');
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  await hook.waitFor((ws) => ws.find((w) => w.visible && JSON.stringify(w).includes('帐号输入为空')),
                     { what: 'the tip for spaces only' });
  await typeAccount(xvfb, hook, ALICE.account);
  // Typing closed the tip.
  await hook.waitFor((ws) => !ws.some((w) => w.visible && JSON.stringify(w).includes('帐号输入为空')), { what: 'the tip to close' });
  // Enter in the account box acts as the login button.
  await xdotool(xvfb.env).key('Return');
  await hook.waitFor((ws) => ws.find((w) => w.visible && JSON.stringify(w).includes('密码为空')), { what: 'the empty-password tip' });
  assert.deepStrictEqual((await svc.client.get('/test/requests')).filter((r) => r.path.includes('/auth/')), []);

  // The real sign-in (automatic login left unticked: the account is kept
  // without its password).
  await typePassword(xvfb, hook, ALICE.password, client);
  // Typed, not yet sent: nothing the program wrote holds it.
  assertPasswordNotWritten(home, [client], ALICE.password);
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  const ticket = await ticketOf(ALICE.uin);
  assert.deepStrictEqual(ok.body, passwordLoginResult(ALICE.uin, ticket));
  // The window is hidden once the client has its result.
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  assert.deepStrictEqual(client.notifications.map((n) => n.name), ['loginSuccess']);
  // The typed password went with its digest: the program's memory no
  // longer holds it.
  assert.deepStrictEqual(textsInMemory(client.child.pid, { password: ALICE.password }), []);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
  // Signed in and ended: nor does anything it wrote (the log, the account
  // store, the settings).
  assert.ok(assertPasswordNotWritten(home, [client], ALICE.password) >= 3, 'the log and the stores were searched');

  // The next start lists the account; the user picks it from the list,
  // types the password and signs in.
  const again = await openWindow(t, { xvfb, svc, home });
  const box = findIn(again.win, 'AccountEdit');
  assert.deepStrictEqual(box.items, [ALICE.account]);
  assert.strictEqual(findIn(again.win, 'AutoLoginCbx').checked, false);
  await typeAccount(xvfb, again.hook, 'someone else');
  await again.hook.select('AccountEdit', 0);
  await again.hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').text === ALICE.account, { what: 'the pick' });
  await typePassword(xvfb, again.hook, ALICE.password, again.client);
  await clickOn(xvfb, again.hook, 'AccountLoginBtn');
  const ok2 = await again.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok2.body.uin, ALICE.uin);
  await again.client.login.exit();
  assert.deepStrictEqual(await again.client.exited, { code: 0, signal: null });

  // A third start: the delete mark of the account's row in the list
  // forgets it; the box then offers no list, and the next start lists
  // nothing.
  for (const round of ['delete', 'check']) {
    const app3 = await openWindow(t, { xvfb, svc, home });
    const box3 = findIn(app3.win, 'AccountEdit');
    if (round === 'check') {
      assert.deepStrictEqual(box3.items, []);
    } else {
      assert.deepStrictEqual(box3.items, [ALICE.account]);
      const { window: w3 } = await element(app3.hook, 'AccountEdit');
      const [, top, right, bottom] = box3.rect;
      const [ox, oy] = w3.origin;
      await xdotool(xvfb.env).run('mousemove', String(ox + right - 10), String(oy + Math.floor((top + bottom) / 2)),
                                  'click', '1');
      await app3.hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').dropped, { what: 'the list' });
      await xdotool(xvfb.env).run('mousemove', String(ox + right - 10), String(oy + bottom + 13), 'click', '1');
      const after = await app3.hook.waitFor((ws) => {
        const b = findIn(loginWindow(ws), 'AccountEdit');
        return b.items.length === 0 ? b : null;
      }, { what: 'the account forgotten' });
      assert.strictEqual(after.dropped, false);
    }
    await app3.client.login.exit();
    await app3.client.exited;
  }
});

test('the busy state: loading under the pointer at first, cancel once the pointer came back', async (t) => {
  // The service never answers: the login stays in flight.
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '20000' } });
  await typeAccount(xvfb, hook, BOB.account);
  await typePassword(xvfb, hook, BOB.password, client);
  await svc.client.post('/test/fail', { kind: 'timeout' });
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  let win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'LoginLoadingBtn').shown ? w : null;
  }, { what: 'the busy look' });
  assert.strictEqual(findIn(win, 'AccountLoginBtn').shown, false);
  assert.strictEqual(findIn(win, 'CancelAccountLoginBtn').shown, false);
  for (const name of ['ProxySettingBtn', 'AccountEdit', 'AutoLoginCbx', 'ProcotolCbx', 'QCodeLogin', 'TalkologinBtn'])
    assert.strictEqual(findIn(win, name).enabled, false, `${name} disabled`);
  // The pointer stays on the button: still loading (a double click cannot
  // cancel).
  await new Promise((r) => setTimeout(r, 600));
  win = await windowTree(hook);
  assert.strictEqual(findIn(win, 'CancelAccountLoginBtn').shown, false);
  // Out and back in: the cancel button.
  const { element: btn, window: w } = await element(hook, 'LoginLoadingBtn');
  const c = screenCentre(w, btn);
  await moveTo(xvfb, c.x, c.y + 120);
  await new Promise((r) => setTimeout(r, 500));
  win = await windowTree(hook);
  assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, true);
  await moveTo(xvfb, c.x, c.y);
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'CancelAccountLoginBtn').shown, { what: 'the cancel button' });
  await clickOn(xvfb, hook, 'CancelAccountLoginBtn');
  win = await hook.waitFor((ws) => {
    const x = loginWindow(ws);
    return findIn(x, 'AccountLoginBtn').shown ? x : null;
  }, { what: 'the idle look' });
  assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, false);
  assert.strictEqual(findIn(win, 'AccountEdit').enabled, true);
  assert.strictEqual(findIn(win, 'ProxySettingBtn').enabled, true);
  await new Promise((r) => setTimeout(r, 500));
  assert.deepStrictEqual(client.notifications.map((n) => n.name), []);
  await client.login.exit();
  await client.exited;
});

// Each error of the service through the window: the notice with its text,
// then the window back with its inputs enabled; nothing reaches the client.
test('errors of the service are shown with their texts; the inputs come back; nothing is sent', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '3000' } });

  const cases = [
    { what: 'wrong password', password: 'not-the-password', contains: '帐号或密码错误', ok: '确定' },
    {
      what: 'locked', setUp: { locked: 51 }, undo: { locked: false },
      text: '帐号被限制，请解除限制后登陆', ok: '解除限制', answer: 'CancelBtn',
    },
    {
      what: 'verification needed', setUp: { verify: '请在手机上完成安全验证' }, undo: { verify: false },
      text: '请在手机上完成安全验证', ok: '确定',
    },
    { what: 'no network', fail: { kind: 'network', count: 2 }, text: '登陆遇到错误', ok: '确认' },
  ];
  for (const k of cases) {
    if (k.setUp) await svc.client.post('/test/accounts/update', { account: BOB.account, ...k.setUp });
    if (k.fail) await svc.client.post('/test/fail', k.fail);
    await signIn(xvfb, hook, BOB.account, k.password || BOB.password, client);
    const dialog = await hook.waitFor((ws) => ws.find((w) => w.name === 'MessageWnd' && w.visible),
                                      { what: `the notice of ${k.what}`, timeoutMs: 15000 });
    const tips = findIn(dialog, 'WndTips').text;
    if (k.text) assert.strictEqual(tips, k.text, k.what);
    if (k.contains) assert.ok(tips.includes(k.contains), `${k.what}: ${tips}`);
    assert.strictEqual(findIn(dialog, 'OKBtn').text, k.ok, k.what);
    await clickOn(xvfb, hook, k.answer || 'OKBtn', { window: 'MessageWnd' });
    const win = await hook.waitFor((ws) => {
      const w = loginWindow(ws);
      return !ws.some((x) => x.name === 'MessageWnd' && x.visible) && w.visible && findIn(w, 'AccountLoginBtn').shown
        ? w : null;
    }, { what: `the login window back after ${k.what}`, timeoutMs: 15000 });
    for (const name of ['AccountEdit', 'AutoLoginCbx', 'ProxySettingBtn', 'QCodeLogin', 'ProcotolCbx'])
      assert.strictEqual(findIn(win, name).enabled, true, `${k.what}: ${name} enabled`);
    assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, false, k.what);
    if (k.undo) await svc.client.post('/test/accounts/update', { account: BOB.account, ...k.undo });
    assert.deepStrictEqual(client.notifications.map((n) => n.name), [], `${k.what}: nothing reached the client`);
  }
  // Afterwards the right password still signs in, with Enter in the
  // password field.
  await typeAccount(xvfb, hook, BOB.account);
  await typePassword(xvfb, hook, BOB.password, client);
  await xdotool(xvfb.env).key('Return');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, BOB.uin);
  await client.login.exit();
  await client.exited;
});

test('a login that cannot be sent ends the busy state with a tip', async (t) => {
  // No sign-on service configured: the control cannot be set up.
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_SERVICE_URL: '' } });
  await signIn(xvfb, hook, BOB.account, BOB.password, client);
  await hook.waitFor((ws) => ws.find((w) => w.visible && JSON.stringify(w).includes('登录请求未能发出，请稍后重试')),
                     { what: 'the not-sent tip' });
  const win = await windowTree(hook);
  assert.strictEqual(findIn(win, 'AccountLoginBtn').shown, true);
  assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, false);
  assert.strictEqual(findIn(win, 'AccountEdit').enabled, true);
  // The screen shows the login button in its blue again (the pointer off
  // it: no hover look).
  await moveTo(xvfb, 5, 5);
  await new Promise((r) => setTimeout(r, 200));
  const shot = await screenshotDrawn(hook, WINDOW);
  const [l, t0, , b] = findIn(win, 'AccountLoginBtn').rect;
  assert.ok(near(shot.pixel(l + 5, Math.floor((t0 + b) / 2)), BLUE, 12));
  assert.deepStrictEqual(client.notifications.map((n) => n.name), []);
  await client.login.exit();
  await client.exited;
});
