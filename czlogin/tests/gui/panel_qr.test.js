'use strict';
// The messenger QR login through the login window under Xvfb, with the
// loopback sign-on service playing the phone: the code shown, scanned (the
// mark and its text), backed out, confirmed (the client gets the login
// result, the window goes); an expired and a refused code shown with their
// texts and renewed; a code without a time-out not renewed in a tight loop;
// a code confirmed while a password login fails signs in once, and the
// window stays away until the client asks for it; the notice of a failed QR
// login stays above the window the client shows meanwhile.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, near, waitUntil } = require('../../../testing/gui');
const { screenshotDrawn } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, loginWindow, clickOn, toTab, inkPixels, signIn, answerNotice,
} = require('./panel_app');

const MALLORY = { account: 'mallory', password: 'pw-m', uin: '5000000777', nick: '马洛' };
const SCAN = '请使用 Mimo 手机版扫描二维码登录';
const SCANNED = '扫描成功，请在手机上确认登录';
const EXPIRED = '二维码已失效，正在刷新';
const REFUSED = '你已在手机上取消登录，请重新扫码';
const GREEN = [0x2e, 0xc2, 0x6a];

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [MALLORY],
})));
after(() => stopDesk({ xvfb, svc }));

function phone(step, body = {}) {
  return svc.client.post(`/test/qr/${step}`, body);
}

// After a sign-in: no login window over the signed-in client (watched for ms)
// and one login result; the client's showLoginView then brings the window
// back, idle.
async function awayUntilAsked(hook, client, ms, what = '') {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    assert.ok(!loginWindow(await hook.tree()).visible, `${what}the login window over the signed-in client`);
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepStrictEqual(client.notifications.map((n) => n.name), ['loginSuccess']);
  assert.strictEqual(await client.login.showLoginView(), 0);
  const win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return w.visible && findIn(w, 'AccountLoginBtn').shown ? w : null;
  }, { what: `${what}the idle window`, timeoutMs: 15000 });
  assert.strictEqual(findIn(win, 'LoginLoadingBtn').shown, false);
  return win;
}

async function tasks() {
  return (await svc.client.get('/test/qr/tasks')).filter((k) => k.appName === 'riruzovizer');
}

function scanLook(ws) {
  const w = loginWindow(ws);
  return { text: findIn(w, 'IC_SCAN_TEXT').text, mark: findIn(w, 'IC_SCAN_OK').shown };
}

function openQrTab(xvfb, hook) {
  return toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame', 'the QR tab');
}

