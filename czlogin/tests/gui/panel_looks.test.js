'use strict';
// What the login window shows on each tab, under Xvfb with real input and
// checked by pixel: the window keeps its size on every tab; the QR and
// chat-app tabs show nothing of the password control; centred texts are
// centred; the agreement notice covers the tab and nothing around it; the
// proxy settings' disabled boxes look disabled; the empty-password tip goes
// with its tab.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { PageServer, REPORT_SCRIPT, findIn, waitUntil } = require('../../../testing/gui');
const { screenshotDrawn } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, loginWindow, clickOn, toTab, typeAccount, typePassword, panelState,
  inkPixels, colourPixels, assertNativeWindows, signInElsewhere,
} = require('./panel_app');

const PAGE_COLOUR = [0x30, 0x60, 0xa0];
const TIP_BACKGROUND = [0xff, 0xf8, 0xdc];
const ALICE = { account: 'alice', password: 'alice-pass-1', uin: '5000000001', nick: '爱丽丝' };
const BOB = { account: 'bob', password: 'bob-pass-2', uin: '5000000002', nick: '鲍勃' };

let xvfb;
let svc;
let site;
before(async () => {
  ({ xvfb, svc } = await startDesk({
    screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [ALICE, BOB],
  }));
  site = await PageServer.start();
  site.page('/pc-login-new.html', `<!doctype html><html><body style="margin:0;background:#3060a0">
    <p style="color:#fff">Talko</p><script>${REPORT_SCRIPT}
    window.addEventListener('load', function () { report({ loaded: true }); });</script></body></html>`);
});
after(async () => {
  if (site) await site.stop();
  await stopDesk({ xvfb, svc });
});

function open(t, { elsewhere = [] } = {}) {
  return openWindow(t, {
    xvfb, svc, settings: { CIRROLA_WEB_HOST: site.origin },
    prepare: (home) => { for (const a of elsewhere) signInElsewhere(home, svc, a.account, a.password); },
  });
}

// The window's size as the X server placed it.
function sizeOf(win) {
  const [l, t, r, b] = win.screen;
  return [r - l, b - t];
}

function area([l, t, r, b]) {
  return Math.max(0, r - l) * Math.max(0, b - t);
}

function intersect(a, b) {
  return [Math.max(a[0], b[0]), Math.max(a[1], b[1]), Math.min(a[2], b[2]), Math.min(a[3], b[3])];
}

// The columns of a rectangle that hold text (pixels darker than limit):
// [first, last], or null.
function inkColumns(shot, [l, t, r, b], limit = 160) {
  let first = null;
  let last = null;
  for (let x = l; x < r; x++) {
    for (let y = t; y < b; y++) {
      const [pr, pg, pb] = shot.pixel(x, y);
      if (Math.min(pr, pg, pb) < limit) {
        if (first === null) first = x;
        last = x;
        break;
      }
    }
  }
  return first === null ? null : [first, last];
}

function assertCentred(shot, rect, what) {
  const ink = inkColumns(shot, rect);
  assert.ok(ink, `${what}: text on the screen`);
  const middle = (rect[0] + rect[2]) / 2;
  const inkMiddle = (ink[0] + ink[1]) / 2;
  assert.ok(Math.abs(inkMiddle - middle) <= 3, `${what}: text at ${ink} in ${rect} is centred`);
}

// The pixels of a rectangle, as one text, to compare two screenshots.
function pixelsOf(shot, [l, t, r, b]) {
  const out = [];
  for (let y = t; y < b; y++) for (let x = l; x < r; x++) out.push(shot.pixel(x, y).slice(0, 3).join(','));
  return out.join(' ');
}

// The secure edit inside its frame.
function passwordControl(win) {
  return findIn(win, 'PasswordEdit').children.find((c) => c.custom);
}

test('the window keeps its size on every tab', async (t) => {
  site.reports = [];
  const { client, hook, home, win } = await open(t);
  const sizes = { account: sizeOf(win) };
  // The chat-app tab once its page (loaded in the background) is ready.
  await site.waitForReport((v) => v.loaded, { what: 'the chat-app page loaded' });
  const talko = await toTab(xvfb, hook, 'TalkologinBtn', 'TKCodeLoginFrame');
  const web = findIn(talko, 'TKCodeLoginWebkit').rect;
  await waitUntil(async () => colourPixels(await screenshotDrawn(hook, WINDOW), web, PAGE_COLOUR, 6) > 0.5 * area(web),
                  'the chat-app page on the screen');
  sizes.talko = sizeOf(loginWindow(await hook.tree()));
  await toTab(xvfb, hook, 'MimologinBtn', 'AccountLoginFrame');
  sizes.qr = sizeOf(await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame'));
  sizes.back = sizeOf(await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame'));
  // An account signed in elsewhere: the fast-login tab.
  signInElsewhere(home, svc, BOB.account, BOB.password);
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'FastLoginStatic').shown,
                     { what: 'the fast-login link', timeoutMs: 15000 });
  sizes.fast = sizeOf(await toTab(xvfb, hook, 'FastLoginStatic', 'FastLoginFrame'));
  assert.deepStrictEqual(sizes, {
    account: [380, 396], talko: [380, 396], qr: [380, 396], back: [380, 396], fast: [380, 396],
  });
  await client.login.exit();
  await client.exited;
});

