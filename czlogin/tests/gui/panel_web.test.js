'use strict';
// The chat-app tab of the login window under Xvfb: the product's page from
// its loopback site calls the bridge and ends with "TKLoginFin", whose code
// reaches the client as a login result of kind 1; the same page from
// another origin gets empty answers, hands in nothing, and can open neither
// a "file:" nor a custom-scheme address.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PageServer, REPORT_SCRIPT, findIn, recordingBrowser, waitUntil } = require('../../../testing/gui');
const { LEAVE_ATTEMPTS_SCRIPT } = require('../../webbridge/tests/gui/bridge_page');
const { makeHome } = require('./login_app');
const { startDesk, stopDesk, openWindow, loginWindow, clickOn } = require('./panel_app');

let xvfb;
let svc;
let product;
let other;

// The page: calls every function, reports the answers, then (when asked)
// ends the login.
const PAGE = (finish) => `<!doctype html><html><body style="margin:0;background:#3060a0"><script>${REPORT_SCRIPT}
  (async function () {
    var r = {};
    r.ckey = await settle(GetCkey());
    r.token = await settle(GetTKToken());
    r.openFile = await settle(OpenURL('file:///etc/passwd'));
    r.openCustom = await settle(OpenURL('orvane://open?file=1'));
    r.openWeb = await settle(OpenURL(location.origin + '/help?l={LANG}'));
    ${finish ? "r.fin = await settle(TKLoginFin(JSON.stringify({ code: 'TK-CODE-42' })));" : "r.fin = await settle(TKLoginFin(JSON.stringify({ code: 'FORGED' })));"}
    await report({ bridge: r });${LEAVE_ATTEMPTS_SCRIPT}
  })();
  </script></body></html>`;

before(async () => {
  ({ xvfb, svc } = await startDesk({ screen: { width: 1024, height: 768 } }));
  product = await PageServer.start();
  other = await PageServer.start();
});
after(async () => {
  if (product) await product.stop();
  if (other) await other.stop();
  await stopDesk({ xvfb, svc });
});

// The login window on the product's site, in a home of the test's own with
// a browser that records what it is asked to open, and a real click on the
// chat-app tab: { client, hook, browser }.
async function openChatApp(t) {
  const home = makeHome();
  t.after(() => home.remove());
  const browser = recordingBrowser(home.root);
  const { client, hook } = await openWindow(t, {
    xvfb, svc, home, settings: { CIRROLA_WEB_HOST: product.origin }, env: browser.env,
  });
  await clickOn(xvfb, hook, 'TalkologinBtn');
  return { client, hook, browser };
}

test('the product\'s page ends the chat-app login: its code reaches the client', async (t) => {
  product.reports = [];
  product.page('/pc-login-new.html', PAGE(true));
  const { client, hook, browser } = await openChatApp(t);
  const { bridge: r } = await product.waitForReport((v) => v.bridge, { what: 'the bridge calls' });
  // No login yet: an empty key; the chat-app tokens are empty too.
  assert.deepStrictEqual(r.ckey, { ok: true, value: '' });
  assert.deepStrictEqual(r.token, { ok: true, value: '{"access_token":"","tk_login_ticket":""}' });
  assert.deepStrictEqual(r.openFile, { ok: true, value: false });
  assert.deepStrictEqual(r.openCustom, { ok: true, value: false });
  assert.deepStrictEqual(r.openWeb, { ok: true, value: true });
  assert.deepStrictEqual(r.fin, { ok: true, value: true });
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 10000 });
  assert.deepStrictEqual(ok.body, { uin: '', st: '', stKey: '', webSt: '', code: 'TK-CODE-42', loginType: 1 });
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  const { stayed } = await product.waitForReport((v) => 'stayed' in v, { what: 'the navigation attempts' });
  assert.strictEqual(stayed, true);
  await waitUntil(() => browser.opened().length >= 1, 'the browser');
  assert.deepStrictEqual(browser.opened(), [`${product.origin}/help?l=2052`]);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('the same page from another origin gets empty answers and hands in nothing', async (t) => {
  other.reports = [];
  other.page('/pc-login-new.html', PAGE(false));
  // The product's page sends the web control to another site.
  product.page('/pc-login-new.html', `<!doctype html><script>location.href = ${JSON.stringify(other.url('/pc-login-new.html'))};</script>`);
  const { client, hook, browser } = await openChatApp(t);
  const win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'TKCodeLoginFrame').shown ? w : null;
  }, { what: 'the chat-app tab' });
  assert.ok(win);
  const { bridge: r } = await other.waitForReport((v) => v.bridge, { what: 'the other page\'s calls' });
  assert.deepStrictEqual(r.ckey, { ok: true, value: '' });
  assert.deepStrictEqual(r.token, { ok: true, value: '' });
  assert.deepStrictEqual(r.openFile, { ok: true, value: false });
  assert.deepStrictEqual(r.openCustom, { ok: true, value: false });
  assert.deepStrictEqual(r.fin, { ok: true, value: false });
  const { stayed } = await other.waitForReport((v) => 'stayed' in v, { what: 'the navigation attempts' });
  assert.strictEqual(stayed, true, 'no file: or custom-scheme navigation');
  await new Promise((res) => setTimeout(res, 500));
  // Nothing at the client; the window stays; the other site's address opened
  // as given, with no login parameter filled.
  assert.deepStrictEqual(client.notifications.map((n) => n.name), []);
  assert.strictEqual(loginWindow(await hook.tree()).visible, true);
  assert.deepStrictEqual(browser.opened(), [`${other.origin}/help?l={LANG}`]);
  await client.login.exit();
  await client.exited;
});
