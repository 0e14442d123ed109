'use strict';
// A tip under a window manager follows its owner window: off the screen
// while a modal dialog of the owner runs and while the owner is minimised,
// back when the owner is on its own again (the tip still shown).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { startXvfb, xdotool, startWindowProgram, makeTestPackage, waitUntil } = require('../../../../testing/gui');

const SHOW = process.env.GANTRY_SHOW;
const DATA = process.env.GANTRY_TEST_DATA || path.join(__dirname, '..', 'data');

let xvfb;
let pkg;
before(async () => {
  assert.ok(SHOW, 'GANTRY_SHOW names the test program');
  xvfb = await startXvfb();
  assert.ok(xvfb.wm, 'a window manager runs');
  pkg = makeTestPackage(DATA, 'gantry-tips-');
});
after(async () => {
  if (xvfb) await xvfb.stop();
  if (pkg) pkg.remove();
});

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
// the screen.
async function withTip(t) {
  const app = await startWindowProgram(SHOW, ['--package', pkg.package, '--tip', 'CancelBtn', '--modal', 'OKBtn',
                                              'platformxtml:ShowTest.xml|ShowWnd'], { xvfb, hookDir: pkg.work });
  t.after(async () => {
    app.kill();
    app.hook.end();
    await app.exited;
  });
  await app.hook.screenshotDrawn('ShowWnd');
  await app.hook.click('CancelBtn');
  await app.waitFor((l) => l.tip === 'shown', 'the tip');
  const windows = await app.hook.tree();
  const main = windows.find((w) => w.name === 'ShowWnd');
  const tip = windows.find((w) => w.kind === 'Tip' && w.visible);
  assert.ok(tip, 'the tip is in the dump');
  await waitUntil(() => mapState(tip.hwnd) === 'IsViewable', 'the tip on the screen', 10000);
  return { app, main, tip };
}

test('a modal dialog of the owner takes the tip off the screen until it closes', async (t) => {
  const { app, tip } = await withTip(t);
  await app.hook.click('OKBtn');
  await app.hook.waitFor((ws) => ws.find((w) => w.name === 'OKBtnDialog' && w.visible && w.modal),
                         { what: 'the modal dialog' });
  await app.hook.screenshotDrawn('OKBtnDialog');
  await staysOff(tip.hwnd, 'the tip is off the screen while the modal dialog runs');
  await app.hook.close('OKBtnDialog');
  await app.waitFor((l) => l.modal === 'end', 'the end of the modal run');
  await waitUntil(() => mapState(tip.hwnd) === 'IsViewable', 'the tip back after the dialog', 10000);
});

test('the owner minimised leaves no window mapped; restored, the tip is back', async (t) => {
  const { main, tip } = await withTip(t);
  await xdotool(xvfb.env).run('windowminimize', '--sync', String(main.hwnd));
  await waitUntil(() => mapState(main.hwnd) !== 'IsViewable', 'the owner minimised', 10000);
  await staysOff(tip.hwnd, 'the tip is off the screen while its owner is minimised');
  await xdotool(xvfb.env).run('windowactivate', '--sync', String(main.hwnd));
  await waitUntil(() => mapState(main.hwnd) === 'IsViewable' && mapState(tip.hwnd) === 'IsViewable',
                  'the owner and its tip back', 10000);
});