async function qrDrawn(hook, win) {
  const qr = findIn(win, 'QR_CODE');
  const area = (qr.rect[2] - qr.rect[0]) * (qr.rect[3] - qr.rect[1]);
  const deadline = Date.now() + 10000;
  for (;;) {
    const shot = await screenshotDrawn(hook, WINDOW);
    const dark = inkPixels(shot, qr.rect, 60);
    if (dark > area * 0.15 && dark < area * 0.85) return shot;
    if (Date.now() > deadline) throw new Error(`no QR code on the screen (${dark} of ${area} dark)`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('scanned, backed out, confirmed: the client gets the login of the phone\'s account', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  const win = await openQrTab(xvfb, hook);
  await qrDrawn(hook, win);
  assert.deepStrictEqual(scanLook(await hook.tree()), { text: SCAN, mark: false });
  const [task] = await tasks();
  assert.strictEqual(task.state, 'waiting');

  await phone('scan', { account: MALLORY.account });
  await hook.waitFor((ws) => scanLook(ws).mark, { what: 'the scanned mark' });
  assert.deepStrictEqual(scanLook(await hook.tree()), { text: SCANNED, mark: true });
  // The mark on the screen.
  const shot = await screenshotDrawn(hook, WINDOW);
  const mark = findIn(loginWindow(await hook.tree()), 'IC_SCAN_OK').rect;
  assert.ok(near(shot.pixel(Math.floor((mark[0] + mark[2]) / 2), Math.floor((mark[1] + mark[3]) / 2)), GREEN, 16));

  await phone('unscan');
  await hook.waitFor((ws) => !scanLook(ws).mark, { what: 'the prompt back' });
  assert.deepStrictEqual(scanLook(await hook.tree()), { text: SCAN, mark: false });
  await phone('scan', { account: MALLORY.account });
  await hook.waitFor((ws) => scanLook(ws).mark, { what: 'the second scan' });
  await phone('confirm');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, MALLORY.uin);
  assert.strictEqual(ok.body.loginType, 0);
  assert.ok(/^[0-9A-F]+$/.test(ok.body.st));
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  assert.strictEqual((await tasks()).filter((k) => k.state === 'used').length, 1);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('shown again by the client after a QR login, the QR tab has a new code that signs in', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  const win = await openQrTab(xvfb, hook);
  const shown = await qrDrawn(hook, win);
  const made = (await tasks()).length;
  await phone('scan', { account: MALLORY.account });
  await hook.waitFor((ws) => scanLook(ws).mark, { what: 'the scan' });
  await phone('confirm');
  await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });

  assert.strictEqual(await client.login.showLoginView(), 0);
  await hook.waitFor((ws) => loginWindow(ws).visible, { what: 'the window again', timeoutMs: 15000 });
  let again = loginWindow(await hook.tree());
  if (!findIn(again, 'MimoCodeLoginFrame').shown) again = await openQrTab(xvfb, hook);
  // A new code with the prompt, on the screen in place of the used one.
  await waitUntil(async () => (await tasks()).length > made, 'a new code', 15000);
  await hook.waitFor((ws) => scanLook(ws).text === SCAN && !scanLook(ws).mark, { what: 'the prompt' });
  const qr = findIn(again, 'QR_CODE').rect;
  const deadline = Date.now() + 10000;
  for (let changed = 0; ; await new Promise((r) => setTimeout(r, 100))) {
    const now = await qrDrawn(hook, loginWindow(await hook.tree()));
    changed = 0;
    for (let y = qr[1]; y < qr[3]; y++) {
      for (let x = qr[0]; x < qr[2]; x++) if (now.pixel(x, y)[0] !== shown.pixel(x, y)[0]) changed++;
    }
    if (changed > 100) break;
    assert.ok(Date.now() < deadline, 'the used code is still on the screen');
  }
  // The service takes the code shown: the phone's scan and confirmation
  // sign in again.
  await phone('scan', { account: MALLORY.account });
  await hook.waitFor((ws) => scanLook(ws).mark, { what: 'the scan of the new code' });
  await phone('confirm');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, MALLORY.uin);
  assert.strictEqual((await tasks()).filter((k) => k.state === 'used').length >= 2, true);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('a code confirmed while a password login fails: one sign-in, and no window until the client asks', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await waitUntil(async () => (await tasks()).some((k) => k.state === 'waiting'), 'a code', 15000);
  await phone('scan', { account: MALLORY.account });
  // On the account tab a wrong password: its notice comes up.
  await signIn(xvfb, hook, MALLORY.account, 'not-the-password', client);
  await hook.waitFor((ws) => ws.some((w) => w.name === 'MessageWnd' && w.visible),
                     { what: 'the wrong password\'s notice', timeoutMs: 15000 });
  // Meanwhile the phone confirms: the client is signed in.
  await phone('confirm');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, MALLORY.uin);
  await answerNotice(xvfb, hook, { what: 'the wrong password' });
  // The failed login is overtaken: no login window over the signed-in
  // client (watched 8 s), no second result.
  await awayUntilAsked(hook, client, 8000);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('the notice of a failed QR login stays above the window the client shows meanwhile, and answers', async (t) => {
  for (const request of ['startUp', 'showLoginView']) {
    const { client, hook } = await openWindow(t, { xvfb, svc });
    await openQrTab(xvfb, hook);
    await waitUntil(async () => (await tasks()).some((k) => k.state === 'waiting'), 'a code', 15000);
    await svc.client.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/finish' });
    await phone('scan', { account: MALLORY.account });
    await hook.waitFor((ws) => scanLook(ws).mark, { what: 'the scan' });
    await phone('confirm');
    // The confirmed code hides the window; the service fails the login.
    await hook.waitFor((ws) => ws.some((w) => w.name === 'MessageWnd' && w.visible),
                       { what: `${request}: the failure's notice`, timeoutMs: 15000 });
    // The client asks for the login window while the notice waits.
    assert.strictEqual(await client.login[request](), 0, request);
    await hook.waitFor((ws) => loginWindow(ws).visible, { what: `${request}: the window`, timeoutMs: 15000 });
    // The notice is on the screen above it and takes the real click.
    assert.strictEqual(await answerNotice(xvfb, hook, { what: `${request}: the failed QR login` }),
                       '登录失败，请稍后重试（错误码：7）', request);
    const win = await hook.waitFor((ws) => {
      const w = loginWindow(ws);
      return w.visible && findIn(w, 'MimoCodeLoginFrame').shown ? w : null;
    }, { what: `${request}: the QR tab again`, timeoutMs: 15000 });
    assert.ok(win, request);
    assert.deepStrictEqual(client.notifications.map((n) => n.name), [], request);
    await client.login.exit();
    assert.deepStrictEqual(await client.exited, { code: 0, signal: null }, request);
  }
});

test('an expired and a refused code say so and are renewed', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  const win = await openQrTab(xvfb, hook);
  await qrDrawn(hook, win);
  const first = (await tasks()).length;

  await phone('expire');
  await hook.waitFor((ws) => scanLook(ws).text === EXPIRED, { what: 'the expired text' });
  assert.strictEqual(scanLook(await hook.tree()).mark, false);
  // A new code comes a few seconds later, with the prompt.
  await hook.waitFor((ws) => scanLook(ws).text === SCAN, { what: 'the renewed code', timeoutMs: 15000 });
  assert.strictEqual((await tasks()).length, first + 1);
  await qrDrawn(hook, loginWindow(await hook.tree()));

  await phone('scan', { account: MALLORY.account });
  await hook.waitFor((ws) => scanLook(ws).mark, { what: 'the scan' });
  await phone('refuse');
  await hook.waitFor((ws) => scanLook(ws).text === REFUSED, { what: 'the refused text' });
  assert.strictEqual(scanLook(await hook.tree()).mark, false);
  await hook.waitFor((ws) => scanLook(ws).text === SCAN, { what: 'the code after the refusal', timeoutMs: 15000 });
  assert.strictEqual((await tasks()).length, first + 2);
  // Nothing reached the client.
  assert.deepStrictEqual(client.notifications.map((n) => n.name), []);
  assert.strictEqual(loginWindow(await hook.tree()).visible, true);
  await client.login.exit();
  await client.exited;
});

