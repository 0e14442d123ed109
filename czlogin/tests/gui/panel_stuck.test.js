'use strict';
// The account form after a login that ended, under Xvfb with real input:
// after each failure's notice the form is idle again and takes a new
// attempt; a remembered password the service refuses is forgotten, said so,
// and the typed password signs in; an automatic login the service never
// answers leaves the login window after its warning; a failed automatic
// login is the start's only one; the window the client shows again after a
// sign-in comes back idle.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { findIn, near, waitUntil, recordingBrowser } = require('../../../testing/gui');
const { screenshotDrawn } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, startPanel, openWindow, loginWindow, waitShown, clickOn, moveTo, typePassword,
  panelState, signIn, answerNotice, assertPasswordNotWritten, signInRemembered, signInRememberedThenLogOut,
} = require('./panel_app');

const ALICE = { account: 'alice@cirrola.example', password: 'alice pass 1', uin: '5000000001' };
const BLUE = [0x2f, 0x7c, 0xf6];
const INPUTS = ['AccountEdit', 'AutoLoginCbx', 'ProxySettingBtn', 'QCodeLogin', 'TalkologinBtn', 'ProcotolCbx'];

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [ALICE],
})));
after(() => stopDesk({ xvfb, svc }));

let commandId = 0;
async function command(client, request) {
  const id = `stuck-${++commandId}`;
  client.writeLine({ ...request, id });
  return client.waitForJson((j) => j.id === id, { timeoutMs: 10000 });
}

// The form idle: the login button (blue on the screen), no busy look,
// every input enabled, the password control empty.
async function assertIdle({ hook, client }, what) {
  const win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return w && w.visible && findIn(w, 'AccountLoginBtn').shown ? w : null;
  }, { what: `the idle form after ${what}`, timeoutMs: 15000 });
  assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, false, what);
  assert.strictEqual(findIn(win, 'CancelAccountLoginBtn').shown, false, what);
  for (const name of INPUTS) assert.strictEqual(findIn(win, name).enabled, true, `${what}: ${name} enabled`);
  assert.strictEqual((await panelState(client)).busy, false, what);
  // The pointer off the button (no hover look), which shows its blue.
  await moveTo(xvfb, 5, 5);
  const [l, t, , b] = findIn(win, 'AccountLoginBtn').rect;
  await waitUntil(async () => near((await screenshotDrawn(hook, WINDOW)).pixel(l + 5, Math.floor((t + b) / 2)), BLUE, 12),
                  `${what}: the blue login button`);
  return win;
}

// Signs ALICE in with real input on the window w ({ client, hook, home }):
// the client gets her account and ends the program; nothing the program
// wrote holds the password.
async function signInAndEnd(w) {
  await signIn(xvfb, w.hook, ALICE.account, ALICE.password, w.client);
  const ok = await w.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, ALICE.uin);
  await w.client.login.exit();
  await w.client.exited;
  assertPasswordNotWritten(w.home, [w.client], ALICE.password);
}

test('after each failure\'s notice the form is idle and takes a new attempt', async (t) => {
  const w = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '5000' } });
  // No wrong password first: each case is the first failure of its kind.
  const cases = [
    {
      what: 'a restricted account', text: '帐号被限制，请解除限制后登陆', answer: 'CancelBtn',
      setUp: () => svc.client.post('/test/accounts/update', { account: ALICE.account, locked: 51 }),
      undo: () => svc.client.post('/test/accounts/update', { account: ALICE.account, locked: false }),
    },
    {
      what: 'a failure text', text: '请在手机上完成安全验证',
      setUp: () => svc.client.post('/test/accounts/update', { account: ALICE.account, verify: '请在手机上完成安全验证' }),
      undo: () => svc.client.post('/test/accounts/update', { account: ALICE.account, verify: false }),
    },
    { what: 'a missing account', account: 'nobody@cirrola.example', text: '帐号不存在' },
    {
      what: 'a time-out', text: '登录超时，请检查网络后重试',
      setUp: () => svc.client.post('/test/config', { authTimeout: 0 }),
      undo: () => svc.client.post('/test/config', { authTimeout: 60 }),
    },
    {
      what: 'a failure of the service', text: '登录失败，请稍后重试（错误码：7）',
      setUp: () => svc.client.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/finish' }),
    },
  ];
  for (const k of cases) {
    if (k.setUp) await k.setUp();
    await signIn(xvfb, w.hook, k.account || ALICE.account, ALICE.password, w.client);
    assert.strictEqual(await answerNotice(xvfb, w.hook, { answer: k.answer, what: k.what }), k.text, k.what);
    if (k.undo) await k.undo();
    await assertIdle(w, k.what);
    assert.deepStrictEqual(w.client.notifications.map((n) => n.name), [], `${k.what}: nothing reached the client`);
  }
  // The next attempt signs in; nothing the failures wrote (notices, log
  // lines) holds the password.
  await signInAndEnd(w);
});

