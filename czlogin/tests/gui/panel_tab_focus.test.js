'use strict';
// The keyboard focus after a change of tab, with real input under openbox:
// back on the account tab (its link on the QR or the fast-login tab, by
// pointer or by Enter, or its tab button), the form's first field has the
// keys: the password box when the account box holds an account, else the
// account box. Characters typed then land there, and nowhere else.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn, xdotool } = require('../../../testing/gui');
const {
  startDesk, stopDesk, openWindow, loginWindow, toTab, typeText, panelState, signIn, signInElsewhere, focusedIn,
} = require('./panel_app');

const BOB = { account: 'bob@cirrola.example', password: 'bob-pass-1', uin: '5000000002', nick: '鲍勃' };
const CAROL = { account: 'carol@cirrola.example', password: 'carol-pass-1', uin: '5000000003', nick: '卡罗' };

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [BOB, CAROL],
})));
after(() => stopDesk({ xvfb, svc }));

// A home where BOB signed in through the window once (kept as a saved
// account, without his password): the next start shows him in the account
// box.
async function homeWithSavedAccount(t) {
  const first = await openWindow(t, { xvfb, svc });
  await signIn(xvfb, first.hook, BOB.account, BOB.password, first.client);
  await first.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(await first.client.login.exit(), 0);
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });
  return first.home;
}

// Back to the account tab from tab (its frame named) the way given:
// 'pointer' clicks the link, 'Enter' moves the focus to it with Tab first.
async function backToAccountTab(hook, how) {
  if (how === 'pointer') return toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  for (let i = 0; i < 12; i++) {
    if (focusedIn(loginWindow(await hook.tree())) === 'AccountLoginLinkStatic') break;
    await xdotool(xvfb.env).key('Tab');
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.strictEqual(focusedIn(loginWindow(await hook.tree())), 'AccountLoginLinkStatic', 'Tab reached the link');
  await xdotool(xvfb.env).key('Return');
  return hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return w && findIn(w, 'AccountLoginFrame').shown ? w : null;
  }, { what: 'the account tab after Enter on the link' });
}

// After the tab change: the focus on field, and typed characters there.
async function typedInto(client, hook, field, account) {
  const win = await hook.waitFor((ws) => {
    const w = loginWindow(ws);
    return focusedIn(w) === field ? w : null;
  }, { what: `the focus on ${field}` }).catch(async (e) => {
    throw new Error(`${e.message}: it is on ${focusedIn(loginWindow(await hook.tree()))}`);
  });
  assert.strictEqual(findIn(win, 'AccountEdit').text, account);
  // As a user waits for the field to show its focus.
  await new Promise((r) => setTimeout(r, 300));
  await typeText(xvfb, 'xy7');
  if (field === 'PasswordEdit') {
    let s;
    for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
      s = await panelState(client);
      if (s.passwordLength === 3) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.strictEqual(s.passwordLength, 3, 'the typed characters in the password box');
    assert.strictEqual(findIn(loginWindow(await hook.tree()), 'AccountEdit').text, account, 'none in the account box');
  } else {
    await hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').text === `${account}xy7`,
                       { what: 'the typed characters in the account box' });
    assert.strictEqual((await panelState(client)).passwordLength, 0, 'none in the password box');
  }
}

const cases = [
  { from: 'QR', how: 'pointer', saved: true, field: 'PasswordEdit' },
  { from: 'QR', how: 'Enter', saved: true, field: 'PasswordEdit' },
  { from: 'QR', how: 'pointer', saved: false, field: 'AccountEdit' },
  { from: 'fast login', how: 'pointer', saved: false, field: 'AccountEdit' },
  { from: 'fast login', how: 'Enter', saved: false, field: 'AccountEdit' },
  { from: 'fast login', how: 'Enter', saved: true, field: 'PasswordEdit' },
  { from: 'chat-app', how: 'tab button', saved: true, field: 'PasswordEdit' },
];

for (const c of cases) {
  const account = c.saved ? BOB.account : '';
  test(`from the ${c.from} tab by ${c.how}, ${c.saved ? 'an account' : 'no account'} in the box: ` +
       `typed keys go to ${c.field}`, async (t) => {
    const home = c.saved ? await homeWithSavedAccount(t) : undefined;
    const fast = c.from === 'fast login';
    const prepare = fast ? (h) => signInElsewhere(h, svc, CAROL.account, CAROL.password) : undefined;
    const { client, hook, win } = await openWindow(t, { xvfb, svc, home, prepare });
    if (fast) {
      assert.strictEqual(findIn(win, 'FastLoginFrame').shown, true, 'the window opens on the fast-login tab');
    } else if (c.from === 'QR') {
      await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame');
    } else {
      await toTab(xvfb, hook, 'TalkologinBtn', 'TKCodeLoginFrame');
    }
    if (c.how === 'tab button') await toTab(xvfb, hook, 'MimologinBtn', 'AccountLoginFrame');
    else await backToAccountTab(hook, c.how);
    await typedInto(client, hook, c.field, account);
  });
}
