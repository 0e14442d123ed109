'use strict';
// The login window under Xvfb with the loopback sign-on service: the
// platform package with the loopback settings (the product's web site, the
// head-image service), the program started the desktop client's way, and
// real input (xdotool) on the window's elements.
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre, findIn, waitUntil } = require('../../../testing/gui');
const { startService, passwordDigest } = require('../../../testing/sso_service/client');
const { PROGRAM, makeHome, startLogin, screenshotDrawn, assertNoSecrets } = require('./login_app');

const WINDOW = 'Cirrola_login';
// The staged platform package, beside the program's folder.
const PACKAGE = path.join(path.dirname(path.dirname(PROGRAM || '.')), 'platform.zpc');
const BUILD_BIN = path.dirname(PROGRAM || '.');

// What a test file's tests share: an Xvfb of its own (screen: startXvfb's
// options) and the loopback sign-on service, with config posted to its
// /test/config when given and the accounts ({ account, password, uin, nick })
// made. Resolves to { xvfb, svc }; what was started is stopped again when a
// later step fails.
async function startDesk({ screen, config, accounts = [] } = {}) {
  const desk = {};
  try {
    desk.xvfb = await startXvfb(screen);
    desk.svc = await startService();
    if (config) await desk.svc.client.post('/test/config', config);
    for (const { account, password, uin, nick } of accounts)
      await desk.svc.client.post('/test/accounts', { account, password, uin, nickName: nick });
    return desk;
  } catch (e) {
    await stopDesk(desk);
    throw e;
  }
}

async function stopDesk({ xvfb, svc } = {}) {
  if (svc) await svc.stop();
  if (xvfb) await xvfb.stop();
}

// A copy of the platform package in home with settings replaced
// ({ CIRROLA_WEB_HOST: origin, MIMO_AVATAR_URL: base, ... }).
function makePackage(home, settings = {}) {
  const pkg = path.join(home.root, 'platform.zpc');
  fs.cpSync(PACKAGE, pkg, { recursive: true });
  const texts = path.join(pkg, 'i18n', '2052', 'platform.txt');
  let lines = fs.readFileSync(texts, 'utf8').split('\n');
  for (const [key, value] of Object.entries(settings)) {
    lines = lines.filter((l) => !l.startsWith(`${key}=`));
    lines.push(`${key}=${value}`);
  }
  fs.writeFileSync(texts, lines.join('\n') + '\n');
  return pkg;
}

// Starts the program on the service with a package of its own; the login
// window is not asked for yet.
async function startPanel({ xvfb, home, svc, settings = {}, env = {}, client, args = [] }) {
  const pkg = makePackage(home, { MIMO_AVATAR_URL: svc.url, ...settings });
  return startLogin({
    xvfb, home, client, args,
    env: {
      PASSGATE_SERVICE_URL: svc.url, CIRROLA_PLATFORM_PACKAGE: pkg, NO_AT_BRIDGE: '1', CZLOGIN_TEST_COMMANDS: '1', ...env,
    },
  });
}

function loginWindow(ws) {
  return ws.find((w) => w.name === WINDOW);
}

// The login window once it is shown and on the screen (real input reaches
// it only then), from a dump made once the window manager has placed it:
// its drawing surface's screen origin (what clicks and X window look-ups go
// by) is then the client area's top-left, not the origin from before.
async function waitShown(hook, what = 'the login window') {
  const w = await hook.waitFor((ws) => {
    const x = loginWindow(ws);
    const placed = x && x.origin && x.screen && x.origin[0] === x.screen[0] && x.origin[1] === x.screen[1];
    return x && x.visible && placed ? x : null;
  }, { what, timeoutMs: 15000 });
  await screenshotDrawn(hook, WINDOW);
  return w;
}

async function element(hook, name, window = WINDOW) {
  const found = await hook.find(name, window);
  assert.ok(found, `${name} is in ${window}`);
  return found;
}

// A real click on an element (dx, dy from its centre).
async function clickOn(xvfb, hook, name, { dx = 0, dy = 0, window = WINDOW } = {}) {
  const { element: e, window: w } = await element(hook, name, window);
  assert.ok(e.shown, `${name} is shown`);
  const c = screenCentre(w, e);
  await xdotool(xvfb.env).run('mousemove', String(c.x + dx), String(c.y + dy), 'click', '1');
}

// A real click on an element, then the tab whose frame it names shown:
// the login window's dump.
async function toTab(xvfb, hook, name, frame, what = `${frame} after a click on ${name}`) {
  await clickOn(xvfb, hook, name);
  return hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return w && findIn(w, frame).shown ? w : null;
  }, { what });
}

async function moveTo(xvfb, x, y) {
  await xdotool(xvfb.env).run('mousemove', String(x), String(y));
}

async function typeText(xvfb, text) {
  await xdotool(xvfb.env).type(text);
}

