'use strict';
// The chat-app login page's bridge with WebKitGTK under Xvfb. The same page
// is served from the product's origin (a loopback setting) and from another
// origin: the product's page gets the key and the tokens, opens addresses
// with the login parameters and hands in the chat-app code; the other page
// gets empty answers, fills nothing, hands in nothing; neither can open a
// "file:" or custom-scheme address, through the bridge or by navigating.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const {
  startXvfb, PageServer, REPORT_SCRIPT, startWindowProgram, makeTestPackage, recordingBrowser, waitUntil,
} = require('../../../../testing/gui');
const { LEAVE_ATTEMPTS_SCRIPT } = require('./bridge_page');

const PROBE = process.env.WEBBRIDGE_PROBE;
const DATA = process.env.WEBBRIDGE_TEST_DATA || path.join(__dirname, '..', 'data');

let xvfb;
let pkg;
let product;
let other;
let browser;

const PAGE = (accountOrigin) => `<!doctype html><html><body style="margin:0;background:#3060a0"><script>${REPORT_SCRIPT}
  window.refresh_skey_by_client = function (key) { report({ refreshed: key }); };
  (async function () {
    var r = {};
    r.test = await settle(Test());
    r.ckey = await settle(GetCkey());
    r.token = await settle(GetTKToken());
    r.box = await settle(MessageBox('hello', '标题'));
    r.refresh = await settle(RefreshSkey('PAGEKEY'));
    r.openWeb = await settle(OpenURL('${accountOrigin}/account/help?k={KEY}&u={UIN}&l={LANG}'));
    r.openFile = await settle(OpenURL('file:///etc/passwd'));
    r.openCustom = await settle(OpenURL('orvane://open?file=1'));
    r.fin = await settle(TKLoginFin(JSON.stringify({ code: 'CODE-' + location.port })));
    await report({ bridge: r });
    // The page itself tries to leave for a file and a custom scheme.${LEAVE_ATTEMPTS_SCRIPT}
  })();
  </script></body></html>`;

before(async () => {
  assert.ok(PROBE, 'WEBBRIDGE_PROBE names the test program');
  xvfb = await startXvfb();
  pkg = makeTestPackage(DATA, 'webbridge-');
  product = await PageServer.start();
  other = await PageServer.start();
  fs.mkdirSync(path.join(pkg.package, 'texts'), { recursive: true });
  // The product's web site is the loopback server: http is allowed for
  // loopback hosts only.
  fs.writeFileSync(path.join(pkg.package, 'texts', 'platform.txt'),
                   `CIRROLA_WEB_HOST=${product.origin}\nCIRROLA_URL=${product.origin}/account/entry?where={WHERE}\n`);
  for (const site of [product, other]) site.page('/pc-login-new.html', PAGE(product.origin));
  // The default browser: a recording xdg-open.
  browser = recordingBrowser(pkg.work);
});

after(async () => {
  if (product) await product.stop();
  if (other) await other.stop();
  if (xvfb) await xvfb.stop();
  if (pkg) pkg.remove();
});

// Starts the program on a page; the reports and addresses of earlier pages
// are forgotten.
async function open(url) {
  browser.forget();
  product.reports = [];
  other.reports = [];
  return startWindowProgram(PROBE, ['--package', pkg.package, '--url', url, '--key', 'KEY+1', '--token', 'ACC',
                                    '--ticket', 'TKT', '--uin', '5000000001'],
                            { xvfb, env: { ...browser.env, NO_AT_BRIDGE: '1' }, stdin: true });
}

test('the product\'s page gets the key and the tokens and hands in the chat-app code', async () => {
  const app = await open(product.url('/pc-login-new.html'));
  try {
    const { bridge: r } = await product.waitForReport((v) => v.bridge, { what: 'the bridge calls' });
    assert.deepStrictEqual(r.test, { ok: true });
    assert.deepStrictEqual(r.ckey, { ok: true, value: 'KEY+1' });
    assert.deepStrictEqual(r.token, { ok: true, value: '{"access_token":"ACC","tk_login_ticket":"TKT"}' });
    assert.deepStrictEqual(r.box, { ok: true, value: true });
    assert.deepStrictEqual(r.refresh, { ok: true, value: true });
    assert.deepStrictEqual(r.openWeb, { ok: true, value: true });
    assert.deepStrictEqual(r.openFile, { ok: true, value: false });
    assert.deepStrictEqual(r.openCustom, { ok: true, value: false });
    assert.deepStrictEqual(r.fin, { ok: true, value: true });

    // The chat-app code at the handler's signal.
    await app.waitFor((l) => 'code' in l, 'the chat-app code');
    assert.deepStrictEqual(app.lines.filter((l) => 'code' in l), [{ code: `CODE-${product.port}` }]);
    // The page's new key went to the application service.
    assert.deepStrictEqual(app.lines.filter((l) => 'keyEvent' in l), [{ keyEvent: 'PAGEKEY' }]);

    // The account page opened with the login parameters, nothing else.
    const { stayed } = await product.waitForReport((v) => 'stayed' in v, { what: 'the navigation attempts' });
    assert.strictEqual(stayed, true, 'a page cannot navigate to file: or a custom scheme');
    await waitUntil(() => browser.opened().length >= 1, 'the browser');
    await new Promise((res) => setTimeout(res, 500));
    assert.deepStrictEqual(browser.opened(), [`${product.origin}/account/help?k=KEY%2B1&u=5000000001&l=2052`]);

    // A key refreshed by another part of the program reaches the page; its
    // own key was not echoed back to it.
    assert.ok(!product.reports.some((v) => 'refreshed' in v));
    app.send('refresh FROMAPP');
    const { refreshed } = await product.waitForReport((v) => 'refreshed' in v, { what: 'the refreshed key' });
    assert.strictEqual(refreshed, 'FROMAPP');
  } finally {
    app.kill();
  }
});

test('a page of another origin gets empty answers and can open only plain web addresses', async () => {
  const app = await open(other.url('/pc-login-new.html'));
  try {
    const { bridge: r } = await other.waitForReport((v) => v.bridge, { what: 'the bridge calls' });
    assert.deepStrictEqual(r.test, { ok: true });
    assert.deepStrictEqual(r.ckey, { ok: true, value: '' });
    assert.deepStrictEqual(r.token, { ok: true, value: '' });
    assert.deepStrictEqual(r.box, { ok: true, value: true });
    assert.deepStrictEqual(r.refresh, { ok: true, value: false });
    assert.deepStrictEqual(r.openWeb, { ok: true, value: true });
    assert.deepStrictEqual(r.openFile, { ok: true, value: false });
    assert.deepStrictEqual(r.openCustom, { ok: true, value: false });
    assert.deepStrictEqual(r.fin, { ok: true, value: false });

    const { stayed } = await other.waitForReport((v) => 'stayed' in v, { what: 'the navigation attempts' });
    assert.strictEqual(stayed, true);
    await waitUntil(() => browser.opened().length >= 1, 'the browser');
    app.send('refresh FROMAPP');
    await new Promise((res) => setTimeout(res, 1000));
    // The address as the page gave it, without the parameters.
    assert.deepStrictEqual(browser.opened(), [`${product.origin}/account/help?k={KEY}&u={UIN}&l={LANG}`]);
    assert.deepStrictEqual(app.lines.filter((l) => 'code' in l), []);
    assert.deepStrictEqual(app.lines.filter((l) => 'keyEvent' in l), [{ keyEvent: 'FROMAPP' }]);
    assert.ok(!other.reports.some((v) => 'refreshed' in v), 'the key never reaches another site');
  } finally {
    app.kill();
  }
});
