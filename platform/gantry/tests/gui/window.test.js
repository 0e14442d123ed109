'use strict';
// The framework's window under Xvfb: the tree dump and screenshots of the
// test hook show what a user sees, and real input (xdotool) reaches the
// elements; a tip follows its owner window on and off the screen.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {
  startXvfb, xdotool, screenCentre, near, findIn, encodeSolidPng, startWindowProgram, makeTestPackage, waitUntil,
} = require('../../../../testing/gui');

const SHOW = process.env.GANTRY_SHOW;
const DATA = process.env.GANTRY_TEST_DATA || path.join(__dirname, '..', 'data');

let xvfb;
let pkg;

before(async () => {
  assert.ok(SHOW, 'GANTRY_SHOW names the test program');
  xvfb = await startXvfb();
  pkg = makeTestPackage(DATA, 'gantry-gui-');
  fs.mkdirSync(path.join(pkg.package, 'theme', 'Dialog'), { recursive: true });
  fs.writeFileSync(path.join(pkg.package, 'theme', 'Dialog', 'icon.png'), encodeSolidPng(32, 32, [0, 160, 0]));
});

after(async () => {
  if (xvfb) await xvfb.stop();
  if (pkg) pkg.remove();
});

// Starts the program; resolves to { hook, events, exited, kill }; exited
// tells the standard error too.
async function show(args) {
  const app = await startWindowProgram(SHOW, ['--package', pkg.package, ...args], { xvfb, hookDir: pkg.work });
  // Real input goes by where a window is on the screen: wait until the window
  // manager has placed every shown window (its drawing surface's origin is
  // the client area the framework keeps, not the origin from before).
  await app.hook.waitFor((ws) => ws.every((w) => !w.visible || !w.origin || !w.screen ||
                                                   (w.origin[0] === w.screen[0] && w.origin[1] === w.screen[1])),
                         { what: 'the windows placed by the window manager', timeoutMs: 10000 });
  // ...and drawn: a click before the window is mapped goes to what lies below.
  for (const w of await app.hook.tree()) if (w.visible) await app.hook.screenshotDrawn(w.name);
  const exited = app.exited.then((end) => ({ ...end, stderr: app.stderr() }));
  return { hook: app.hook, events: app.lines, exited, kill: app.kill };
}

test('tree dump and screenshot show the window as laid out', async () => {
  const app = await show(['platformxtml:ShowTest.xml|ShowWnd']);
  try {
    const windows = await app.hook.tree();
    const win = windows.find((w) => w.name === 'ShowWnd');
    assert.ok(win.visible);
    assert.deepStrictEqual(findIn(win, 'Banner').rect, [10, 10, 410, 50]);
    assert.strictEqual(findIn(win, 'Title').text, '标题 Title');
    assert.strictEqual(findIn(win, 'OKBtn').state, 'BlueButton');
    assert.strictEqual(findIn(win, 'KindCombo').items[1], 'HTTP代理');
    assert.ok(!('text' in findIn(win, 'PwdEdit')), 'a password edit never shows its text');
    const shot = await app.hook.screenshotDrawn('ShowWnd');
    assert.strictEqual(shot.width, 420);
    assert.strictEqual(shot.height, 320);
    // The banner's red right of its title, the theme icon's green, the
    // state's blue on the OK button, the window's white.
    assert.ok(near(shot.pixel(400, 30), [255, 0, 0]), `banner ${shot.pixel(400, 30)}`);
    const icon = findIn(win, 'Icon').rect;
    assert.ok(near(shot.pixel((icon[0] + icon[2]) >> 1, (icon[1] + icon[3]) >> 1), [0, 160, 0]), 'icon');
    const ok = findIn(win, 'OKBtn').rect;
    assert.ok(near(shot.pixel(ok[0] + 4, ok[1] + 4), [0x1e, 0x64, 0xc8]), `button ${shot.pixel(ok[0] + 4, ok[1] + 4)}`);
    assert.ok(near(shot.pixel(5, 300), [255, 255, 255]), 'window background');
    await app.hook.close('ShowWnd');
    const end = await app.exited;
    assert.strictEqual(end.code, 0, end.stderr);
  } finally {
    app.kill();
    app.hook.end();
  }
});

