'use strict';
// The login window's four tabs under Xvfb, each on the screen with what it
// must show (checked by pixel): the account form's blue login button, the
// fast-login tiles with the accounts' head images from the loopback
// service, the chat-app page from the product's loopback site, the QR code.
// The agreement check box, the paging of the tiles, and a pick of a tile
// that signs the account in.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PageServer, findIn, near, waitUntil } = require('../../../testing/gui');
const { screenshotDrawn } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, loginWindow, clickOn, toTab, inkPixels, colourPixels, signInElsewhere,
} = require('./panel_app');

const BLUE = [0x2f, 0x7c, 0xf6];
const PAGE_COLOUR = [0x30, 0x60, 0xa0];
const ACCOUNTS = [
  { account: 'alice', password: 'pw-a', uin: '5000000001', nick: '爱丽丝' },
  { account: 'bob', password: 'pw-b', uin: '5000000002', nick: '鲍勃' },
  { account: 'carol', password: 'pw-c', uin: '5000000003', nick: '卡罗尔' },
];

let xvfb;
let svc;
let site;
before(async () => {
  ({ xvfb, svc } = await startDesk({
    screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: ACCOUNTS,
  }));
  site = await PageServer.start();
  site.page('/pc-login-new.html', `<!doctype html><html><body style="margin:0;background:#3060a0">
    <p style="color:#fff">Talko</p></body></html>`);
});
after(async () => {
  if (site) await site.stop();
  await stopDesk({ xvfb, svc });
});

// The centre colour of the service's head image of an account number.
function headColour(uin) {
  const seed = crypto.createHash('sha256').update(String(uin)).digest();
  return [seed[0], seed[1], seed[2]];
}

function centre([l, t, r, b]) {
  return [Math.floor((l + r) / 2), Math.floor((t + b) / 2)];
}

async function shotOf(hook) {
  return screenshotDrawn(hook, WINDOW);
}

// The tiles in the stack panel: [{ name, avatarRect, label }].
function tiles(win) {
  const stack = findIn(win, 'FastLoginStackPanel');
  return (stack.children || []).map((tile) => ({
    name: tile.name,
    avatar: findIn(tile, 'FastLoginUserAvatar'),
    label: findIn(tile, 'FastLoginUserName').text,
  }));
}