test('a code without a time-out is not renewed in a tight loop', async (t) => {
  await svc.client.post('/test/config', { qrTimeout: 0 });
  t.after(() => svc.client.post('/test/config', { qrTimeout: 120 }));
  const before = (await tasks()).length;
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await new Promise((r) => setTimeout(r, 3000));
  const made = (await tasks()).length - before;
  assert.ok(made >= 1 && made <= 2, `${made} codes in 3 s`);
  await client.login.exit();
  await client.exited;
});

test('a failed password login\'s notice answered after a QR sign-in: the window stays away until the client asks', async (t) => {
  // The password login fails with a notice of the login program's own; the
  // phone confirms while the notice waits for its answer.
  const CAROL = { account: 'carol', password: 'pw-c', uin: '5000000778' };
  await svc.client.post('/test/accounts', { account: CAROL.account, password: CAROL.password, uin: CAROL.uin });
  const cases = [
    { what: 'an unknown account', account: 'nobody', password: 'nobody-pw', text: '帐号不存在' },
    { what: 'a restricted account, declined', update: { locked: 51 }, undo: { locked: false },
      text: '帐号被限制，请解除限制后登陆', answer: 'CancelBtn' },
    { what: 'a reason of the service', update: { verify: '请在手机上完成安全验证' }, undo: { verify: false },
      text: '请在手机上完成安全验证' },
    { what: 'a failure of the service', fail: { kind: 'service_error', path: '/sso/v1/auth/finish' },
      text: '登录失败，请稍后重试（错误码：7）' },
    { what: 'an attempt out of time', config: { authTimeout: 0 }, unconfig: { authTimeout: 60 },
      text: '登录超时，请检查网络后重试' },
  ];
  for (const c of cases) {
    await t.test(c.what, async (t) => {
      const { client, hook } = await openWindow(t, { xvfb, svc });
      await waitUntil(async () => (await tasks()).some((k) => k.state === 'waiting'), 'a code', 15000);
      await phone('scan', { account: MALLORY.account });
      if (c.update) {
        await svc.client.post('/test/accounts/update', { account: CAROL.account, ...c.update });
        t.after(() => svc.client.post('/test/accounts/update', { account: CAROL.account, ...c.undo }));
      }
      if (c.config) {
        await svc.client.post('/test/config', c.config);
        t.after(() => svc.client.post('/test/config', c.unconfig));
      }
      if (c.fail) await svc.client.post('/test/fail', c.fail);
      await signIn(xvfb, hook, c.account || CAROL.account, c.password || CAROL.password, client);
      await hook.waitFor((ws) => ws.some((w) => w.name === 'MessageWnd' && w.visible),
                         { what: `${c.what}: the notice`, timeoutMs: 15000 });
      if (c.config) await svc.client.post('/test/config', c.unconfig);
      // The phone confirms under the notice: the client is signed in and the
      // window goes.
      await phone('confirm');
      const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
      assert.strictEqual(ok.body.uin, MALLORY.uin);
      await hook.waitFor((ws) => !loginWindow(ws).visible, { what: `${c.what}: the window to go` });
      // The notice left over answered with a real click: no window over the
      // signed-in client (watched 4 s), no second result.
      assert.strictEqual(await answerNotice(xvfb, hook, { answer: c.answer, what: c.what }), c.text);
      await awayUntilAsked(hook, client, 4000, `${c.what}: `);
      await client.login.exit();
      assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    });
  }
});

