'use strict';
// The login program from start to end under Xvfb, driven by the
// desktop-client stand-in: the channel, the login window from its layout,
// a request on the UI thread, the close road, the single-instance event and
// the bootstrap's failures.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startXvfb, findIn, near } = require('../../../testing/gui');
const { PROGRAM, makeHome, startLogin, logLines, threadOf, screenshotDrawn } = require('./login_app');

// E_FAIL as a process's exit status.
const EFAIL_STATUS = 0x80004005 & 0xff;
// The staged platform package, beside the program's folder.
const PACKAGE = path.join(path.dirname(path.dirname(PROGRAM || '.')), 'platform.zpc');

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(async () => {
  if (xvfb) await xvfb.stop();
});

test('the client starts the program, the login window opens and closing it ends the program with 0', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startLogin({ xvfb, home });
  t.after(() => app.stop());
  const { client, hook } = app;

  assert.strictEqual(await client.login.startUp(), 0);
  const win = await hook.waitFor((ws) => ws.find((w) => w.name === 'Cirrola_login' && w.visible), {
    what: 'the login window',
  });
  // The account tab, as laid out.
  assert.strictEqual(findIn(win, 'AccountLoginFrame').shown, true);
  assert.strictEqual(findIn(win, 'FastLoginFrame').shown, false);
  assert.strictEqual(findIn(win, 'MimoCodeLoginFrame').shown, false);
  const login = findIn(win, 'AccountLoginBtn');
  assert.strictEqual(login.text, '登录');
  assert.strictEqual(login.state, 'BlueButton');
  assert.strictEqual(findIn(win, 'TKCodeLoginWebkit').kind, 'Web');

  // The screen shows the login button in its blue, the frame around it white.
  const shot = await screenshotDrawn(hook, 'Cirrola_login');
  const [l, t0, r, b] = login.rect;
  const midY = Math.floor((t0 + b) / 2);
  assert.ok(near(shot.pixel(l + 5, midY), [0x2f, 0x7c, 0xf6], 12), `login button pixel ${shot.pixel(l + 5, midY)}`);
  assert.ok(near(shot.pixel(r - 5, midY), [0x2f, 0x7c, 0xf6], 12));
  assert.ok(near(shot.pixel(l + 5, t0 - 3), [0xff, 0xff, 0xff], 12), `above the button ${shot.pixel(l + 5, t0 - 3)}`);

  // A request reaches the login manager, whose work runs on the UI thread
  // (the thread that logged the start-up line).
  assert.strictEqual(await client.login.showLoginView(), 0);
  assert.strictEqual(await client.login.queryNetProxy(), 0);
  const proxy = await client.waitFor('netProxy');
  assert.strictEqual(proxy.body.kind, 0);
  // The user closes the window: the client is told, answers, the program ends.
  await hook.close('Cirrola_login');
  const closed = await client.waitFor('clientClosed');
  assert.deepStrictEqual(closed.body, {});
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
  // The logger wrote everything out at the end.
  const start = logLines(home, 'The login process starts');
  assert.strictEqual(start.length, 1, home.log());
  assert.match(start[0], / L1 \[LOGIN\] .* CAppModule::Run: The login process starts$/);
  const shown = logLines(home, 'OnShowLoginView');
  assert.strictEqual(shown.length, 1, home.log());
  assert.strictEqual(threadOf(shown[0]), threadOf(start[0]), 'the request ran on the UI thread');
  assert.notStrictEqual(threadOf(logLines(home, 'OnQueryNetProxy')[0]), undefined);
  assert.strictEqual(threadOf(logLines(home, 'OnQueryNetProxy')[0]), threadOf(start[0]));
  // The first start of a new user is no fault: nothing asserted (the
  // per-user settings the password control reads do not exist yet).
  assert.ok(!client.stderr.includes('Assertion failed'), client.stderr);
  assert.deepStrictEqual(logLines(home, 'Assertion failed'), []);
});

test('exit ends the program 2.5 s later; a second start finds the first one\'s event and starts anyway', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const first = await startLogin({ xvfb, home });
  t.after(() => first.stop());
  await first.client.login.startUp();
  await first.hook.waitFor((ws) => ws.find((w) => w.name === 'Cirrola_login' && w.visible), { what: 'the window' });

  const second = await startLogin({ xvfb, home });
  t.after(() => second.stop());
  // The second instance serves its own client.
  assert.strictEqual(await second.client.login.queryNetProxy(), 0);
  await second.client.waitFor('netProxy');

  const asked = Date.now();
  assert.strictEqual(await second.client.login.exit(), 0);
  assert.deepStrictEqual(await second.client.exited, { code: 0, signal: null });
  const took = Date.now() - asked;
  assert.ok(took >= 2400, `ended after ${took} ms`);
  const found = logLines(home, 'the single-instance event exists; running instances:');
  assert.strictEqual(found.length, 1, home.log());
  // Login programs of other tests running at the same time may be listed too.
  const listed = found[0].split(': ').pop().split(' ').map(Number);
  assert.ok(listed.includes(first.client.child.pid), found[0]);
  // The first one was left alone.
  assert.strictEqual(first.client.exitInfo, null);
  assert.strictEqual(await first.client.login.exit(), 0);
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });
});

test('a missing platform package ends the program with E_FAIL and its log text', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const missing = path.join(home.root, 'nowhere', 'platform.zpc');
  const app = await startLogin({ xvfb, home, connect: false, env: { CIRROLA_PLATFORM_PACKAGE: missing } });
  t.after(() => app.stop());
  assert.deepStrictEqual(await app.client.exited, { code: EFAIL_STATUS, signal: null });
  const log = home.log();
  assert.ok(log.includes(`[COVIMBaseLog] covim_base.cc(`), log);
  assert.ok(log.includes(`COVIMBase::InitPlatform: Util::CoreCenter::InitPlatform(${missing})失败！\n`), log);
  assert.ok(log.includes('COVIMBase::InitPlatformGantryConfig: 检测config文件不存在，程序初始化失败\n'), log);
  assert.strictEqual(logLines(home, 'The login process starts').length, 0);
});

test('a package without PlatformConfig.xml ends the program with E_FAIL and its log text', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const pkg = path.join(home.root, 'pkg', 'platform.zpc');
  fs.cpSync(PACKAGE, pkg, { recursive: true });
  fs.rmSync(path.join(pkg, 'config', 'PlatformConfig.xml'));
  const app = await startLogin({ xvfb, home, connect: false, env: { CIRROLA_PLATFORM_PACKAGE: pkg } });
  t.after(() => app.stop());
  assert.deepStrictEqual(await app.client.exited, { code: EFAIL_STATUS, signal: null });
  const log = home.log();
  assert.ok(log.includes('COVIMBase::InitPlatformGantryConfig: 检测config文件不存在，程序初始化失败\n'), log);
  assert.ok(log.includes('COVIMBase::InitPlatformGantryConfig: Util::Boot::InitPlatformGantryConfig()失败！\n'), log);
  assert.ok(!log.includes('InitPlatform('), log);
});