test('real input: a click and typing reach the elements and the dump shows them', async () => {
  const app = await show(['platformxtml:ShowTest.xml|ShowWnd']);
  const x = xdotool(xvfb.env);
  try {
    let found = await app.hook.find('NameEdit');
    let c = screenCentre(found.window, found.element);
    await x.click(c.x, c.y);
    await app.hook.waitFor((t) => findIn(t[0], 'NameEdit').focused, { what: 'the edit to take the focus' });
    await x.type('hello 1');
    const text = await app.hook.waitFor((t) => findIn(t[0], 'NameEdit').text === 'hello 1' && 'typed',
                                        { what: 'the typed text' });
    assert.ok(text);
    assert.ok(app.events.filter((e) => e.event === 448 && e.source === 'NameEdit').length >= 7);
    // Typing into the password edit changes it but the dump holds no text.
    found = await app.hook.find('PwdEdit');
    c = screenCentre(found.window, found.element);
    await x.click(c.x, c.y);
    await x.type('s3cret');
    await waitUntil(() => app.events.filter((e) => e.event === 448 && e.source === 'PwdEdit').length === 6,
                    'the password changes');
    assert.ok(!JSON.stringify(await app.hook.tree()).includes('s3cret'));
    // A real click on the button raises its click event.
    found = await app.hook.find('OKBtn');
    c = screenCentre(found.window, found.element);
    await x.click(c.x, c.y);
    await waitUntil(() => app.events.find((e) => e.event === 4099 && e.source === 'OKBtn'), 'the click');
    // The hovered button is drawn in its hover look.
    const shot = await app.hook.screenshot('ShowWnd');
    const r = found.element.rect;
    assert.ok(near(shot.pixel(r[0] + 4, r[1] + 4), [0x2a, 0x74, 0xdc]), `hover ${shot.pixel(r[0] + 4, r[1] + 4)}`);
    // Enter in the edit: the key event with its key.
    found = await app.hook.find('NameEdit');
    c = screenCentre(found.window, found.element);
    await x.click(c.x, c.y);
    await x.key('Return');
    await waitUntil(() => app.events.find((e) => e.event === 453 && e.source === 'NameEdit' && e.data.key === 13),
                    'the Enter key event');
  } finally {
    app.kill();
    app.hook.end();
    await app.exited;
  }
});

test('hook input: select, check and close as a user would', async () => {
  const app = await show(['platformxtml:ShowTest.xml|ShowWnd']);
  try {
    await app.hook.select('KindCombo', 1);
    await waitUntil(() => app.events.find((e) => e.event === 384 && e.data.nIndex === 1), 'the selection event');
    let win = (await app.hook.tree())[0];
    assert.strictEqual(findIn(win, 'KindCombo').selection, 1);
    assert.strictEqual(findIn(win, 'KindCombo').text, 'HTTP代理');
    await app.hook.click('AgreeCbx');
    await waitUntil(() => app.events.find((e) => e.event === 352 && e.data.bChecked === 0), 'the check event');
    win = (await app.hook.tree())[0];
    assert.strictEqual(findIn(win, 'AgreeCbx').checked, false);
    await app.hook.type('typed by the hook', 'NameEdit');
    await app.hook.key('BackSpace');
    win = (await app.hook.tree())[0];
    assert.strictEqual(findIn(win, 'NameEdit').text, 'typed by the hoo');
    await assert.rejects(app.hook.click('NoSuchElement'), /no such element/);
    await app.hook.close('ShowWnd');
    const end = await app.exited;
    assert.strictEqual(end.code, 0);
    assert.ok(app.events.find((e) => e.event === 256 && e.source === 'ShowWnd'));
  } finally {
    app.kill();
    app.hook.end();
  }
});

test('a modal window blocks its owner until it closes', async () => {
  const app = await show(['--modal', 'OKBtn', 'platformxtml:ShowTest.xml|ShowWnd']);
  try {
    await app.hook.click('OKBtn');
    await waitUntil(() => app.events.find((e) => e.modal === 'begin'), 'the modal run');
    const dialog = await app.hook.waitFor((t) => t.find((w) => w.name === 'OKBtnDialog' && w.visible && w.modal),
                                          { what: 'the modal window' });
    // The dialog is centred over its owner and drawn.
    const owner = (await app.hook.tree()).find((w) => w.name === 'ShowWnd');
    assert.strictEqual(dialog.screen[0], owner.screen[0] + 210 - 120);
    const shot = await app.hook.screenshotDrawn('OKBtnDialog');
    assert.ok(near(shot.pixel(5, 5), [0, 0xc8, 0xc8]), `dialog ${shot.pixel(5, 5)}`);
    // The owner takes no input meanwhile; the dialog does.
    const before = app.events.length;
    await app.hook.click('CancelBtn', 'ShowWnd');
    await app.hook.click('ModalOK');
    await waitUntil(() => app.events.find((e) => e.event === 4099 && e.source === 'ModalOK'), 'the dialog click');
    assert.ok(!app.events.slice(before).find((e) => e.source === 'CancelBtn'));
    await app.hook.close('OKBtnDialog');
    await waitUntil(() => app.events.find((e) => e.modal === 'end'), 'the end of the modal run');
    await app.hook.click('CancelBtn', 'ShowWnd');
    await waitUntil(() => app.events.find((e) => e.event === 4099 && e.source === 'CancelBtn'), 'the owner click');
  } finally {
    app.kill();
    app.hook.end();
    await app.exited;
  }
});