test('the proxy settings go with the login window a QR sign-in takes away, also when minimised with it or when the sign-in is held', async (t) => {
  const { xdotool, wmState: stateOf } = require('../../../testing/gui');
  const PROXY = 'ProxySettingWnd';
  const wmState = (win) => stateOf(xvfb.env, win.hwnd);
  const proxyShown = (ws) => ws.find((w) => w.name === PROXY && w.visible);
  // held: the sign-in the confirm starts gets no answer (the service holds
  // it until the client's 5 s time-out): the window is hidden, no sign-in
  // ends, and the proxy settings went with the window all the same.
  const cases = [
    { what: 'on the screen', minimise: false, held: false },
    { what: 'minimised by the title bar over 网络设置', minimise: true, held: false },
    { what: 'on the screen, the sign-in held', minimise: false, held: true },
    { what: 'minimised by the title bar over 网络设置, the sign-in held', minimise: true, held: true },
  ];
  for (const { what, minimise, held } of cases) {
    await t.test(what, async (t) => {
      const env = held ? { PASSGATE_TIMEOUT_MS: '5000' } : undefined;
      const { client, hook } = await openWindow(t, { xvfb, svc, env });
      await waitUntil(async () => (await tasks()).some((k) => k.state === 'waiting'), 'a code', 15000);
      await clickOn(xvfb, hook, 'ProxySettingBtn');
      const proxy = await hook.waitFor(proxyShown, { what: 'the proxy settings', timeoutMs: 15000 });
      await waitUntil(() => wmState(proxy) === 'Normal', 'the proxy settings on the screen');
      await hook.screenshotDrawn(PROXY);
      if (minimise) {
        // A second click on the button where the proxy window's title bar
        // now covers its lower part: the title bar's minimise button, and the
        // window manager minimises the login window with its dialog.
        const ws = await hook.tree();
        const w = loginWindow(ws);
        const [l, tp, r, b] = findIn(w, 'ProxySettingBtn').rect;
        const x = w.origin[0] + l + Math.floor((r - l) * 0.54);
        const y = w.origin[1] + tp + Math.floor((b - tp) * 0.7);
        await xdotool(xvfb.env).run('mousemove', String(x), String(y), 'click', '1');
        await waitUntil(() => wmState(proxy) === 'Iconic' && wmState(w) === 'Iconic', 'both windows minimised');
      }
      // The phone confirms the code: the login window goes, and its proxy
      // settings go with it (the tree and the screen agree), whether the
      // sign-in succeeds or is still held.
      if (held) await svc.client.post('/test/fail', { kind: 'timeout', path: '/sso/v1/auth/', count: 1 });
      await phone('scan', { account: MALLORY.account });
      await phone('confirm');
      if (held) {
        await waitUntil(async () => (await svc.client.get('/test/held')).length > 0, 'the sign-in held', 20000);
      } else {
        const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
        assert.strictEqual(ok.body.uin, MALLORY.uin);
      }
      await hook.waitFor((ws) => !loginWindow(ws).visible && !proxyShown(ws),
                         { what: 'the login window and its proxy settings to go', timeoutMs: 10000 });
      assert.strictEqual(wmState(proxy), null, 'the proxy settings withdrawn');
      if (held) {
        // The held sign-in runs out of time: the window comes back (through
        // the time-out's notice), without the proxy settings.
        const next = await hook.waitFor((ws) => {
          const notice = ws.find((w) => w.name === 'MessageWnd' && w.visible);
          const w = loginWindow(ws);
          return notice || (w.visible && findIn(w, 'AccountLoginBtn').shown && !findIn(w, 'LoginLoadingBtn').shown);
        }, { what: 'the time-out\'s notice or the idle window', timeoutMs: 30000 });
        if (next.name === 'MessageWnd') await answerNotice(xvfb, hook, { what: 'the time-out' });
        assert.ok(!proxyShown(await hook.tree()), 'no proxy settings back with the window');
      } else if (minimise) {
        await client.login.exit();
        assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
        return;
      } else {
        // The client's showLoginView brings the login window back.
        assert.strictEqual(await client.login.showLoginView(), 0);
      }
      // On the screen again, its proxy settings open again, drawn.
      const back = await hook.waitFor((ws) => (loginWindow(ws).visible ? loginWindow(ws) : null),
                                      { what: 'the window again', timeoutMs: 15000 });
      await waitUntil(() => wmState(back) === 'Normal', 'the login window on the screen');
      await hook.screenshotDrawn(WINDOW);
      await clickOn(xvfb, hook, 'ProxySettingBtn');
      const again = await hook.waitFor(proxyShown, { what: 'the proxy settings again', timeoutMs: 15000 });
      await waitUntil(() => wmState(again) === 'Normal', 'the proxy settings on the screen again');
      const shot = await hook.screenshotDrawn(PROXY);
      assert.ok(inkPixels(shot, [0, 0, shot.width, shot.height]) > 200, 'the proxy settings drawn');
      assert.deepStrictEqual(client.notifications.map((n) => n.name).filter((n) => n === 'loginSuccess'),
                             held ? [] : ['loginSuccess']);
      await client.login.exit();
      assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    });
  }
});

