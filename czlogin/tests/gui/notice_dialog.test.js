'use strict';
// The wrong-password notice as a dialog of the login window, with real input:
// for the window manager it is a modal dialog transient for the login window,
// minimised and restored with it, and the restored login window hands it the
// focus (Enter answers it at once); a login window the user moved partly off
// the screen's right edge stays mapped and where it is as the notice opens,
// and the notice lies fully on the screen, with a window manager and without.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const { findIn, xdotool, waitUntil, wmState } = require('../../../testing/gui');
const { startDesk, stopDesk, openWindow, loginWindow, typeAccount, typePassword } = require('./panel_app');

const CAROL = { account: 'carol@cirrola.example', password: 'carol-pass-7', uin: '5000000003', nick: '卡罗' };
const SCREEN = { width: 1024, height: 768 };

const desks = {};
before(async () => {
  desks.wm = await startDesk({ screen: SCREEN, config: { iterations: 1000 }, accounts: [CAROL] });
  assert.ok(desks.wm.xvfb.wm, 'a window manager runs');
  desks.bare = await startDesk({ screen: { ...SCREEN, wm: false }, config: { iterations: 1000 }, accounts: [CAROL] });
});
after(async () => {
  await stopDesk(desks.wm || {});
  await stopDesk(desks.bare || {});
});

function xprop(xvfb, hwnd, ...atoms) {
  return execFileSync('xprop', ['-id', String(hwnd), ...atoms],
                      { env: { ...process.env, ...xvfb.env }, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
}

// The structure events of an X window as xev reports them, from now on.
function watchStructure(t, xvfb, hwnd) {
  const xev = spawn('xev', ['-id', String(hwnd), '-event', 'structure'],
                    { env: { ...process.env, ...xvfb.env }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  xev.stdout.on('data', (d) => { out += d; });
  t.after(() => xev.kill());
  return { text: () => out, started: waitUntil(() => xev.pid, 'xev started') };
}

const noticeUp = (hook, what) => hook.waitFor((ws) => {
  const n = ws.find((w) => w.name === 'MessageWnd' && w.visible);
  // Placed: its surface where the dump has the window.
  return n && n.origin && n.screen && n.origin[0] === n.screen[0] && n.origin[1] === n.screen[1] ? n : null;
}, { what, timeoutMs: 15000 });

const noticeGone = (hook, what) =>
  hook.waitFor((ws) => !ws.some((w) => w.name === 'MessageWnd' && w.visible), { what, timeoutMs: 15000 });

// The login window with account and password typed (Enter then signs in
// from the password edit), moved so that a third of it lies beyond the
// screen's right edge: { client, hook, x, win } with the window's dump there.
async function typedAndMoved(t, xvfb, svc) {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await typeAccount(xvfb, hook, CAROL.account);
  await typePassword(xvfb, hook, 'not-the-password', client);
  const x = xdotool(xvfb.env);
  const w0 = loginWindow(await hook.tree());
  const width = w0.screen[2] - w0.screen[0];
  const left = SCREEN.width - Math.round((width * 2) / 3);
  const top = w0.screen[1];
  await x.run('windowmove', String(w0.hwnd), String(left), String(top));
  const win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return w && w.origin[0] === w.screen[0] && w.screen[0] === left &&
           w.screen[2] > SCREEN.width ? w : null;
  }, { what: 'the login window a third off the right edge' }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(loginWindow(await hook.tree()).screen)} asked ${left},${top}`);
  });
  return { client, hook, x, win };
}

function assertOnScreen(rect, what) {
  const [l, t, r, b] = rect;
  assert.ok(l >= 0 && t >= 0 && r <= SCREEN.width && b <= SCREEN.height, `${what}: ${JSON.stringify(rect)} on the screen`);
}

for (const kind of ['wm', 'bare']) {
  test(`(${kind === 'wm' ? 'with a window manager' : 'without a window manager'}) the login window moved partly ` +
       'off the screen stays mapped and in place as the notice opens; the notice lies on the screen', async (t) => {
    const { xvfb, svc } = desks[kind];
    const { client, hook, x, win } = await typedAndMoved(t, xvfb, svc);
    const events = watchStructure(t, xvfb, win.hwnd);
    await events.started;
    await new Promise((r) => setTimeout(r, 300));
    await x.key('Return');
    const notice = await noticeUp(hook, 'the wrong-password notice');
    assert.ok(findIn(notice, 'WndTips').text.includes('帐号或密码错误'));
    await new Promise((r) => setTimeout(r, 500));
    const now = loginWindow(await hook.tree());
    assert.deepStrictEqual(now.screen, win.screen, 'the login window where the user put it');
    assert.ok(!/UnmapNotify/.test(events.text()), `the login window was not unmapped:\n${events.text()}`);
    assert.ok(now.visible);
    assertOnScreen(notice.screen, 'the notice');
    // Its OK button reachable: a real click on it answers.
    const ok = findIn(notice, 'OKBtn');
    const cx = notice.origin[0] + Math.floor((ok.rect[0] + ok.rect[2]) / 2);
    const cy = notice.origin[1] + Math.floor((ok.rect[1] + ok.rect[3]) / 2);
    await x.run('mousemove', String(cx), String(cy), 'click', '1');
    await noticeGone(hook, 'the notice closed by a click on 确定');
    assert.deepStrictEqual(loginWindow(await hook.tree()).screen, win.screen, 'the login window still in place');
    await client.login.exit();
    await client.exited;
  });
}

test('the notice is a modal dialog of the login window; minimised and restored by the window manager, ' +
     'Enter closes it', async (t) => {
  const { xvfb, svc } = desks.wm;
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await typeAccount(xvfb, hook, CAROL.account);
  await typePassword(xvfb, hook, 'not-the-password', client);
  const x = xdotool(xvfb.env);
  const owner = loginWindow(await hook.tree());
  await x.key('Return');
  const notice = await noticeUp(hook, 'the wrong-password notice');
  const props = xprop(xvfb, notice.hwnd, '_NET_WM_WINDOW_TYPE', 'WM_TRANSIENT_FOR', '_NET_WM_STATE', '_NET_WM_ALLOWED_ACTIONS');
  assert.match(props, /_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_DIALOG/, props);
  const transient = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(props);
  assert.ok(transient && Number(transient[1]) === Number(owner.hwnd), `transient for the login window:\n${props}`);
  assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_MODAL/, props);
  // No maximise of its own (minimising it minimises its owner with it).
  assert.doesNotMatch(props, /_NET_WM_ACTION_MAXIMIZE/, props);
  // The window manager minimises it, and the login window with it.
  await x.run('windowminimize', String(notice.hwnd));
  await waitUntil(() => wmState(xvfb.env, owner.hwnd) === 'Iconic', 'the login window minimised with its notice', 10000);
  // Restored from the window list: the login window asked to be active.
  await x.run('windowactivate', String(owner.hwnd));
  await waitUntil(() => wmState(xvfb.env, owner.hwnd) === 'Normal', 'the login window restored', 10000);
  await hook.waitFor((ws) => ws.some((w) => w.name === 'MessageWnd' && w.visible), { what: 'the notice back' });
  await new Promise((r) => setTimeout(r, 500));
  await x.key('Return');
  await noticeGone(hook, 'the notice closed by Enter after the restore');
  await client.login.exit();
  await client.exited;
});
