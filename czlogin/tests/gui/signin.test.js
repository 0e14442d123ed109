'use strict';
// Sign-in through the login program under Xvfb, with the desktop-client
// stand-in and the loopback sign-on service: a password login started at
// the sign-on manager (through the program's test commands, as the login
// form will), the result at the client with the whole account number and the
// service's ticket and key, a ticket refresh, the remembered account of
// "switch", log-out and exit, and no secret in anything the run wrote.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { passwordDigest } = require('../../../testing/sso_service/client');
const { makeHome, startLogin, assertNoSecrets, passwordLoginResult } = require('./login_app');
const { startDesk, stopDesk } = require('./panel_app');

// Above 2^53: neither 32 bits nor a double holds it.
const ALICE = {
  account: 'alice@cirrola.example', password: 'correct horse 马 battery', uin: '9007199254740993', nick: '爱丽丝',
};

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({ config: { iterations: 1000 }, accounts: [ALICE] })));
after(() => stopDesk({ xvfb, svc }));

function env() {
  return { PASSGATE_SERVICE_URL: svc.url, CZLOGIN_TEST_COMMANDS: '1' };
}

let commandId = 0;
async function command(client, request) {
  const id = ++commandId;
  client.writeLine({ ...request, id });
  return client.waitForJson((j) => j.id === id, { timeoutMs: 10000 });
}

async function passwordLogin(client, who, { remember = 1, auto = 1 } = {}) {
  const answer = await command(client, {
    op: 'passwordLogin', account: who.account, digest: passwordDigest(who.password).toString('hex'), remember, auto,
  });
  assert.strictEqual(answer.result, 0);
}

async function ticketsOf(uin) {
  return (await svc.client.get('/test/tickets')).filter((t) => t.uin === uin);
}

function loginWindow(ws) {
  return ws.find((w) => w.name === 'Cirrola_login');
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A first run in a home of the test's own: the client's start-up request
// and ALICE's password login with her credential remembered for automatic
// login, the result at the client. The test ends the run: { home, first }.
async function firstSignIn(t) {
  const home = makeHome();
  t.after(() => home.remove());
  const first = await startLogin({ xvfb, home, env: env() });
  t.after(() => first.stop());
  await first.client.login.startUp();
  await passwordLogin(first.client, ALICE, { remember: 1, auto: 1 });
  await first.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  return { home, first };
}

test('a password login reaches the client; a refresh answers; log-out signs out and ends the program', async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const app = await startLogin({ xvfb, home, env: env() });
  t.after(() => app.stop());
  const { client, hook } = app;

  await client.login.startUp();
  await hook.waitFor((ws) => loginWindow(ws) && loginWindow(ws).visible, { what: 'the login window' });
  await passwordLogin(client, ALICE);
  const ok = await client.waitFor('loginSuccess', { timeoutMs: 20000 });
  const [ticket] = await ticketsOf(ALICE.uin);
  assert.deepStrictEqual(ok.body, passwordLoginResult(ALICE.uin, ticket));
  // The login view goes away once the client has its result.
  await hook.waitFor((ws) => !loginWindow(ws) || !loginWindow(ws).visible, { what: 'the login window to hide' });
  const state = await command(client, { op: 'state' });
  assert.strictEqual(state.rememberUin, ALICE.uin);
  assert.strictEqual(state.gotST, 1);
  assert.deepStrictEqual(state.saved, [
    { uin: ALICE.uin, account: ALICE.account, nick: '爱丽丝', savedPwd: 1, autoLogin: 1 },
  ]);

  // A refresh asks for a new ticket of the whole account number.
  assert.strictEqual(await client.login.refreshToken(), 0);
  const refreshed = await client.waitFor('refreshTokenOk', { timeoutMs: 20000 });
  const tickets = await ticketsOf(ALICE.uin);
  assert.strictEqual(tickets.length, 2);
  assert.strictEqual(refreshed.body.uin, ALICE.uin);
  assert.strictEqual(refreshed.body.st, tickets[1].serviceTicket.toUpperCase());
  assert.strictEqual(refreshed.body.stKey, tickets[1].serviceTicketKey.toUpperCase());
  assert.strictEqual((await command(client, { op: 'state' })).refresh, 0);
  assert.strictEqual(client.notifications.filter((n) => n.name === 'loginSuccess').length, 1);

  const asked = Date.now();
  assert.strictEqual(await client.login.logOut(), 0);
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - asked >= 2400);
  // Signed out at the service: no live session of the account remains.
  const sessions = (await svc.client.get('/test/sessions')).filter((s) => s.uin === ALICE.uin && !s.revoked);
  assert.deepStrictEqual(sessions, []);

  const all = await svc.client.get('/test/tickets');
  const searched = assertNoSecrets(
    { folders: [home.root], texts: { stdout: client.stdout, stderr: client.stderr } },
    [
      { name: 'password', text: ALICE.password },
      { name: 'digest', hex: passwordDigest(ALICE.password).toString('hex') },
      ...all.flatMap((x, i) => [
        { name: `ticket ${i}`, hex: x.serviceTicket },
        { name: `ticket key ${i}`, hex: x.serviceTicketKey },
        { name: `web ticket ${i}`, hex: x.httpTicket },
      ]),
    ]);
  assert.ok(searched >= 3, 'the log, the account store and the registry store were searched');
  assert.ok(fs.existsSync(home.logFile));
});