test('a notice over the proxy settings goes with them at a QR sign-in; the next failure has a notice of its own', async (t) => {
  const { passwordDigest } = require('../../../testing/sso_service/client');
  const { waitShown } = require('./panel_app');
  const DAVE = { account: 'dave', password: 'pw-d', uin: '5000000779' };
  await svc.client.post('/test/accounts', { account: DAVE.account, password: DAVE.password, uin: DAVE.uin });
  await svc.client.post('/test/accounts/update', { account: DAVE.account, locked: 51 });
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await waitUntil(async () => (await tasks()).some((k) => k.state === 'waiting'), 'a code', 15000);
  await phone('scan', { account: MALLORY.account });
  await clickOn(xvfb, hook, 'ProxySettingBtn');
  await hook.waitFor((ws) => ws.some((w) => w.name === 'ProxySettingWnd' && w.visible), { what: 'the proxy settings' });
  // A login of an unknown account, as the form sends it (the proxy settings
  // cover the form): its notice comes up over the proxy settings.
  client.writeLine({ op: 'passwordLogin', id: 'l3m-1', account: 'nobody', digest: passwordDigest('nobody-pw').toString('hex') });
  const notice = await hook.waitFor((ws) => ws.find((w) => w.name === 'MessageWnd' && w.visible),
                                    { what: 'the unknown account\'s notice', timeoutMs: 15000 });
  assert.strictEqual(findIn(notice, 'WndTips').text, '帐号不存在');
  // The phone confirms: the login window and its proxy settings go, and the
  // notice shown over them with them.
  await phone('confirm');
  await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  await hook.waitFor((ws) => !loginWindow(ws).visible && !ws.some((w) => w.visible),
                     { what: 'every window to go', timeoutMs: 10000 });
  // Back at the client's request, a restricted account: the notice says so
  // (not the unknown account again) and answers.
  assert.strictEqual(await client.login.showLoginView(), 0);
  await waitShown(hook, 'the window again');
  await signIn(xvfb, hook, DAVE.account, DAVE.password, client);
  assert.strictEqual(await answerNotice(xvfb, hook, { answer: 'CancelBtn', what: 'the restricted account' }),
                     '帐号被限制，请解除限制后登陆');
  await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return w.visible && findIn(w, 'AccountLoginBtn').shown;
  }, { what: 'the idle window', timeoutMs: 15000 });
  assert.deepStrictEqual(client.notifications.map((n) => n.name), ['loginSuccess']);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('minimised with its proxy settings and taken away by a QR sign-in, the login window comes back where it was, within the display', async (t) => {
  const { execFileSync } = require('node:child_process');
  const { xdotool, wmState: stateOf } = require('../../../testing/gui');
  const PROXY = 'ProxySettingWnd';
  const DISPLAY = [0, 0, 1024, 768];
  const wmState = (win) => stateOf(xvfb.env, win.hwnd);
  // Where the X server has the window's client area ([l, t, r, b]), as
  // xwininfo tells it.
  const onScreen = (win) => {
    const out = execFileSync('xwininfo', ['-id', String(win.hwnd)],
                             { env: { ...process.env, ...xvfb.env }, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
    const v = (k) => Number(new RegExp(`${k}:\\s+(-?\\d+)`).exec(out)[1]);
    const [x, y] = [v('Absolute upper-left X'), v('Absolute upper-left Y')];
    return [x, y, x + v('Width'), y + v('Height')];
  };
  const within = ([l, tp, r, b]) => l >= DISPLAY[0] && tp >= DISPLAY[1] && r <= DISPLAY[2] && b <= DISPLAY[3];
  const placed = (w) => w.visible && w.origin && w.screen && w.origin[0] === w.screen[0] && w.origin[1] === w.screen[1];
  const proxyShown = (ws) => ws.find((w) => w.name === PROXY && w.visible);
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await waitUntil(async () => (await tasks()).some((k) => k.state === 'waiting'), 'a code', 15000);
  const before = await hook.waitFor((ws) => placed(loginWindow(ws)) && loginWindow(ws),
                                    { what: 'the login window placed' });
  assert.ok(within(before.screen), `the login window within the display at first: ${before.screen}`);
  await clickOn(xvfb, hook, 'ProxySettingBtn');
  const proxy = await hook.waitFor(proxyShown, { what: 'the proxy settings', timeoutMs: 15000 });
  await waitUntil(() => wmState(proxy) === 'Normal', 'the proxy settings on the screen');
  await hook.screenshotDrawn(PROXY);
  // A real click on the proxy window's title-bar minimise button (where the
  // title bar covers the lower part of the button that opened it): the
  // window manager minimises the login window with its dialog.
  const [l, tp, r, b] = findIn(before, 'ProxySettingBtn').rect;
  const x = before.origin[0] + l + Math.floor((r - l) * 0.54);
  const y = before.origin[1] + tp + Math.floor((b - tp) * 0.7);
  await xdotool(xvfb.env).run('mousemove', String(x), String(y), 'click', '1');
  await waitUntil(() => wmState(proxy) === 'Iconic' && wmState(before) === 'Iconic', 'both windows minimised');
  // The phone confirms: the login window goes with its proxy settings.
  await phone('scan', { account: MALLORY.account });
  await phone('confirm');
  await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  await hook.waitFor((ws) => !loginWindow(ws).visible && !proxyShown(ws),
                     { what: 'the login window and its proxy settings to go', timeoutMs: 10000 });
  await waitUntil(() => wmState(before) === null, 'the login window withdrawn');
  // The client asks for it again: on the screen, not minimised, where it was
  // before, within the display (the framework's place and the X server's).
  assert.strictEqual(await client.login.showLoginView(), 0);
  await waitUntil(() => wmState(before) === 'Normal', 'the login window on the screen again', 15000);
  const back = await hook.waitFor((ws) => placed(loginWindow(ws)) && loginWindow(ws),
                                  { what: 'the login window placed again', timeoutMs: 15000 });
  assert.deepStrictEqual(back.screen, before.screen, 'the login window back at its place');
  assert.deepStrictEqual(onScreen(back), before.screen, 'the X window at that place');
  assert.ok(within(onScreen(back)), `the login window within the display: ${onScreen(back)}`);
  const shot = await hook.screenshotDrawn(WINDOW);
  assert.ok(inkPixels(shot, [0, 0, shot.width, shot.height]) > 200, 'the login window drawn');
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

// The service's count of the requests that arrived at a path, those a
// failure switch held included.
async function arrived(path) {
  return (await svc.client.get('/test/arrived'))[path] || 0;
}

test('a QR poll that gets no answer is polled again: a confirm within the code\'s life signs in', async (t) => {
  const POLL = '/sso/v1/qr/poll';
  // Requests time out after 5 s (a poll after its 15 s wait and those 5 s).
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '5000' } });
  const win = await openQrTab(xvfb, hook);
  await qrDrawn(hook, win);
  const polls = await arrived(POLL);
  // The next poll is held unanswered by the service.
  await svc.client.post('/test/fail', { kind: 'timeout', path: POLL, count: 1 });
  await waitUntil(async () => (await arrived(POLL)) > polls, 'the held poll', 40000);
  // Meanwhile the phone scans and confirms the code on the screen.
  await phone('scan', { account: MALLORY.account });
  await phone('confirm');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 60000 });
  assert.strictEqual(ok.body.uin, MALLORY.uin);
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('a QR task that ends shows a new code at once, also when its renewal gets no answer', async (t) => {
  const POLL = '/sso/v1/qr/poll';
  const CREATE = '/sso/v1/qr/create';
  // Codes live 120 s; requests time out after 5 s.
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '5000' } });
  const win = await openQrTab(xvfb, hook);
  await qrDrawn(hook, win);
  const made = (await tasks()).length;
  const polls = await arrived(POLL);
  const creates = await arrived(CREATE);
  // The next poll is answered with a failure of the service (the task ends),
  // and the renewal that follows is held unanswered.
  await svc.client.post('/test/fail', { kind: 'service_error', path: POLL, count: 1 });
  await svc.client.post('/test/fail', { kind: 'timeout', path: CREATE, count: 1 });
  await waitUntil(async () => (await arrived(POLL)) > polls, 'the failed poll', 40000);
  await waitUntil(async () => (await arrived(CREATE)) > creates, 'the renewal at once', 20000);
  // The held renewal's time-out (5 s) ends it too; a new code follows at
  // once, not at the shown code's time-out 120 s after it came.
  await waitUntil(async () => (await tasks()).length > made, 'a new code soon after the held renewal', 30000);
  await hook.waitFor((ws) => scanLook(ws).text === SCAN, { what: 'the prompt' });
  await qrDrawn(hook, loginWindow(await hook.tree()));
  // The new code signs in.
  await phone('scan', { account: MALLORY.account });
  await phone('confirm');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, MALLORY.uin);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});