test('each tab on the screen; the agreement; head images, paging and a pick', async (t) => {
  const { encodeSolidPng } = require('../../../testing/gui');
  const prepare = (home) => {
    for (const a of ACCOUNTS) signInElsewhere(home, svc, a.account, a.password);
    // bob's head image is in the cache already (a colour of our own).
    const cache = path.join(home.dirs.config, 'Orvane', 'CirrolaDisk', 'MimoHead');
    fs.mkdirSync(cache, { recursive: true });
    fs.writeFileSync(path.join(cache, `${ACCOUNTS[1].uin}.png`), encodeSolidPng(100, 100, [0x10, 0xc0, 0x40]));
  };
  const { client, hook, win: opened } = await openWindow(t, {
    xvfb, svc, prepare, settings: { CIRROLA_WEB_HOST: site.origin },
  });
  let win = opened;

  // Accounts signed in elsewhere: the window opens on the fast-login tab.
  assert.strictEqual(findIn(win, 'FastLoginFrame').shown, true);
  assert.strictEqual(findIn(win, 'AccountLoginFrame').shown, false);
  assert.strictEqual(findIn(win, 'subTitle').text, '快速登录');
  assert.strictEqual(findIn(win, 'AccountLoginLinkStatic').shown, true);
  assert.strictEqual(findIn(win, 'GetNextUserBtn').shown, true);
  assert.strictEqual(findIn(win, 'GetFrontUserBtn').shown, false);
  let ts = tiles(win);
  // Two tiles of the three accounts, in the sign-on platform's order.
  const byNick = Object.fromEntries(ACCOUNTS.map((a) => [a.nick, a]));
  const first = ts.map((x) => byNick[x.label]);
  assert.strictEqual(ts.length, 2);
  assert.ok(first.every(Boolean), JSON.stringify(ts.map((x) => x.label)));
  const third = ACCOUNTS.find((a) => !first.includes(a));
  const colourOf = (a) => (a === ACCOUNTS[1] ? [0x10, 0xc0, 0x40] : headColour(a.uin));
  // Head images: from the service, bob's from the cache.
  let seen = null;
  await waitUntil(async () => {
    const shot = await shotOf(hook);
    seen = ts.map((x) => shot.pixel(...centre(x.avatar.rect)).slice(0, 3).join(','));
    return ts.every((x, i) => {
      const [cx, cy] = centre(x.avatar.rect);
      return near(shot.pixel(cx, cy), colourOf(first[i]), 6);
    });
  }, `both head images on the screen (${first.map((a) => a.account)}: ${seen && seen.join(' ')})`);

  // Paging: one step forward shows the second and the third account.
  await clickOn(xvfb, hook, 'GetNextUserBtn');
  win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'GetFrontUserBtn').shown ? w : null;
  }, { what: 'the step forward' });
  assert.strictEqual(findIn(win, 'GetNextUserBtn').shown, false);
  ts = tiles(win);
  assert.deepStrictEqual(ts.map((x) => x.label), [first[1].nick, third.nick]);
  await waitUntil(async () => {
    const shot = await shotOf(hook);
    const [cx, cy] = centre(ts[1].avatar.rect);
    return near(shot.pixel(cx, cy), colourOf(third), 6);
  }, 'the third head image');
  const asked = (await svc.client.get('/test/avatar/requests')).map((r) => r.account);
  for (const a of ACCOUNTS) {
    if (a === ACCOUNTS[1]) assert.ok(!asked.includes(a.account), 'a cached head image is not downloaded');
    else assert.ok(asked.includes(a.account), JSON.stringify(asked));
  }
  await clickOn(xvfb, hook, 'GetFrontUserBtn');
  await hook.waitFor((ws) => !findIn(loginWindow(ws), 'GetFrontUserBtn').shown, { what: 'the step back' });

  // The account tab: the blue login button; the link row with fast login.
  win = await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame', 'the account tab');
  assert.strictEqual(findIn(win, 'fastButtonFrame').shown, true);
  assert.strictEqual(findIn(win, 'noFastButtonFrame').shown, false);
  assert.strictEqual(findIn(win, 'MimologinBtn').state, 'loginTapButtonSelected');
  assert.strictEqual(findIn(win, 'subTitle').text, 'Mimo/Talko 帐号登录');
  assert.deepStrictEqual(findIn(win, 'ProtocolFrame').rect.slice(0, 2), [27, 241]);
  let shot = await shotOf(hook);
  const loginBtn = findIn(win, 'AccountLoginBtn');
  assert.ok(near(shot.pixel(loginBtn.rect[0] + 5, centre(loginBtn.rect)[1]), BLUE, 12));

  // The agreement unticked: no password control, the login button disabled.
  await clickOn(xvfb, hook, 'ProcotolCbx', { dx: -45 });
  win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'AccountLoginBtn').state === 'DisableBlueButton' ? w : null;
  }, { what: 'the disabled login button' });
  assert.strictEqual(findIn(win, 'AccountLoginBtn').enabled, false);
  shot = await shotOf(hook);
  assert.ok(!near(shot.pixel(loginBtn.rect[0] + 5, centre(loginBtn.rect)[1]), BLUE, 12), 'no longer blue');

  // The chat-app tab with the agreement unticked: the notice over the page.
  win = await toTab(xvfb, hook, 'TalkologinBtn', 'TKCodeLoginFrame', 'the chat-app tab');
  assert.strictEqual(findIn(win, 'NoReadProtocolFrame').shown, true);
  assert.deepStrictEqual(findIn(win, 'ProtocolFrame').rect.slice(0, 2), [44, 285]);
  // Ticked again: the page shows (its own colour on the screen).
  await clickOn(xvfb, hook, 'ProcotolCbx', { dx: -45 });
  win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return !findIn(w, 'NoReadProtocolFrame').shown ? w : null;
  }, { what: 'the notice to go' });
  assert.strictEqual(findIn(win, 'TalkologinBtn').state, 'loginTapButtonSelected');
  assert.strictEqual(findIn(win, 'MimologinBtn').state, 'loginTapButton');
  const web = findIn(win, 'TKCodeLoginWebkit');
  await waitUntil(async () => {
    shot = await shotOf(hook);
    return colourPixels(shot, web.rect, PAGE_COLOUR, 6) > 0.5 * (web.rect[2] - web.rect[0]) * (web.rect[3] - web.rect[1]);
  }, 'the chat-app page on the screen');

  // The QR tab: a code of dark and light modules.
  await clickOn(xvfb, hook, 'MimologinBtn');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'QCodeLogin').shown, { what: 'the QR button' });
  win = await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame', 'the QR tab');
  assert.strictEqual(findIn(win, 'subTitle').text, 'Mimo 扫码登录');
  assert.strictEqual(findIn(win, 'IC_SCAN_TEXT').text, '请使用 Mimo 手机版扫描二维码登录');
  assert.strictEqual(findIn(win, 'IC_SCAN_OK').shown, false);
  const qr = findIn(win, 'QR_CODE');
  await waitUntil(async () => {
    shot = await shotOf(hook);
    const area = (qr.rect[2] - qr.rect[0]) * (qr.rect[3] - qr.rect[1]);
    const dark = inkPixels(shot, qr.rect, 60);
    return dark > area * 0.15 && dark < area * 0.85;
  }, 'the QR code on the screen');

  // Back to fast login through the account tab's link, and a pick.
  await clickOn(xvfb, hook, 'AccountLoginLinkStatic');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'FastLoginStatic').shown, { what: 'the fast-login link' });
  win = await toTab(xvfb, hook, 'FastLoginStatic', 'FastLoginFrame', 'the fast-login tab');
  ts = tiles(win);
  await clickOn(xvfb, hook, 'FastLoginUserAvatar');  // the first tile
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, first[0].uin);
  assert.strictEqual(ok.body.loginType, 0);
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});

