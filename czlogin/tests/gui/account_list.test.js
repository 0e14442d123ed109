'use strict';
// The saved-account list over the password box, with real input under a
// window manager: the list drops down over the secure edit's own window and
// is drawn whole above it (the hovered row's colour all through the part the
// secure edit's window covers), and a click on that part picks the item.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, xdotool, waitUntil } = require('../../../testing/gui');
const { makeHome } = require('./login_app');
const {
  startDesk, stopDesk, openWindow, loginWindow, signIn, colourPixels, nativeWindowsIn, WINDOW,
} = require('./panel_app');

const ALICE = { account: 'alice@cirrola.example', password: 'alice-pass-3', uin: '5000000001', nick: '爱丽丝' };
const BOB = { account: 'bob@cirrola.example', password: 'bob-pass-1', uin: '5000000002', nick: '鲍勃' };
const ROW = 26;  // a list row's height
const HOVER = [0xdb, 0xe8, 0xfa];

let xvfb;
let svc;
before(async () => {
  ({ xvfb, svc } = await startDesk({ screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [ALICE, BOB] }));
  assert.ok(xvfb.wm, 'a window manager runs');
});
after(() => stopDesk({ xvfb, svc }));

const intersect = (a, b) => [Math.max(a[0], b[0]), Math.max(a[1], b[1]), Math.min(a[2], b[2]), Math.min(a[3], b[3])];

test('the open account list is drawn above the secure edit\'s window, and a click on the covered part picks the item',
     async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  // Two accounts signed in on this computer: the box lists both.
  for (const who of [ALICE, BOB]) {
    const run = await openWindow(t, { xvfb, svc, home });
    await signIn(xvfb, run.hook, who.account, who.password, run.client);
    await run.client.waitFor('loginSuccess', { timeoutMs: 20000 });
    await run.client.login.exit();
    await run.client.exited;
  }
  const { client, hook, win } = await openWindow(t, { xvfb, svc, home });
  const box = findIn(win, 'AccountEdit');
  assert.strictEqual(box.items.length, 2, JSON.stringify(box.items));
  const password = findIn(win, 'PasswordEdit').rect;
  // The secure edit's own window lies in the password box.
  await waitUntil(() => nativeWindowsIn(xvfb, win, password).some((w) => w.mapState === 'IsViewable'),
                  'the secure edit\'s window shown', 10000);
  const x = xdotool(xvfb.env);
  const [ox, oy] = win.origin;
  const [l, , r, bottom] = box.rect;
  await x.run('mousemove', String(ox + r - 10), String(oy + Math.floor((box.rect[1] + bottom) / 2)), 'click', '1');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').dropped, { what: 'the list' });
  const rows = [0, 1].map((i) => [l, bottom + i * ROW, r, bottom + (i + 1) * ROW]);
  const covered = rows.map((row) => intersect(row, password));
  for (const [i, c] of covered.entries())
    assert.ok(c[2] - c[0] > 20 && c[3] - c[1] > 4, `row ${i} lies partly over the password box: ${JSON.stringify(c)}`);
  // The pointer on the covered part of each row: that part shows the row
  // hovered, all of it but its text.
  for (const [i, c] of covered.entries()) {
    const inner = [c[0] + 2, c[1] + 1, c[2] - 2, c[3] - 1];
    await x.run('mousemove', String(ox + Math.floor((inner[0] + inner[2]) / 2)), String(oy + Math.floor((inner[1] + inner[3]) / 2)));
    let shown = 0;
    const all = (inner[2] - inner[0]) * (inner[3] - inner[1]);
    try {
      await waitUntil(async () => {
        shown = colourPixels(await hook.screenshotDrawn(WINDOW), inner, HOVER, 10);
        return shown > all * 0.6;
      }, `row ${i} drawn hovered over the password box`, 5000);
    } catch {
      assert.fail(`row ${i}: ${shown} of ${all} pixels over the password box are the hovered row's`);
    }
  }
  // A click on the second row where the secure edit's window is picks it.
  const want = findIn(loginWindow(await hook.tree()), 'AccountEdit').items[1];
  const c = covered[1];
  await x.run('mousemove', String(ox + Math.floor((c[0] + c[2]) / 2)), String(oy + Math.floor((c[1] + c[3]) / 2)),
              'click', '1');
  const picked = await hook.waitFor((ws) => {
    const b = findIn(loginWindow(ws), 'AccountEdit');
    return !b.dropped ? b : null;
  }, { what: 'the list closed by the click' });
  assert.strictEqual(picked.text, want);
  assert.strictEqual(picked.selection, 1);
  await client.login.exit();
  await client.exited;
});
