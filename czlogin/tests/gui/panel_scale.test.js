'use strict';
// The login window on a large screen at the display scales users have
// (GDK_SCALE 1 and 2, a 2048x1536 screen), with real input under a window
// manager: the window is its layout's size in the display's pixels, the
// secure password edit's own window lies inside the drawn password box, and
// a click on the box then typing gives the edit the characters (none of them
// in the account box).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { findIn, xdotool, screenCentre, waitUntil } = require('../../../testing/gui');
const {
  startDesk, stopDesk, openWindow, loginWindow, typeAccount, typeText, panelState, nativeWindowsIn,
} = require('./panel_app');

const ERIN = { account: 'erin@cirrola.example', password: 'scaled-pass-42', uin: '7000000021', nick: '艾琳' };

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 2048, height: 1536 }, config: { iterations: 1000 }, accounts: [ERIN],
})));
after(() => stopDesk({ xvfb, svc }));

// The size of an X window as the server has it.
function serverSize(id) {
  const out = execFileSync('xwininfo', ['-id', String(id)], { env: { ...process.env, ...xvfb.env } }).toString();
  return [Number(/Width: (\d+)/.exec(out)[1]), Number(/Height: (\d+)/.exec(out)[1])];
}

// Where on the drawn password box the click goes: its centre (over the
// secure edit's window) and its right end (the box's own drawing beside it).
const CLICKS = [
  { where: 'the centre', at: ([l, , r]) => Math.floor((l + r) / 2) },
  { where: 'the right end', at: ([, , r]) => r - 12 },
];

for (const scale of [1, 2]) {
  for (const { where, at } of CLICKS) {
    test(`at scale ${scale}: the secure edit lies in the password box, and a click on ${where} of the box ` +
         'then typing fills it', async (t) => {
      const { client, hook } = await openWindow(t, { xvfb, svc, env: { GDK_SCALE: String(scale) } });
      let win = loginWindow(await hook.tree());
      assert.strictEqual(win.scale, scale, 'the window is drawn at the display\'s scale');
      assert.deepStrictEqual(serverSize(win.hwnd), [380 * scale, 396 * scale], 'the window\'s size in pixels');
      const box = findIn(win, 'PasswordEdit').rect;
      // The edit's own window shows inside the box.
      await waitUntil(async () => nativeWindowsIn(xvfb, loginWindow(await hook.tree()), box)
        .some((w) => w.mapState === 'IsViewable'), 'the secure edit\'s window inside the password box', 10000);
      // The focus in the account box first, with an account typed there.
      await typeAccount(xvfb, hook, ERIN.account);
      win = loginWindow(await hook.tree());
      const c = screenCentre(win, { rect: box });
      await xdotool(xvfb.env).run('mousemove', String(Math.floor((win.origin[0] + at(box)) * scale)), String(c.y),
                                  'click', '1');
      await hook.waitFor((ws) => findIn(loginWindow(ws), 'PasswordEdit').state === 'SyncFrameFocusBorder',
                         { what: 'the password box focused by the click' });
      await new Promise((r) => setTimeout(r, 300));
      await typeText(xvfb, ERIN.password);
      let s;
      for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
        s = await panelState(client);
        if (s.passwordLength === ERIN.password.length) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.strictEqual(s.passwordLength, ERIN.password.length, 'the secure edit holds the characters typed');
      win = loginWindow(await hook.tree());
      assert.strictEqual(findIn(win, 'AccountEdit').text, ERIN.account, 'the account box holds the account only');
      await client.login.exit();
      await client.exited;
    });
  }
}