test('the QR and chat-app tabs show nothing of the password control', async (t) => {
  const { client, hook, win: opened } = await open(t);
  // Typed dots in the password control, then the keyboard focus back in
  // the account box.
  const typed = 'dots-dots';
  await typePassword(xvfb, hook, typed, client);
  const pwd = passwordControl(opened).rect;
  await clickOn(xvfb, hook, 'AccountEdit', { dx: -60 });
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').focused, { what: 'the account box focused' });
  // The secure edit is an X window of its own at the control's place: on
  // the screen on this tab, off it (it takes no keys then) on the others.
  const editWindow = (expected, what) => assertNativeWindows(xvfb, hook, pwd, expected, what);
  await editWindow(['IsViewable'], 'the secure edit on the account tab');

  let win = await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame');
  const qr = findIn(win, 'QR_CODE').rect;
  let shot;
  await waitUntil(async () => {
    shot = await screenshotDrawn(hook, WINDOW);
    const dark = inkPixels(shot, qr, 60);
    return dark > area(qr) * 0.15 && dark < area(qr) * 0.85;
  }, 'the QR code on the screen');
  // Where the control stood: the panel's white left of the code, the code's
  // modules over it (a band across the code would be white).
  const beside = [pwd[0], pwd[1], qr[0] - 1, pwd[3]];
  assert.strictEqual(inkPixels(shot, beside), 0, 'no dots or prompt left of the code');
  const over = intersect(pwd, qr);
  assert.ok(inkPixels(shot, over, 60) > area(over) * 0.1, `the code is whole where the control stood (${over})`);
  await editWindow(['IsUnMapped'], 'the secure edit on the QR tab');

  await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  win = await toTab(xvfb, hook, 'TalkologinBtn', 'TKCodeLoginFrame');
  const web = findIn(win, 'TKCodeLoginWebkit').rect;
  await waitUntil(async () => {
    shot = await screenshotDrawn(hook, WINDOW);
    return colourPixels(shot, web, PAGE_COLOUR, 6) > 0.5 * area(web);
  }, 'the chat-app page on the screen');
  assert.strictEqual(colourPixels(shot, pwd, PAGE_COLOUR, 6), area(pwd), 'the page where the control stood');
  // The page covers the place; the secure edit is not under it either.
  await editWindow(['IsUnMapped'], 'the secure edit on the chat-app tab');

  // Back on the account tab the control shows what was typed.
  await toTab(xvfb, hook, 'MimologinBtn', 'AccountLoginFrame');
  assert.strictEqual((await panelState(client)).passwordLength, typed.length);
  await waitUntil(async () => inkPixels(await screenshotDrawn(hook, WINDOW), pwd, 120) > 20, 'the dots again');
  await editWindow(['IsViewable'], 'the secure edit back on the account tab');
  await client.login.exit();
  await client.exited;
});

test('centred texts are centred; the agreement notice covers the tab and nothing around it', async (t) => {
  const { client, hook, win } = await open(t, { elsewhere: [ALICE, BOB] });
  const labels = findIn(win, 'FastLoginStackPanel').children.map((tile) => findIn(tile, 'FastLoginUserName'));
  assert.strictEqual(labels.length, 2);
  let shot = await screenshotDrawn(hook, WINDOW);
  await waitUntil(async () => {
    shot = await screenshotDrawn(hook, WINDOW);
    return labels.every((l) => inkColumns(shot, l.rect));
  }, 'the names under the head images');
  for (const l of labels) assertCentred(shot, l.rect, `the name ${l.text}`);

  // The parts around the tab, before the notice.
  const around = ['subTitle', 'ProxySettingBtn', 'AccountLoginLinkStatic'].map((n) => [n, findIn(win, n).rect]);
  const clear = shot;
  await clickOn(xvfb, hook, 'ProcotolCbx', { dx: -45 });
  const noticed = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'NoReadProtocolFrame').shown ? w : null;
  }, { what: 'the notice' });
  const text = findIn(noticed, 'needReadStatic');
  await waitUntil(async () => {
    shot = await screenshotDrawn(hook, WINDOW);
    return inkColumns(shot, text.rect);
  }, 'the notice\'s text');
  assertCentred(shot, text.rect, 'the notice');
  for (const [name, rect] of around)
    assert.strictEqual(pixelsOf(shot, rect), pixelsOf(clear, rect), `${name} looks as without the notice`);
  // The head images are under the notice.
  for (const tile of findIn(win, 'FastLoginStackPanel').children) {
    const [l, t0, r, b] = findIn(tile, 'FastLoginUserAvatar').rect;
    const [cx, cy] = [Math.floor((l + r) / 2), Math.floor((t0 + b) / 2)];
    assert.strictEqual(inkPixels(shot, [cx - 10, cy - 10, cx + 10, cy + 10], 230), 0, 'the head image is covered');
  }

  // The QR tab with the notice: the title and the network settings stay.
  await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  const qrWin = await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame');
  assert.strictEqual(findIn(qrWin, 'NoReadProtocolFrame').shown, true);
  await waitUntil(async () => {
    shot = await screenshotDrawn(hook, WINDOW);
    return inkColumns(shot, findIn(qrWin, 'needReadStatic').rect);
  }, 'the notice on the QR tab');
  const button = findIn(qrWin, 'ProxySettingBtn').rect;
  assert.strictEqual(pixelsOf(shot, button), pixelsOf(clear, button), 'the network settings button whole');
  assert.ok(inkPixels(shot, findIn(qrWin, 'subTitle').rect, 120) > 20, 'the title shows');
  const [ql, qt, qr] = findIn(qrWin, 'QR_CODE').rect;
  const above = findIn(qrWin, 'needReadStatic').rect[1];
  assert.strictEqual(inkPixels(shot, [ql, qt, qr, above], 60), 0, 'the code is covered');
  assertCentred(shot, findIn(qrWin, 'needReadStatic').rect, 'the notice on the QR tab');
  await client.login.exit();
  await client.exited;
});