test('a remembered password the service refuses is forgotten; the typed one signs in', async (t) => {
  // Signed in with automatic login, then logged out by the client: the
  // service no longer takes the remembered credential.
  const first = await signInRememberedThenLogOut(t, { xvfb, svc }, ALICE);

  const app = await openWindow(t, { xvfb, svc, home: first.home });
  const { client, hook, win } = app;
  assert.strictEqual(findIn(win, 'AccountEdit').text, ALICE.account);
  assert.strictEqual(findIn(win, 'AutoLoginCbx').checked, true);
  assert.strictEqual((await panelState(client)).passwordLength, 10, 'the remembered password\'s placeholders');
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  const notice = await answerNotice(xvfb, hook, { what: 'the refused credential' });
  assert.strictEqual(notice, '登录已失效，请重新登录');
  const idle = await assertIdle(app, 'the refused credential');
  assert.strictEqual(findIn(idle, 'AutoLoginCbx').checked, false, 'automatic login unticked');
  assert.strictEqual((await panelState(client)).passwordLength, 0, 'the placeholders gone');
  const state = await command(client, { op: 'state' });
  assert.deepStrictEqual(state.saved.map((a) => [a.account, a.savedPwd, a.autoLogin]), [[ALICE.account, 0, 0]]);
  // The typed password signs in.
  await typePassword(xvfb, hook, ALICE.password, client);
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, ALICE.uin);
  await client.login.exit();
  await client.exited;
  assertPasswordNotWritten(first.home, [first.client, client], ALICE.password);
});

test('an automatic login the service never answers: after its warning the login window, which signs in', async (t) => {
  // Signed in with automatic login, ended by exit: the next start signs in
  // with the remembered credential unasked, with no login window.
  const first = await signInRemembered(t, { xvfb, svc }, ALICE);
  const cases = [{ what: 'the start-up request', args: [] }, { what: '"switch" and the start-up request', args: ['switch'] }];
  for (const { what, args } of cases) {
    await svc.client.post('/test/fail', { kind: 'timeout', path: '/sso/v1/auth/' });
    const app = await startPanel({ xvfb, home: first.home, svc, args, env: { PASSGATE_TIMEOUT_MS: '3000' } });
    t.after(() => app.stop());
    assert.strictEqual(await app.client.login.startUp(), 0, what);
    assert.strictEqual(await answerNotice(xvfb, app.hook, { what: `${what}: the time-out` }), '登陆超时', what);
    // The client waits for a sign-in: the user gets the form to give one.
    const win = await waitShown(app.hook, `${what}: the login window after the warning`);
    assert.strictEqual(findIn(win, 'AccountEdit').text, ALICE.account, what);
    await assertIdle(app, what);
    assert.deepStrictEqual(app.client.notifications.map((n) => n.name), [], `${what}: nothing reached the client yet`);
    // 登录 with the remembered credential signs in.
    await clickOn(xvfb, app.hook, 'AccountLoginBtn');
    const ok = await app.client.waitFor('loginSuccess', { timeoutMs: 20000 });
    assert.strictEqual(ok.body.uin, ALICE.uin, what);
    await app.client.login.exit();
    assert.deepStrictEqual(await app.client.exited, { code: 0, signal: null }, what);
  }
  assertPasswordNotWritten(first.home, [first.client], ALICE.password);
});

test('a failed automatic login is the start\'s only one: the start-up request after its notice starts none', async (t) => {
  const first = await signInRemembered(t, { xvfb, svc }, ALICE);
  await svc.client.post('/test/accounts/update', { account: ALICE.account, locked: 51 });
  t.after(() => svc.client.post('/test/accounts/update', { account: ALICE.account, locked: false }));
  const browser = recordingBrowser(path.join(first.home.root, 'browser'));
  const app = await startPanel({ xvfb, home: first.home, svc, args: ['switch'], env: browser.env });
  t.after(() => app.stop());
  // "switch" signs in unasked; the restricted account's notice is answered
  // with 解除限制 before the client's start-up request comes.
  assert.strictEqual(await answerNotice(xvfb, app.hook, { what: 'the restricted account' }), '帐号被限制，请解除限制后登陆');
  await waitUntil(async () => browser.opened().length === 1, 'the unlock page');
  await waitShown(app.hook, 'the login window after the notice');
  assert.strictEqual(await app.client.login.startUp(), 0);
  // No second automatic login: no second notice over the window the user
  // is on (watched 5 s), which stays idle.
  const until = Date.now() + 5000;
  while (Date.now() < until) {
    assert.ok(!(await app.hook.tree()).some((w) => w.name === 'MessageWnd' && w.visible), 'a second notice');
    await new Promise((r) => setTimeout(r, 100));
  }
  await assertIdle(app, 'the start-up request');
  assert.strictEqual(browser.opened().length, 1);
  assert.deepStrictEqual(app.client.notifications.map((n) => n.name), []);
  await app.client.login.exit();
  assert.deepStrictEqual(await app.client.exited, { code: 0, signal: null });
});

test('shown again by the client after a sign-in, the window is idle and signs in again', async (t) => {
  const w = await openWindow(t, { xvfb, svc });
  await signIn(xvfb, w.hook, ALICE.account, ALICE.password, w.client);
  await w.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  await w.hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  assert.strictEqual(await w.client.login.showLoginView(), 0);
  await waitShown(w.hook, 'the window again');
  await assertIdle(w, 'the window shown again');
  assert.strictEqual((await panelState(w.client)).passwordLength, 0, 'no dots of the last password');
  await signInAndEnd(w);
});