test('an account signed in elsewhere while the window is open brings the fast-login link', async (t) => {
  const { client, hook, home, win: opened } = await openWindow(t, { xvfb, svc, settings: { CIRROLA_WEB_HOST: site.origin } });
  let win = opened;
  assert.strictEqual(findIn(win, 'AccountLoginFrame').shown, true);
  assert.strictEqual(findIn(win, 'FastLoginStatic').shown, false);
  assert.strictEqual(findIn(win, 'noFastButtonFrame').shown, true);
  signInElsewhere(home, svc, ACCOUNTS[2].account, ACCOUNTS[2].password);
  win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'FastLoginStatic').shown ? w : null;
  }, { what: 'the fast-login link', timeoutMs: 15000 });
  assert.strictEqual(findIn(win, 'fastButtonFrame').shown, true);
  assert.strictEqual(findIn(win, 'noFastButtonFrame').shown, false);
  // The tab stays; the link opens the fast-login tab with the account's tile.
  assert.strictEqual(findIn(win, 'AccountLoginFrame').shown, true);
  win = await toTab(xvfb, hook, 'FastLoginStatic', 'FastLoginFrame', 'the fast-login tab');
  assert.deepStrictEqual(tiles(win).map((x) => x.label), [ACCOUNTS[2].nick]);
  assert.strictEqual(findIn(win, 'GetNextUserBtn').shown, false);
  // Signed out there again: the tab goes back to the account form.
  execFileSync(path.join(path.dirname(process.env.CZLOGIN), 'sso_signin'),
               ['--url', svc.url, '--account', ACCOUNTS[2].account, '--sign-out'],
               { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountLoginFrame').shown, {
    what: 'the account tab back', timeoutMs: 15000,
  });
  await client.login.exit();
  await client.exited;
});

// The tiles are controls to the keyboard, as a GTK button with a picture is:
// Tab reaches each (a dotted ring drawn round it), Space on one signs its
// account in.
test('Tab reaches the fast-login tiles; Space on one signs its account in', async (t) => {
  const { xdotool } = require('../../../testing/gui');
  const prepare = (home) => { for (const a of ACCOUNTS.slice(0, 2)) signInElsewhere(home, svc, a.account, a.password); };
  const { client, hook, win: opened } = await openWindow(t, {
    xvfb, svc, prepare, settings: { CIRROLA_WEB_HOST: site.origin },
  });
  assert.strictEqual(findIn(opened, 'FastLoginFrame').shown, true);
  const x = xdotool(xvfb.env);
  const focusedTile = (w) => tiles(w).findIndex((tile) => tile.avatar.focused);
  const ringAround = (shot, [l, tp, r, b]) => {
    let n = 0;
    for (let i = l; i < r; i++) n += Math.max(...shot.pixel(i, tp).slice(0, 3)) < 200;
    return n;
  };
  const plain = ringAround(await shotOf(hook), tiles(opened)[0].avatar.rect);
  const seen = new Set();
  let win = opened;
  for (let i = 0; i < 20 && seen.size < 2; i++) {
    await x.key('Tab');
    await new Promise((r) => setTimeout(r, 150));
    win = loginWindow(await hook.tree());
    const k = focusedTile(win);
    if (k < 0) continue;
    seen.add(k);
    if (k === 0) {
      const rect = tiles(win)[0].avatar.rect;
      await waitUntil(async () => ringAround(await shotOf(hook), rect) > plain + 10, 'the ring round the first tile');
    }
  }
  assert.deepStrictEqual([...seen].sort(), [0, 1], 'Tab reached both tiles');
  // Back to the first tile, then Space.
  for (let i = 0; i < 20 && focusedTile(win) !== 0; i++) {
    await x.key('shift+Tab');
    await new Promise((r) => setTimeout(r, 150));
    win = loginWindow(await hook.tree());
  }
  assert.strictEqual(focusedTile(win), 0);
  const first = tiles(win)[0];
  await x.key('space');
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  const who = ACCOUNTS.find((a) => a.nick === first.label || a.account === first.label);
  assert.ok(who, `the tile's label ${first.label}`);
  assert.strictEqual(ok.body.uin, who.uin);
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
});
