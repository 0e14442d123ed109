'use strict';
// Proxy settings of the login program under Xvfb: what the user sets in the
// proxy settings window (real clicks and typing) reaches Corekit's proxy
// configuration, is sent to the desktop client on its proxy query, survives a
// restart of the program, and carries the sign-on client's next request
// through a loopback proxy that asks for the account typed in. The client's
// own proxy change is kept the same way. The proxy password is never written
// in the clear.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { xdotool, screenCentre, findIn, near } = require('../../../testing/gui');
const { passwordDigest } = require('../../../testing/sso_service/client');
const { makeHome, startLogin, screenshotDrawn, assertNoSecrets } = require('./login_app');
const { startDesk, stopDesk } = require('./panel_app');

const CAROL = { account: 'carol@cirrola.example', password: 'carol-pass-7', uin: '6000000003' };
const PROXY_USER = 'proxy-user';
const PROXY_PASSWORD = 'proxy-p@ss-9172';
const BLUE = [0x2f, 0x7c, 0xf6];

// The loopback proxy of testing/sso_service, asking for an account; resolves
// to { port, seen(), stop() }.
function startProxy(logFile) {
  const child = spawn(process.execPath,
    [path.join(__dirname, '../../../testing/sso_service/proxy.js'),
      '--log', logFile, '--user', PROXY_USER, '--password', PROXY_PASSWORD],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('the proxy did not start')), 10000);
    child.once('exit', (code) => reject(new Error(`the proxy ended (${code})`)));
    lines.on('line', (line) => {
      const m = /^PORT (\d+)$/.exec(line);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        port: Number(m[1]),
        seen: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean) : []),
        async stop() {
          child.stdin.end();
          child.kill('SIGTERM');
          await exited;
        },
      });
    });
  });
}

let xvfb;
let svc;
let proxy;
let home;
before(async () => {
  ({ xvfb, svc } = await startDesk({ config: { iterations: 1000 }, accounts: [CAROL] }));
  home = makeHome();
  // The proxy's log lies outside the program's home, which the secret
  // search covers.
  proxy = await startProxy(`${home.root}-proxy.log`);
});
after(async () => {
  if (proxy) await proxy.stop();
  await stopDesk({ xvfb, svc });
  if (home) {
    fs.rmSync(`${home.root}-proxy.log`, { force: true });
    home.remove();
  }
});

function env() {
  return { PASSGATE_SERVICE_URL: svc.url, CZLOGIN_TEST_COMMANDS: '1' };
}

let commandId = 0;
async function passwordLogin(client) {
  const id = ++commandId;
  client.writeLine({
    op: 'passwordLogin', id, account: CAROL.account, digest: passwordDigest(CAROL.password).toString('hex'),
  });
  assert.strictEqual((await client.waitForJson((j) => j.id === id)).result, 0);
  return client.waitFor('loginSuccess', { timeoutMs: 20000 });
}

async function queryProxy(client) {
  assert.strictEqual(await client.login.queryNetProxy(), 0);
  return (await client.waitFor('netProxy')).body;
}

function proxyWindow(ws) {
  return ws.find((w) => w.name === 'ProxySettingWnd' && w.visible);
}

// Real input: a click on an element of a window, typing into it.
async function clickOn(app, x, name, window) {
  const found = await app.hook.find(name, window);
  const c = screenCentre(found.window, found.element);
  await x.click(c.x, c.y);
}
async function typeInto(app, x, name, text) {
  await clickOn(app, x, name, 'ProxySettingWnd');
  await app.hook.waitFor((ws) => findIn(proxyWindow(ws), name).focused, { what: `${name} to take the focus` });
  await x.type(text);
}

// Opens the proxy settings window with a real click on the login window's
// button; resolves to its tree.
async function openProxyWindow(app, x) {
  // Drawn on the screen, not only shown in the tree: a click on a window
  // that is not on the screen yet goes nowhere.
  await screenshotDrawn(app.hook, 'Cirrola_login');
  await clickOn(app, x, 'ProxySettingBtn', 'Cirrola_login');
  return app.hook.waitFor(proxyWindow, { what: 'the proxy settings window' });
}