// Types an account into the account box with real input (what was there is
// selected and replaced).
async function typeAccount(xvfb, hook, account) {
  await clickOn(xvfb, hook, 'AccountEdit', { dx: -60 });
  const before = findIn(loginWindow(await hook.tree()), 'AccountEdit').text || '';
  if (before.length) {
    await xdotool(xvfb.env).key('End');
    await xdotool(xvfb.env).run('key', '--repeat', String(before.length + 2), 'BackSpace');
  }
  await typeText(xvfb, account);
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').text === account, { what: 'the account typed' });
}

// The name of the element that has the focus in a window of the dump (an
// unnamed one, such as the password control's inner element, by the name of
// the element it sits in), or null.
function focusedIn(win) {
  let found = null;
  const walk = (e, holder) => {
    if (found) return;
    if (e.focused) found = e.name || holder;
    for (const c of e.children || []) walk(c, e.name || holder);
  };
  walk(win, win.name);
  return found;
}

let commandId = 0;
// The login window's state through the program's test commands.
async function panelState(client) {
  const id = `panel-${++commandId}`;
  client.writeLine({ op: 'panel', id });
  return client.waitForJson((j) => j.id === id, { timeoutMs: 10000 });
}

// Types a password into the secure password control with real input; waits
// until the control holds all of it (the keys reach the secure edit's own
// window, which takes them in its own time).
async function typePassword(xvfb, hook, password, client) {
  await clickOn(xvfb, hook, 'PasswordEdit', { dx: -100 });
  await new Promise((r) => setTimeout(r, 300));
  await typeText(xvfb, password);
  if (!client) {
    await new Promise((r) => setTimeout(r, 300));
    return;
  }
  const deadline = Date.now() + 10000;
  for (;;) {
    const s = await panelState(client);
    if (s.passwordLength >= password.length) return;
    if (Date.now() > deadline) throw new Error(`the password control holds ${s.passwordLength} characters`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The pixels of a rectangle (window coordinates) of a screenshot that are
// not near white.
function inkPixels(shot, [l, t, r, b], limit = 200) {
  let n = 0;
  for (let y = t; y < b; y++) {
    for (let x = l; x < r; x++) {
      const [pr, pg, pb] = shot.pixel(x, y);
      if (Math.min(pr, pg, pb) < limit) n++;
    }
  }
  return n;
}

// The number of pixels of a rectangle within tolerance of a colour.
function colourPixels(shot, [l, t, r, b], [cr, cg, cb], tolerance = 16) {
  let n = 0;
  for (let y = t; y < b; y++) {
    for (let x = l; x < r; x++) {
      const [pr, pg, pb] = shot.pixel(x, y);
      if (Math.abs(pr - cr) <= tolerance && Math.abs(pg - cg) <= tolerance && Math.abs(pb - cb) <= tolerance) n++;
    }
  }
  return n;
}

// The notice that is up (the message box): its text, once answered with a
// real click on answer (OKBtn or CancelBtn). The click waits until the
// notice is on the screen, its blue OK button drawn where the dump has it: a
// window the dump calls visible may not be mapped yet, and a click before
// that goes to the window under it.
async function answerNotice(xvfb, hook, { answer = 'OKBtn', what }) {
  const dialog = await hook.waitFor((ws) => ws.find((w) => w.name === 'MessageWnd' && w.visible),
                                    { what: `the notice of ${what}`, timeoutMs: 15000 });
  const [l, t, , b] = findIn(dialog, 'OKBtn').rect;
  const blue = ([r, , bl]) => bl > 180 && r < 120;  // its colour, also under the pointer
  await waitUntil(async () => blue((await hook.screenshotDrawn('MessageWnd')).pixel(l + 4, Math.floor((t + b) / 2))),
                  `the notice of ${what} on the screen`);
  const text = findIn(dialog, 'WndTips').text;
  await clickOn(xvfb, hook, answer, { window: 'MessageWnd' });
  await hook.waitFor((ws) => !ws.some((w) => w.name === 'MessageWnd' && w.visible), { what: 'the notice to close' });
  return text;
}

// The X windows inside a window of the tree dump that lie within one of its
// rectangles (window coordinates) and are more than a pixel wide (both in the
// dump's units: the server's pixels over the window's scale), as the X
// server has them: [{ id, mapState }] with mapState "IsViewable",
// "IsUnMapped" or "IsUnviewable". The secure password edit is such a window
// of its own at the password control's place.
function nativeWindowsIn(xvfb, win, [l, t, r, b]) {
  const env = { ...process.env, ...xvfb.env };
  const xwininfo = (...args) => execFileSync('xwininfo', args, { env, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
  // The server's pixels are the dump's units times the window's scale.
  const s = win.scale || 1;
  const [ox, oy] = win.origin;
  const out = [];
  for (const line of xwininfo('-tree', '-id', String(win.hwnd)).split('\n')) {
    // "0x400003 "name": ("class" "Class")  200x20+35+138  +357+324"
    const m = /^\s+(0x[0-9a-f]+)\s.*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$/.exec(line);
    if (!m) continue;
    const [width, height, x, y] = m.slice(2).map((v) => Number(v) / s);
    if (width < 2 || height < 2) continue;
    if (x - ox < l || y - oy < t || x - ox + width > r || y - oy + height > b) continue;
    out.push({ id: m[1], mapState: /Map State: (\w+)/.exec(xwininfo('-id', m[1]))[1] });
  }
  return out;
}

// Waits (bounded) until the X windows within rect (window coordinates) of the
// login window have the map states expected, and fails with the last ones
// seen otherwise. Each look takes the window from a fresh tree dump: the
// screen origin of a dump made as the window was shown can be from before
// the window manager placed the window, and a map or unmap after a tab
// switch reaches the X server a little later.
async function assertNativeWindows(xvfb, hook, rect, expected, what) {
  let states;
  try {
    await waitUntil(async () => {
      states = nativeWindowsIn(xvfb, loginWindow(await hook.tree()), rect).map((w) => w.mapState);
      return JSON.stringify(states) === JSON.stringify(expected);
    }, what, 10000);
  } catch {
    assert.deepStrictEqual(states, expected, what);
  }
}

// Fails when a password, or the digest the password control makes of it, is
// in anything the program wrote: a file below home (its log, its stores and
// settings) or the standard output and error of the clients' programs.
// Answers how many places were searched.
function assertPasswordNotWritten(home, clients, password) {
  const texts = {};
  clients.forEach((c, i) => {
    texts[`stdout ${i}`] = c.stdout;
    texts[`stderr ${i}`] = c.stderr;
  });
  assert.ok(fs.existsSync(home.logFile), 'the program wrote its log');
  return assertNoSecrets({ folders: [home.root], texts }, [
    { name: 'password', text: password },
    { name: 'password digest', hex: passwordDigest(password).toString('hex') },
  ]);
}

// Signs an account in as another program of this computer (the quick-login
// list of the program's control), in home's folders.
function signInElsewhere(home, svc, account, password) {
  execFileSync(path.join(BUILD_BIN, 'sso_signin'), ['--url', svc.url, '--account', account, '--password', password],
               { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
}

// A test's own home with the program started on it and its login window on
// the screen: { home, app, client, hook, win }; both go when the test ends.
// Given a home (an earlier run's), the program starts on that one, which its
// owner removes. prepare(home) runs before the program starts.
async function openWindow(t, { xvfb, svc, home: given, settings, env, client, prepare } = {}) {
  const home = given || makeHome();
  if (!given) t.after(() => home.remove());
  if (prepare) await prepare(home);
  const app = await startPanel({ xvfb, home, svc, settings, env, client });
  t.after(() => app.stop());
  await app.client.login.startUp();
  const win = await waitShown(app.hook);
  return { home, app, client: app.client, hook: app.hook, win };
}

// Types account and password with real input and presses the login button.
async function signIn(xvfb, hook, account, password, client) {
  await typeAccount(xvfb, hook, account);
  await typePassword(xvfb, hook, password, client);
  await clickOn(xvfb, hook, 'AccountLoginBtn');
}

// Signs the account in with automatic login ticked, typed with real input,
// then has the client end the program with end: 'exit' keeps the remembered
// credential for the next start's automatic login, 'logOut' (what
// signInRememberedThenLogOut does) leaves the account remembered while the
// service no longer takes its credential. The first run's
// { home, app, client, hook, win }.
async function signInRemembered(t, { xvfb, svc }, { account, password }, { end = 'exit' } = {}) {
  const first = await openWindow(t, { xvfb, svc });
  await typeAccount(xvfb, first.hook, account);
  await clickOn(xvfb, first.hook, 'AutoLoginCbx', { dx: -60 });
  await first.hook.waitFor((ws) => findIn(loginWindow(ws), 'AutoLoginCbx').checked, { what: 'automatic login ticked' });
  await typePassword(xvfb, first.hook, password, first.client);
  await clickOn(xvfb, first.hook, 'AccountLoginBtn');
  await first.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(await first.client.login[end](), 0);
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });
  return first;
}

function signInRememberedThenLogOut(t, services, who) {
  return signInRemembered(t, services, who, { end: 'logOut' });
}

module.exports = {
  startDesk, stopDesk, WINDOW, PACKAGE, makePackage, startPanel, loginWindow, waitShown, element, clickOn, toTab,
  moveTo, typeText, typeAccount, typePassword, focusedIn, panelState, openWindow, signIn, inkPixels, colourPixels,
  answerNotice,
  nativeWindowsIn, assertNativeWindows, assertPasswordNotWritten, signInElsewhere, signInRemembered,
  signInRememberedThenLogOut,
};
