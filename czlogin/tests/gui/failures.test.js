'use strict';
// Every kind of failure the sign-on service can answer, as the user sees it:
// the notify view with its text (tree dump and screenshot), and after it the
// login view again; nothing reaches the client.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, near } = require('../../../testing/gui');
const { passwordDigest } = require('../../../testing/sso_service/client');
const { makeHome, startLogin, screenshotDrawn } = require('./login_app');
const { startDesk, stopDesk } = require('./panel_app');

const BOB = { account: 'bob@cirrola.example', password: 'bob-pass-1', uin: '5000000002' };
const WARN = [0xf5, 0xa6, 0x23];
const BLUE = [0x2f, 0x7c, 0xf6];

let xvfb;
let svc;
let home;
let app;
let commandId = 0;

before(async () => {
  ({ xvfb, svc } = await startDesk({ config: { iterations: 1000 }, accounts: [BOB] }));
  home = makeHome();
  // A short request time-out for the case of a service that never answers.
  app = await startLogin({
    xvfb, home,
    env: { PASSGATE_SERVICE_URL: svc.url, CZLOGIN_TEST_COMMANDS: '1', PASSGATE_TIMEOUT_MS: '2000' },
  });
  await app.client.login.startUp();
  await app.hook.waitFor((ws) => ws.find((w) => w.name === 'Cirrola_login' && w.visible), { what: 'the login window' });
});

after(async () => {
  if (app) await app.stop();
  await stopDesk({ xvfb, svc });
  if (home) home.remove();
});

async function login(account, password) {
  const id = ++commandId;
  app.client.writeLine({ op: 'passwordLogin', id, account, digest: passwordDigest(password).toString('hex') });
  const answer = await app.client.waitForJson((j) => j.id === id);
  assert.strictEqual(answer.result, 0);
}

// Waits for the notice, checks what it shows, answers it with button, and
// waits until the login view is back.
async function expectNotice({ text, contains, ok, cancel, answer = 'OKBtn' }) {
  const dialog = await app.hook.waitFor((ws) => ws.find((w) => w.name === 'MessageWnd' && w.visible), {
    what: 'the notice', timeoutMs: 15000,
  });
  const tips = findIn(dialog, 'WndTips').text;
  if (text !== undefined) assert.strictEqual(tips, text);
  if (contains !== undefined) assert.ok(tips.includes(contains), tips);
  assert.strictEqual(findIn(dialog, 'OKBtn').text, ok);
  const cancelBtn = findIn(dialog, 'CancelBtn');
  if (cancel === undefined) assert.strictEqual(cancelBtn.shown, false);
  else assert.strictEqual(cancelBtn.text, cancel);
  assert.strictEqual(dialog.modal, true);
  // The screen shows the warning icon and the blue OK button.
  const shot = await screenshotDrawn(app.hook, 'MessageWnd');
  const [il, it, , ib] = findIn(dialog, 'TipcIcon').rect;
  const iconPixel = shot.pixel(il + 5, Math.floor((it + ib) / 2));
  assert.ok(near(iconPixel, WARN, 16), `icon ${iconPixel}`);
  const [bl, bt, , bb] = findIn(dialog, 'OKBtn').rect;
  assert.ok(near(shot.pixel(bl + 4, Math.floor((bt + bb) / 2)), BLUE, 16));
  await app.hook.click(answer, 'MessageWnd');
  await app.hook.waitFor((ws) => !ws.some((w) => w.name === 'MessageWnd' && w.visible) &&
      ws.find((w) => w.name === 'Cirrola_login' && w.visible), { what: 'the login view back', timeoutMs: 15000 });
}

test('a wrong password: the service\'s text, then the login view', async () => {
  await login(BOB.account, 'not-the-password');
  await expectNotice({ contains: '帐号或密码错误', ok: '确定' });
});

test('a restricted account: the unlock offer, declined', async () => {
  await svc.client.post('/test/accounts/update', { account: BOB.account, locked: 51 });
  await login(BOB.account, BOB.password);
  await expectNotice({ text: '帐号被限制，请解除限制后登陆', ok: '解除限制', cancel: '取消', answer: 'CancelBtn' });
  await svc.client.post('/test/accounts/update', { account: BOB.account, locked: false });
});

test('verification needed: the service\'s reason', async () => {
  await svc.client.post('/test/accounts/update', { account: BOB.account, verify: '请在手机上完成安全验证' });
  await login(BOB.account, BOB.password);
  await expectNotice({ text: '请在手机上完成安全验证', ok: '确定' });
  await svc.client.post('/test/accounts/update', { account: BOB.account, verify: false });
});

test('no such account', async () => {
  await login('nobody@cirrola.example', 'whatever');
  await expectNotice({ text: '帐号不存在', ok: '确定' });
});

test('the service fails: the text with the error number', async () => {
  await svc.client.post('/test/fail', { kind: 'service_error' });
  await login(BOB.account, BOB.password);
  await expectNotice({ text: '登录失败，请稍后重试（错误码：7）', ok: '确定' });
});

test('the attempt runs out of time at the service', async () => {
  await svc.client.post('/test/config', { authTimeout: 0 });
  await login(BOB.account, BOB.password);
  await expectNotice({ text: '登录超时，请检查网络后重试', ok: '确认' });
  await svc.client.post('/test/config', { authTimeout: 60 });
});

test('the connection drops: a warning over the login view', async () => {
  // Two drops: a request on a kept-alive connection that died is sent once
  // more on a new one, as HTTP clients do.
  await svc.client.post('/test/fail', { kind: 'network', count: 2 });
  await login(BOB.account, BOB.password);
  await expectNotice({ text: '登陆遇到错误', ok: '确认' });
});

test('the service never answers: a warning after the time-out', async () => {
  await svc.client.post('/test/fail', { kind: 'timeout' });
  await login(BOB.account, BOB.password);
  await expectNotice({ text: '登陆超时', ok: '确认' });
});

test('after all of them a good login still works, and nothing else reached the client', async () => {
  assert.deepStrictEqual(app.client.notifications.map((n) => n.name), []);
  await login(BOB.account, BOB.password);
  const ok = await app.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, BOB.uin);
  await app.client.login.exit();
  assert.deepStrictEqual(await app.client.exited, { code: 0, signal: null });
});
