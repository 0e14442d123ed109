'use strict';
// The QR tab with the sign-on service out of reach (its connections dropped,
// or held unanswered until the program gives up), with real input under
// openbox: within a few seconds the tab says that the code could not be
// fetched, its square empty, with a link to try again; a click on the link
// or on the square fetches again at once; once the service answers again a
// code comes by itself, and it signs in.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, waitUntil } = require('../../../testing/gui');
const { screenshotDrawn, logLines } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, loginWindow, clickOn, toTab, inkPixels, colourPixels,
} = require('./panel_app');

const MALLORY = { account: 'mallory', password: 'pw-m', uin: '5000000777', nick: '马洛' };
const SCAN = '请使用 Mimo 手机版扫描二维码登录';
const FAILED = '二维码获取失败，请检查网络后';
const LINK_BLUE = [0x2f, 0x7c, 0xf6];
const CREATE = '/sso/v1/qr/create';
const RETRIED = 'the QR code is fetched again';

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [MALLORY],
})));
after(() => stopDesk({ xvfb, svc }));

// The requests that arrived at a path, those a failure switch took included.
async function arrived(path) {
  return (await svc.client.get('/test/arrived'))[path] || 0;
}

function scanRow(ws) {
  const w = loginWindow(ws);
  return { text: findIn(w, 'IC_SCAN_TEXT').text, retry: findIn(w, 'QrRetryStatic').shown, win: w };
}

// The tab says the code could not be fetched, on the screen: the text and
// the blue link in the scan row, no code in the square.
async function saysNotFetched(hook, what, timeoutMs) {
  const { win } = await hook.waitFor((ws) => {
    const row = scanRow(ws);
    return row.text === FAILED && row.retry ? row : null;
  }, { what: `the tab to say the code could not be fetched ${what}`, timeoutMs }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(scanRow(await hook.tree()).text)}`);
  });
  const qr = findIn(win, 'QR_CODE').rect;
  const link = findIn(win, 'QrRetryStatic').rect;
  await waitUntil(async () => {
    const shot = await screenshotDrawn(hook, WINDOW);
    return inkPixels(shot, [qr[0] + 2, qr[1] + 2, qr[2] - 2, qr[3] - 2], 60) === 0 &&
           colourPixels(shot, link, LINK_BLUE, 40) > 10;
  }, `an empty square and the link on the screen ${what}`);
  return win;
}

for (const kind of ['network', 'timeout']) {
  test(`the service out of reach (${kind}): the tab says so, a click tries again, the code comes back by itself`,
    async (t) => {
      await svc.client.post('/test/fail', { kind, count: 100000, path: '/sso/v1/qr/' });
      t.after(() => svc.client.post('/test/reset'));
      // Requests give up after 3 s.
      const { client, hook, home } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '3000' } });
      await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame', 'the QR tab');
      await saysNotFetched(hook, 'once the tab shows', 10000);

      // Tried again by the link and by the square: each fetches at once.
      for (const name of ['QrRetryStatic', 'QR_CODE']) {
        const retried = logLines(home, RETRIED).length;
        const creates = await arrived(CREATE);
        await clickOn(xvfb, hook, name);
        await waitUntil(async () => logLines(home, RETRIED).length > retried, `a click on ${name} fetching again`);
        await waitUntil(async () => (await arrived(CREATE)) > creates, `the fetch after a click on ${name}`, 3000);
        await saysNotFetched(hook, `after a click on ${name}`, 10000);
      }

      // The service answers again: a code comes without a click, and signs in.
      await svc.client.post('/test/reset');
      await svc.client.post('/test/config', { iterations: 1000 });
      await svc.client.post('/test/accounts', { ...MALLORY, nickName: MALLORY.nick });
      const { win } = await hook.waitFor((ws) => {
        const row = scanRow(ws);
        return row.text === SCAN && !row.retry ? row : null;
      }, { what: 'the prompt again', timeoutMs: 15000 });
      const qr = findIn(win, 'QR_CODE').rect;
      const area = (qr[2] - qr[0]) * (qr[3] - qr[1]);
      await waitUntil(async () => {
        const dark = inkPixels(await screenshotDrawn(hook, WINDOW), qr, 60);
        return dark > area * 0.15 && dark < area * 0.85;
      }, 'a code in the square');
      await svc.client.post('/test/qr/scan', { account: MALLORY.account });
      await svc.client.post('/test/qr/confirm');
      const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
      assert.strictEqual(ok.body.uin, MALLORY.uin);
      await client.login.exit();
      assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    });
}
