'use strict';
// Refusals of the sign-on service after an account was signed in and the
// client asked for the login window again, in the same run of the program,
// with real input: each refusal gives one notice, whose text is what the
// service answered, and nothing after it (a type remembered for one login
// is no notice of the next). A fresh program gives one as well.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, xdotool } = require('../../../testing/gui');
const {
  startDesk, stopDesk, openWindow, waitShown, loginWindow, signIn, clickOn, typeAccount, typePassword, answerNotice,
} = require('./panel_app');

const BOB = { account: 'bob@cirrola.example', password: 'bob-pass-1', uin: '5000000002', nick: '鲍勃' };
const SERVICE_FAILED = '登录失败，请稍后重试（错误码：7）';
const NO_ACCOUNT = '帐号不存在';
// How long after an answered notice no other may come up.
const QUIET_MS = 2500;

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [BOB],
})));
after(() => stopDesk({ xvfb, svc }));

// Fails when a notice comes up within ms (the dump looked at every 100 ms
// or so), naming its text.
async function noNoticeFor(hook, ms, what) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const notice = (await hook.tree()).find((w) => w.name === 'MessageWnd' && w.visible);
    if (notice) assert.fail(`a further notice after ${what}: ${findIn(notice, 'WndTips').text}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The login, refused: its one notice answered with a real click, then no
// other; the login window back with the form idle, where typing goes on.
async function refusedOnce(app, { text, what }) {
  const { hook } = app;
  assert.strictEqual(await answerNotice(xvfb, hook, { what }), text);
  await noNoticeFor(hook, QUIET_MS, what);
  const win = loginWindow(await hook.tree());
  assert.ok(win.visible, `the login window after ${what}`);
  assert.strictEqual(findIn(win, 'AccountLoginBtn').shown, true, `the login button back after ${what}`);
}

test('signed in, the window asked for again: a failing service gives one notice, an unknown account its own only',
  async (t) => {
    const app = await openWindow(t, { xvfb, svc });
    const { client, hook } = app;
    await signIn(xvfb, hook, BOB.account, BOB.password, client);
    await client.waitFor('loginSuccess', { timeoutMs: 20000 });
    await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go after the sign-in' });
    assert.strictEqual(await client.login.showLoginView(), 0);
    await waitShown(hook, 'the login window asked for again');

    // A 500 of the service on the sign-in path.
    await svc.client.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/' });
    await typePassword(xvfb, hook, BOB.password, client);
    await clickOn(xvfb, hook, 'AccountLoginBtn');
    await refusedOnce(app, { text: SERVICE_FAILED, what: 'the service failure' });
    assert.deepStrictEqual(await svc.client.get('/test/failures'), [], 'the failure switch was used');

    // Then an account the service does not know.
    await typeAccount(xvfb, hook, 'nobody@cirrola.example');
    await typePassword(xvfb, hook, 'whatever-1', client);
    await xdotool(xvfb.env).key('Return');
    await refusedOnce(app, { text: NO_ACCOUNT, what: 'the unknown account' });

    // And the service failing once more: its own notice, once.
    await svc.client.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/' });
    await typeAccount(xvfb, hook, BOB.account);
    await typePassword(xvfb, hook, BOB.password, client);
    await clickOn(xvfb, hook, 'AccountLoginBtn');
    await refusedOnce(app, { text: SERVICE_FAILED, what: 'the second service failure' });
    assert.deepStrictEqual(client.notifications.map((n) => n.name), ['loginSuccess']);
  });

test('a fresh program: a failing service gives one notice', async (t) => {
  const app = await openWindow(t, { xvfb, svc });
  await svc.client.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/' });
  await signIn(xvfb, app.hook, BOB.account, BOB.password, app.client);
  await refusedOnce(app, { text: SERVICE_FAILED, what: 'the service failure' });
  assert.deepStrictEqual(app.client.notifications.map((n) => n.name), []);
});