test('set in the window: saved, sent to the client, used by the sign-on client, kept over a restart', async (t) => {
  const x = xdotool(xvfb.env);
  const first = await startLogin({ xvfb, home, env: env() });
  t.after(() => first.stop());
  await first.client.login.startUp();

  // Nothing configured yet.
  assert.deepStrictEqual(await queryProxy(first.client),
    { kind: 0, options: { type: 0, address: '', port: '', account: '', password: '' } });

  let win = await openProxyWindow(first, x);
  assert.strictEqual(findIn(win, 'SettingProxyTypeCombox').selection, 0);
  assert.strictEqual(findIn(win, 'SettingProxyTypeCombox').text, '不使用代理');
  for (const edit of ['SettingProxyAddressEdit', 'SettingProxyPortEdit', 'SettingProxyNameEdit', 'SettingProxyPwdEdit'])
    assert.strictEqual(findIn(win, edit).enabled, false, edit);
  assert.strictEqual(findIn(win, 'SettingApplyBtn').enabled, false);
  assert.strictEqual(findIn(win, 'SettingSubmitBtn').enabled, false);

  // HTTP proxy, then the four texts typed as a user does.
  await first.hook.select('SettingProxyTypeCombox', 1);
  win = await first.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && findIn(w, 'SettingProxyAddressEdit').enabled && w;
  }, { what: 'the boxes to be enabled' });
  assert.strictEqual(findIn(win, 'SettingApplyBtn').enabled, true);
  await typeInto(first, x, 'SettingProxyAddressEdit', '127.0.0.1');
  await typeInto(first, x, 'SettingProxyPortEdit', String(proxy.port));
  await typeInto(first, x, 'SettingProxyNameEdit', PROXY_USER);
  await typeInto(first, x, 'SettingProxyPwdEdit', PROXY_PASSWORD);
  win = await first.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && findIn(w, 'SettingProxyNameEdit').text === PROXY_USER && w;
  }, { what: 'the typed texts' });
  assert.strictEqual(findIn(win, 'SettingProxyAddressEdit').text, '127.0.0.1');
  assert.strictEqual(findIn(win, 'SettingProxyPortEdit').text, String(proxy.port));
  assert.ok(!JSON.stringify(await first.hook.tree()).includes(PROXY_PASSWORD), 'the password box shows no text');

  // Apply: saved; Apply goes grey, Submit turns on (and is drawn blue).
  await clickOn(first, x, 'SettingApplyBtn', 'ProxySettingWnd');
  win = await first.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && !findIn(w, 'SettingApplyBtn').enabled && findIn(w, 'SettingSubmitBtn').enabled && w;
  }, { what: 'Apply to save' });
  const submit = findIn(win, 'SettingSubmitBtn');
  const shot = await screenshotDrawn(first.hook, 'ProxySettingWnd');
  const [sl, st, , sb] = submit.rect;
  const pixel = shot.pixel(sl + 4, Math.floor((st + sb) / 2));
  assert.ok(near(pixel, BLUE, 24), `submit ${pixel}`);
  await clickOn(first, x, 'SettingSubmitBtn', 'ProxySettingWnd');
  await first.hook.waitFor((ws) => !proxyWindow(ws), { what: 'the window to close' });

  const saved = { kind: 1, options: { type: 1, address: '127.0.0.1', port: String(proxy.port), account: PROXY_USER, password: PROXY_PASSWORD } };
  assert.deepStrictEqual(await queryProxy(first.client), saved);

  // The next sign-on request goes through the proxy, with its account.
  const ok = await passwordLogin(first.client);
  assert.strictEqual(ok.body.uin, CAROL.uin);
  const service = new URL(svc.url);
  assert.ok(proxy.seen().some((l) => l === `POST http://127.0.0.1:${service.port}/sso/v1/auth/start auth=ok`),
    proxy.seen().join('\n'));
  assert.ok(proxy.seen().some((l) => l.startsWith('POST ') && l.includes('/sso/v1/auth/finish auth=ok')));
  await first.client.login.exit();
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });

  // A new run: the same settings, in the window too.
  const second = await startLogin({ xvfb, home, env: env() });
  t.after(() => second.stop());
  await second.client.login.startUp();
  assert.deepStrictEqual(await queryProxy(second.client), saved);
  win = await openProxyWindow(second, x);
  assert.strictEqual(findIn(win, 'SettingProxyTypeCombox').selection, 1);
  assert.strictEqual(findIn(win, 'SettingProxyAddressEdit').text, '127.0.0.1');
  assert.strictEqual(findIn(win, 'SettingProxyPortEdit').text, String(proxy.port));
  assert.strictEqual(findIn(win, 'SettingProxyNameEdit').text, PROXY_USER);
  assert.strictEqual(findIn(win, 'SettingProxyPwdEdit').enabled, true);

  // Submit waits for a first Apply. No proxy, applied; back to HTTP with
  // the saved texts, then no proxy once more, saved by Submit: the next
  // login goes direct.
  assert.strictEqual(findIn(win, 'SettingSubmitBtn').enabled, false);
  await second.hook.select('SettingProxyTypeCombox', 0);
  await second.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && !findIn(w, 'SettingProxyAddressEdit').enabled && findIn(w, 'SettingApplyBtn').enabled;
  }, { what: 'the boxes to be emptied and disabled' });
  await clickOn(second, x, 'SettingApplyBtn', 'ProxySettingWnd');
  await second.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && findIn(w, 'SettingSubmitBtn').enabled && !findIn(w, 'SettingApplyBtn').enabled;
  }, { what: 'Apply to save' });
  await second.hook.select('SettingProxyTypeCombox', 1);
  win = await second.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && findIn(w, 'SettingProxyAddressEdit').enabled && w;
  }, { what: 'the HTTP texts back' });
  assert.strictEqual(findIn(win, 'SettingProxyAddressEdit').text, '127.0.0.1');
  assert.strictEqual(findIn(win, 'SettingProxyNameEdit').text, PROXY_USER);
  await second.hook.select('SettingProxyTypeCombox', 0);
  await second.hook.waitFor((ws) => {
    const w = proxyWindow(ws);
    return w && !findIn(w, 'SettingProxyAddressEdit').enabled;
  }, { what: 'the boxes to be disabled' });
  await clickOn(second, x, 'SettingSubmitBtn', 'ProxySettingWnd');
  await second.hook.waitFor((ws) => !proxyWindow(ws), { what: 'the window to close' });
  assert.deepStrictEqual(await queryProxy(second.client),
    { kind: 0, options: { type: 0, address: '', port: '', account: '', password: '' } });
  const before = proxy.seen().length;
  await passwordLogin(second.client);
  assert.strictEqual(proxy.seen().length, before);
  await second.client.login.exit();
  assert.deepStrictEqual(await second.client.exited, { code: 0, signal: null });

  const searched = assertNoSecrets(
    { folders: [home.root], texts: { stdout: first.client.stdout + second.client.stdout,
      stderr: first.client.stderr + second.client.stderr } },
    [{ name: 'proxy password', text: PROXY_PASSWORD }, { name: 'password', text: CAROL.password }]);
  assert.ok(searched >= 3);
});

test('the client\'s proxy change is kept and used, and its password stored only protected', async (t) => {
  const first = await startLogin({ xvfb, home, env: env() });
  t.after(() => first.stop());
  await first.client.login.startUp();
  const options = { type: 1, address: '127.0.0.1', port: String(proxy.port), account: PROXY_USER, password: PROXY_PASSWORD };
  assert.strictEqual(await first.client.login.netProxyChanged(1, options), 0);
  assert.deepStrictEqual(await queryProxy(first.client), { kind: 1, options });
  const before = proxy.seen().length;
  await passwordLogin(first.client);
  assert.ok(proxy.seen().slice(before).some((l) => l.includes('/sso/v1/auth/start auth=ok')), proxy.seen().join('\n'));
  await first.client.login.exit();
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });

  const second = await startLogin({ xvfb, home, env: env() });
  t.after(() => second.stop());
  assert.deepStrictEqual(await queryProxy(second.client), { kind: 1, options });
  await second.client.login.exit();
  assert.deepStrictEqual(await second.client.exited, { code: 0, signal: null });
  assertNoSecrets({ folders: [home.root] }, [{ name: 'proxy password', text: PROXY_PASSWORD }]);
});