test('the proxy settings\' disabled boxes look disabled', async (t) => {
  const { client, hook } = await open(t);
  await clickOn(xvfb, hook, 'ProxySettingBtn');
  const proxy = await hook.waitFor((ws) => ws.find((w) => w.name === 'ProxySettingWnd' && w.visible),
                                   { what: 'the proxy settings' });
  const boxes = ['SettingProxyAddressEdit', 'SettingProxyPortEdit', 'SettingProxyNameEdit', 'SettingProxyPwdEdit'];
  for (const name of boxes) assert.strictEqual(findIn(proxy, name).enabled, false, name);
  // The inside of a box (away from its border).
  const inside = (name) => {
    const [l, t0, r, b] = findIn(proxy, name).rect;
    return [l + 4, t0 + 4, r - 4, b - 4];
  };
  const colours = (shot, name) => new Set(pixelsOf(shot, inside(name)).split(' '));
  const disabled = await screenshotDrawn(hook, 'ProxySettingWnd');
  const off = boxes.map((n) => [...colours(disabled, n)]);
  for (const c of off) assert.deepStrictEqual(c, off[0], 'every disabled box alike, of one colour');

  // The HTTP proxy: the boxes enabled, white.
  await hook.select('SettingProxyTypeCombox', 1);
  await hook.waitFor((ws) => findIn(ws.find((w) => w.name === 'ProxySettingWnd'), 'SettingProxyAddressEdit').enabled,
                     { what: 'the boxes enabled' });
  await waitUntil(async () => {
    const on = [...colours(await screenshotDrawn(hook, 'ProxySettingWnd'), 'SettingProxyAddressEdit')];
    return on.length === 1 && on[0] === '255,255,255';
  }, 'the enabled boxes white');
  const sum = (c) => c.split(',').map(Number).reduce((a, b) => a + b, 0);
  assert.strictEqual(off[0].length, 1);
  assert.ok(sum(off[0][0]) <= 3 * 255 - 9, `disabled ${off[0]} is greyer than the enabled white`);
  await client.login.exit();
  await client.exited;
});

test('the empty-password tip goes with its tab', async (t) => {
  const { client, hook } = await open(t, { elsewhere: [BOB] });
  await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  await typeAccount(xvfb, hook, ALICE.account);
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  const tip = await hook.waitFor((ws) => ws.find((w) => w.name !== WINDOW && w.visible && JSON.stringify(w).includes('密码为空')),
                                 { what: 'the empty-password tip' });
  const win = await toTab(xvfb, hook, 'FastLoginStatic', 'FastLoginFrame');
  const shown = (await hook.tree()).filter((w) => w.visible && JSON.stringify(w).includes('密码为空'));
  assert.deepStrictEqual(shown, [], 'the tip is gone');
  // Where it was, the fast-login tab shows no trace of it.
  const [ox, oy] = win.origin;
  const place = [tip.screen[0] - ox, tip.screen[1] - oy, tip.screen[2] - ox, tip.screen[3] - oy];
  await waitUntil(async () => colourPixels(await screenshotDrawn(hook, WINDOW), place, TIP_BACKGROUND, 4) === 0,
                  'no tip on the screen');
  // Back on the account tab the form takes the next attempt: no tip comes
  // back, and the typed password signs in.
  await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  const tips = (await hook.tree()).filter((w) => w.visible && JSON.stringify(w).includes('密码为空'));
  assert.deepStrictEqual(tips, [], 'no tip on the account tab');
  await typePassword(xvfb, hook, ALICE.password, client);
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  assert.strictEqual((await client.waitFor('loginSuccess', { timeoutMs: 20000 })).body.uin, ALICE.uin);
  await client.login.exit();
  await client.exited;
});
