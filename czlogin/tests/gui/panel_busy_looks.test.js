'use strict';
// How the login window draws what changes under a running login and a scan,
// under Xvfb with a window manager and real input, checked by pixel: while a
// login is busy the password box is drawn across its width as when idle (its
// background, its dots greyed at most), not cut by a band of another colour
// with the empty edit's prompt (and cancelled, the box is empty for the
// password to be typed again); on the QR tab after a scan the green mark
// stands beside its text, the two centred together.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, near, waitUntil, screenCentre } = require('../../../testing/gui');
const { screenshotDrawn } = require('./login_app');
const {
  startDesk, stopDesk, WINDOW, openWindow, loginWindow, element, clickOn, toTab, moveTo, typeAccount, typePassword,
  panelState,
} = require('./panel_app');

const BOB = { account: 'bob', password: 'bob-pass-2', uin: '5000000002' };
const MALLORY = { account: 'mallory', password: 'pw-m', uin: '5000000777' };
const GREEN = [0x2e, 0xc2, 0x6a];

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [BOB, MALLORY],
})));
after(() => stopDesk({ xvfb, svc }));

const ink = ([r, g, b], limit) => Math.min(r, g, b) < limit;

// The columns of a rectangle that hold pixels darker than limit: [first,
// last], or null.
function inkColumns(shot, [l, t, r, b], limit) {
  let first = null;
  let last = null;
  for (let x = l; x < r; x++) {
    for (let y = t; y < b; y++) {
      if (ink(shot.pixel(x, y), limit)) {
        if (first === null) first = x;
        last = x;
        break;
      }
    }
  }
  return first === null ? null : [first, last];
}

// The columns of a row of pixels (y) from l to r whose colour differs from
// the other screenshot's by more than the tolerance.
function differingColumns(a, b, y, l, r, tolerance = 10) {
  const out = [];
  for (let x = l; x < r; x++)
    if (!near(a.pixel(x, y), b.pixel(x, y), tolerance)) out.push(x);
  return out;
}

test('a busy login draws the password box across its width as when idle', async (t) => {
  // The service does not answer: the login stays busy.
  const { client, hook } = await openWindow(t, { xvfb, svc, env: { PASSGATE_TIMEOUT_MS: '20000' } });
  await typeAccount(xvfb, hook, BOB.account);
  await typePassword(xvfb, hook, BOB.password, client);
  // The focus back in the account box: no caret in the password box.
  await clickOn(xvfb, hook, 'AccountEdit', { dx: -60 });
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').focused, { what: 'the account box focused' });
  await new Promise((r) => setTimeout(r, 300));
  const box = findIn(loginWindow(await hook.tree()), 'PasswordEdit').rect;
  // Inside the box's border.
  const [l, top, r, bottom] = [box[0] + 2, box[1] + 2, box[2] - 2, box[3] - 2];
  const idle = await screenshotDrawn(hook, WINDOW);
  const idleDots = inkColumns(idle, [l, top, r, bottom], 200);
  assert.ok(idleDots && idleDots[1] - idleDots[0] > 20, `the dots of the password when idle (${idleDots})`);

  await svc.client.post('/test/fail', { kind: 'timeout' });
  await clickOn(xvfb, hook, 'AccountLoginBtn');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'LoginLoadingBtn').shown, { what: 'the busy look' });
  assert.strictEqual(findIn(loginWindow(await hook.tree()), 'AccountEdit').enabled, false);
  await new Promise((r) => setTimeout(r, 500));
  const busy = await screenshotDrawn(hook, WINDOW);

  // Rows above and below the dots (the background of the box and of the edit
  // in it) are as when idle across the whole width.
  for (const y of [top + 1, box[1] + 7, box[3] - 8, bottom - 1]) {
    const differing = differingColumns(idle, busy, y, l, r);
    assert.deepStrictEqual(differing.length ? [differing[0], differing[differing.length - 1]] : [], [],
                           `row ${y} of the password box ${box} as when idle`);
  }
  // The dots where they were (greyed at most), and nothing else in the box.
  // (A greyed dot's faint edge may fall under the limit: a pixel either way.)
  const busyDots = inkColumns(busy, [l, top, r, bottom], 200);
  assert.ok(busyDots && Math.abs(busyDots[0] - idleDots[0]) <= 1 && Math.abs(busyDots[1] - idleDots[1]) <= 1,
            `the dots while busy at ${busyDots}, when idle at ${idleDots}`);
  // The dots are placeholders; cancelled, the box is empty for the password
  // to be typed again (placeholders left would be refused as no password).
  assert.strictEqual((await panelState(client)).passwordLength, BOB.password.length, 'the dots while busy');
  const { element: loading, window: w } = await element(hook, 'LoginLoadingBtn');
  const c = screenCentre(w, loading);
  await moveTo(xvfb, c.x, c.y + 120);
  await new Promise((r) => setTimeout(r, 500));
  await moveTo(xvfb, c.x, c.y);
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'CancelAccountLoginBtn').shown, { what: 'the cancel button' });
  await clickOn(xvfb, hook, 'CancelAccountLoginBtn');
  await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountLoginBtn').shown, { what: 'the idle look' });
  assert.strictEqual((await panelState(client)).passwordLength, 0, 'the password box empty after the cancel');
  await client.login.exit();
  await client.exited;
});

function openQrTab(hook) {
  return toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame', 'the QR tab');
}

test('after a scan the green mark stands beside its text, both centred', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  await openQrTab(hook);
  await waitUntil(async () => (await svc.client.get('/test/qr/tasks')).some((k) => k.state === 'waiting'),
                  'a code to scan', 15000);
  await svc.client.post('/test/qr/scan', { account: MALLORY.account });
  const win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return findIn(w, 'IC_SCAN_OK').shown ? w : null;
  }, { what: 'the scanned mark' });
  const row = findIn(win, 'ScanStateFrame').rect;
  // The mark and the text drawn (the mark's green and the text's dark pixels).
  let shot;
  let mark;
  let text;
  const deadline = Date.now() + 10000;
  for (;;) {
    shot = await screenshotDrawn(hook, WINDOW);
    mark = null;
    for (let x = row[0]; x < row[2]; x++) {
      for (let y = row[1]; y < row[3]; y++) {
        if (near(shot.pixel(x, y), GREEN, 24)) {
          mark = mark ? [mark[0], x] : [x, x];
          break;
        }
      }
    }
    text = mark ? inkColumns(shot, [mark[1] + 1, row[1], row[2], row[3]], 120) : null;
    if (mark && text) break;
    if (Date.now() > deadline) throw new Error(`no mark or text in the row ${row} (mark ${mark}, text ${text})`);
    await new Promise((r) => setTimeout(r, 100));
  }
  const gap = text[0] - mark[1];
  assert.ok(gap >= 2 && gap <= 12, `the text (columns ${text}) begins just after the mark (columns ${mark})`);
  const middle = (row[0] + row[2]) / 2;
  assert.ok(Math.abs((mark[0] + text[1]) / 2 - middle) <= 4,
            `mark and text (${mark[0]}..${text[1]}) centred in the row ${row}`);
  await client.login.exit();
  await client.exited;
});
