'use strict';
// The password box on every road to the account tab, under Xvfb with real
// input: the window opened on the fast-login tab (also with a saved account
// whose placeholders the box shows), the window shown again by the client
// after a QR login, the agreement unticked and ticked again on the QR tab.
// Each road ends with a password typed with real keys and a successful
// sign-in.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { findIn } = require('../../../testing/gui');
const {
  startDesk, stopDesk, openWindow, loginWindow, waitShown, clickOn, toTab, signIn, panelState, answerNotice,
  assertNativeWindows, signInElsewhere, assertPasswordNotWritten, signInRememberedThenLogOut, typeText,
} = require('./panel_app');

const ALICE = { account: 'alice', password: 'alice-pass-1', uin: '5000000001', nick: '爱丽丝' };
const BOB = { account: 'bob', password: 'bob-pass-2', uin: '5000000002', nick: '鲍勃' };

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 }, accounts: [ALICE, BOB],
})));
after(() => stopDesk({ xvfb, svc }));

// Signs in on the account tab with real keys; the client gets the account,
// and nothing the program wrote holds the password.
async function typedSignIn({ client, hook, home }, who) {
  await signIn(xvfb, hook, who.account, who.password, client);
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, who.uin);
  await hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  assertPasswordNotWritten(home, [client], who.password);
}

async function end(client) {
  await client.login.exit();
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
}

test('opened on the fast-login tab, the account tab takes a typed password', async (t) => {
  const w = await openWindow(t, { xvfb, svc, prepare: (home) => signInElsewhere(home, svc, BOB.account, BOB.password) });
  assert.strictEqual(findIn(w.win, 'FastLoginFrame').shown, true, 'the window opens on the fast-login tab');
  await toTab(xvfb, w.hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  await typedSignIn(w, ALICE);
  await end(w.client);
});

test('opened on the fast-login tab with a saved account, the account tab shows the secure edit', async (t) => {
  // Signed in with automatic login, then logged out by the client: the next
  // start shows the window (no automatic login), and an account signed in
  // elsewhere meanwhile opens it on the fast-login tab.
  const first = await signInRememberedThenLogOut(t, { xvfb, svc }, ALICE);
  signInElsewhere(first.home, svc, BOB.account, BOB.password);

  const w = await openWindow(t, { xvfb, svc, home: first.home });
  assert.strictEqual(findIn(w.win, 'FastLoginFrame').shown, true, 'the fast-login tab');
  const win = await toTab(xvfb, w.hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  assert.strictEqual(findIn(win, 'AccountEdit').text, ALICE.account);
  assert.strictEqual((await panelState(w.client)).passwordLength, 10, 'the saved account\'s placeholders');
  // The placeholders are the secure edit's, in its own window on the screen
  // (not the framework's stand-in text in the clear).
  const pwd = findIn(win, 'PasswordEdit').children.find((c) => c.custom).rect;
  await assertNativeWindows(xvfb, w.hook, pwd, ['IsViewable'], 'the secure edit on the screen');
  // The logged-out credential is refused; the typed password signs in.
  await clickOn(xvfb, w.hook, 'AccountLoginBtn');
  await answerNotice(xvfb, w.hook, { what: 'the refused credential' });
  await w.hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountLoginBtn').shown, { what: 'the idle form' });
  await typedSignIn(w, ALICE);
  await end(w.client);
});

test('shown again by the client after a QR login, the account tab takes a typed password', async (t) => {
  const w = await openWindow(t, { xvfb, svc });
  await toTab(xvfb, w.hook, 'QCodeLogin', 'MimoCodeLoginFrame');
  await svc.client.post('/test/qr/scan', { account: BOB.account });
  await svc.client.post('/test/qr/confirm', {});
  const qr = await w.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(qr.body.uin, BOB.uin);
  await w.hook.waitFor((ws) => !loginWindow(ws).visible, { what: 'the window to go' });
  assert.strictEqual(await w.client.login.showLoginView(), 0);
  await waitShown(w.hook, 'the window again');
  await toTab(xvfb, w.hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  await typedSignIn(w, ALICE);
  await end(w.client);
});

test('the agreement unticked and ticked again on the QR tab: the account tab takes a typed password', async (t) => {
  const w = await openWindow(t, { xvfb, svc });
  await toTab(xvfb, w.hook, 'QCodeLogin', 'MimoCodeLoginFrame');
  for (const shown of [true, false]) {
    await clickOn(xvfb, w.hook, 'ProcotolCbx', { dx: -45 });
    await w.hook.waitFor((ws) => findIn(loginWindow(ws), 'NoReadProtocolFrame').shown === shown,
                         { what: `the notice ${shown ? 'shown' : 'gone'}` });
  }
  await toTab(xvfb, w.hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
  await typedSignIn(w, ALICE);
  await end(w.client);
});

test('the agreement unticked: keys typed after a press where the password box stands reach no field', async (t) => {
  const w = await openWindow(t, { xvfb, svc });
  const secret = 'qzpw7vk3m';
  // The account box has the focus, then the agreement is unticked.
  await clickOn(xvfb, w.hook, 'AccountEdit', { dx: -60 });
  await clickOn(xvfb, w.hook, 'ProcotolCbx', { dx: -45 });
  await w.hook.waitFor((ws) => !findIn(loginWindow(ws), 'ProcotolCbx').checked, { what: 'the agreement unticked' });
  await clickOn(xvfb, w.hook, 'PasswordEdit', { dx: -100 });
  await new Promise((r) => setTimeout(r, 300));
  await typeText(xvfb, secret);
  // A press on the account box and a key: the keys reach the form again,
  // so the earlier ones were dropped, not held back.
  await clickOn(xvfb, w.hook, 'AccountEdit', { dx: -60 });
  await typeText(xvfb, 'x');
  await w.hook.waitFor((ws) => findIn(loginWindow(ws), 'AccountEdit').text === 'x', { what: 'the key after the press' });
  const tree = JSON.stringify(await w.hook.tree());
  assert.ok(!tree.includes(secret.slice(0, 4)), 'the typed text is in a field');
  assert.strictEqual((await panelState(w.client)).passwordLength, 0);
  await end(w.client);
  assertPasswordNotWritten(w.home, [w.client], secret);
});