test('"switch" signs in with the remembered account; exit keeps it, log-out forgets it', async (t) => {
  const { home, first } = await firstSignIn(t);
  const asked = Date.now();
  assert.strictEqual(await first.client.login.exit(), 0);
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - asked >= 2400, 'the program ends after the exit delay');
  // The remembered credential is kept only sealed, in a file of the user's.
  const store = path.join(home.dirs.data, 'cirrola', 'passgate', 'accounts.dat');
  assert.strictEqual(fs.statSync(store).mode & 0o777, 0o600);

  // No start-up request: "switch" logs in before the loop runs.
  const second = await startLogin({ xvfb, home, env: env(), args: ['switch'] });
  t.after(() => second.stop());
  const ok = await second.client.waitFor('loginSuccess', { timeoutMs: 20000 });
  assert.strictEqual(ok.body.uin, ALICE.uin);
  const tickets = await ticketsOf(ALICE.uin);
  assert.strictEqual(ok.body.st, tickets[tickets.length - 1].serviceTicket.toUpperCase());
  const windows = await second.hook.tree();
  assert.ok(!loginWindow(windows) || !loginWindow(windows).visible, 'no login window was shown');
  await second.client.login.logOut();
  assert.deepStrictEqual(await second.client.exited, { code: 0, signal: null });

  // After the log-out nothing is remembered: "switch" shows the login view.
  const third = await startLogin({ xvfb, home, env: env(), args: ['switch'] });
  t.after(() => third.stop());
  await third.hook.waitFor((ws) => loginWindow(ws) && loginWindow(ws).visible, { what: 'the login window' });
  assert.strictEqual((await command(third.client, { op: 'state' })).rememberUin, '0');
  await third.client.login.exit();
  assert.deepStrictEqual(await third.client.exited, { code: 0, signal: null });
  assert.ok(!third.client.notifications.some((n) => n.name === 'loginSuccess'));
});

test('one start makes one automatic login: the start-up request at once or 3 s after "switch"', async (t) => {
  const { home, first } = await firstSignIn(t);
  await first.client.login.exit();
  assert.deepStrictEqual(await first.client.exited, { code: 0, signal: null });

  // The desktop client starts "switch" and sends its start-up request; each
  // run's success leaves the next one its remembered credential.
  for (const { what, delayMs } of [{ what: 'at once', delayMs: 0 }, { what: '3 s later', delayMs: 3000 }]) {
    const app = await startLogin({ xvfb, home, env: env(), args: ['switch'] });
    t.after(() => app.stop());
    if (delayMs) await sleep(delayMs);
    assert.strictEqual(await app.client.login.startUp(), 0, what);
    const ok = await app.client.waitFor('loginSuccess', { timeoutMs: 20000 });
    assert.strictEqual(ok.body.uin, ALICE.uin, what);
    // For 8 s after it: no login window over the signed-in client, no
    // second login.
    const until = Date.now() + 8000;
    while (Date.now() < until) {
      const w = loginWindow(await app.hook.tree());
      assert.ok(!w || !w.visible, `${what}: the login window was shown`);
      await sleep(100);
    }
    assert.deepStrictEqual(app.client.notifications.map((n) => n.name), ['loginSuccess'], what);
    const state = await command(app.client, { op: 'state' });
    assert.deepStrictEqual(state.saved.map((a) => [a.account, a.savedPwd, a.autoLogin]), [[ALICE.account, 1, 1]],
                           `${what}: the remembered credential kept`);
    await app.client.login.exit();
    assert.deepStrictEqual(await app.client.exited, { code: 0, signal: null }, what);
  }
  assertNoSecrets({ folders: [home.root], texts: { stdout: first.client.stdout, stderr: first.client.stderr } },
                  [{ name: 'password', text: ALICE.password }]);
});