test('a native host has an X11 window of its own at its rectangle', async () => {
  const app = await show(['platformxtml:ShowTest.xml|VideoWnd']);
  try {
    const win = (await app.hook.tree()).find((w) => w.name === 'VideoWnd');
    const host = findIn(win, 'VideoArea');
    assert.deepStrictEqual(host.rect, [10, 10, 310, 190]);
    assert.ok(host.nativeWindow > 0, 'the host has a window id');
    // The X server knows it: mapped, with the element's size (once the
    // toolkit has laid the window out), inside the window.
    const xwininfo = () =>
      execFileSync('xwininfo', ['-id', String(host.nativeWindow)], { env: { ...process.env, ...xvfb.env } }).toString();
    let info = '';
    await waitUntil(() => /Width: 300\n/.test((info = xwininfo())), 'the host window at its size');
    assert.match(info, /Width: 300/);
    assert.match(info, /Height: 180/);
    assert.match(info, /Map State: IsViewable/);
    const x = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
    assert.strictEqual(x, win.origin[0] + 10);
    // Its default look is black where nothing draws into it.
    const shot = await app.hook.screenshotDrawn('VideoWnd');
    assert.ok(near(shot.pixel(150, 100), [0, 0, 0]), `host ${shot.pixel(150, 100)}`);
  } finally {
    app.kill();
    app.hook.end();
    await app.exited;
  }
});

// The map state of an X window ("IsViewable", "IsUnMapped", ...), or "gone".
function mapState(id) {
  try {
    const out = execFileSync('xwininfo', ['-id', String(id)], { env: { ...process.env, ...xvfb.env } }).toString();
    return /Map State: (\w+)/.exec(out)[1];
  } catch {
    return 'gone';
  }
}

// Asserts for a while that the window is not on the screen.
async function staysOff(id, what) {
  for (let i = 0; i < 10; i++) {
    assert.notStrictEqual(mapState(id), 'IsViewable', what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// ShowWnd with a tip under CancelBtn (a click on it shows the tip) and a
// modal dialog behind OKBtn; resolves to { app, main, tip } with the tip on
// the screen, the program ended when the test ends.
async function withTip(t) {
  const app = await show(['--tip', 'CancelBtn', '--modal', 'OKBtn', 'platformxtml:ShowTest.xml|ShowWnd']);
  t.after(async () => {
    app.kill();
    app.hook.end();
    await app.exited;
  });
  await app.hook.click('CancelBtn');
  await waitUntil(() => app.events.find((l) => l.tip === 'shown'), 'the tip');
  const windows = await app.hook.tree();
  const main = windows.find((w) => w.name === 'ShowWnd');
  const tip = windows.find((w) => w.kind === 'Tip' && w.visible);
  assert.ok(tip, 'the tip is in the dump');
  await waitUntil(() => mapState(tip.hwnd) === 'IsViewable', 'the tip on the screen', 10000);
  return { app, main, tip };
}

test('a modal dialog of the tip\'s owner takes the tip off the screen until it closes', async (t) => {
  const { app, tip } = await withTip(t);
  await app.hook.click('OKBtn');
  await app.hook.waitFor((ws) => ws.find((w) => w.name === 'OKBtnDialog' && w.visible && w.modal),
                         { what: 'the modal dialog' });
  await app.hook.screenshotDrawn('OKBtnDialog');
  await staysOff(tip.hwnd, 'the tip is off the screen while the modal dialog runs');
  await app.hook.close('OKBtnDialog');
  await waitUntil(() => app.events.find((l) => l.modal === 'end'), 'the end of the modal run');
  await waitUntil(() => mapState(tip.hwnd) === 'IsViewable', 'the tip back after the dialog', 10000);
});

test('the tip\'s owner minimised leaves no window mapped; restored, the tip is back', async (t) => {
  assert.ok(xvfb.wm, 'a window manager runs');
  const { main, tip } = await withTip(t);
  await xdotool(xvfb.env).run('windowminimize', '--sync', String(main.hwnd));
  await waitUntil(() => mapState(main.hwnd) !== 'IsViewable', 'the owner minimised', 10000);
  await staysOff(tip.hwnd, 'the tip is off the screen while its owner is minimised');
  await xdotool(xvfb.env).run('windowactivate', '--sync', String(main.hwnd));
  await waitUntil(() => mapState(main.hwnd) === 'IsViewable' && mapState(tip.hwnd) === 'IsViewable',
                  'the owner and its tip back', 10000);
});
