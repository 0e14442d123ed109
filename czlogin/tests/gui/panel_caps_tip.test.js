'use strict';
// The Caps Lock tip of the password box with real input under a window
// manager: with Caps Lock on and the password box focused it shows, clear of
// the row below the box (the automatic-login box and the links), of the
// other fields and buttons, and of the secure edit's own window.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, xdotool, waitUntil } = require('../../../testing/gui');
const { startDesk, stopDesk, openWindow, loginWindow, clickOn } = require('./panel_app');

let xvfb;
let svc;
before(async () => {
  ({ xvfb, svc } = await startDesk({ screen: { width: 1024, height: 768 } }));
  assert.ok(xvfb.wm, 'a window manager runs');
});
after(() => stopDesk({ xvfb, svc }));

const overlap = (a, b) => Math.min(a[2], b[2]) > Math.max(a[0], b[0]) && Math.min(a[3], b[3]) > Math.max(a[1], b[1]);

// The shown elements of a subtree (the element itself too).
function shownIn(e, out = []) {
  if (!e.shown) return out;
  out.push(e);
  for (const c of e.children || []) shownIn(c, out);
  return out;
}

test('with Caps Lock on, the tip shows clear of the links row, the other controls and the secure edit', async (t) => {
  const { client, hook } = await openWindow(t, { xvfb, svc });
  const x = xdotool(xvfb.env);
  await x.key('Caps_Lock');
  t.after(() => x.key('Caps_Lock'));
  await clickOn(xvfb, hook, 'PasswordEdit', { dx: -100 });
  let win;
  await waitUntil(async () => {
    win = loginWindow(await hook.tree());
    return findIn(win, 'CapsStatic').shown;
  }, 'the Caps Lock tip shown', 10000);
  const tip = findIn(win, 'CapsStatic').rect;
  const form = findIn(win, 'AccountLoginFrame');
  // Inside the form, clear of every other shown control there but the
  // password box it may lie on, and of the secure edit inside that box.
  const [fl, ft, fr, fb] = form.rect;
  assert.ok(tip[0] >= fl && tip[1] >= ft && tip[2] <= fr && tip[3] <= fb, `the tip ${tip} lies in the form ${form.rect}`);
  const password = findIn(win, 'PasswordEdit');
  const others = shownIn(form).filter((e) => e !== form && e.name !== 'CapsStatic' && e !== password &&
                                             !['Frame', 'Element'].includes(e.kind));
  for (const e of others)
    assert.ok(!overlap(tip, e.rect), `the tip ${tip} is clear of ${e.name || e.kind} ${e.rect}`);
  for (const frame of ['noFastButtonFrame', 'fastButtonFrame']) {
    const f = findIn(win, frame);
    if (f.shown) assert.ok(!overlap(tip, f.rect), `the tip ${tip} is clear of the links row ${f.rect}`);
  }
  await client.login.exit();
  await client.exited;
});
