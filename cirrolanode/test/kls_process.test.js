'use strict';
// Bare scripts in their own process against a drive service in another: a
// script that only waits for an answer or a login outcome stays alive until
// it has been delivered, then exits by itself; no login value, ticket or
// password reaches standard output or standard error.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const path = require('node:path');
const { spawn, execFile } = require('node:child_process');
const { addonPath } = require('../../testing/addons');

let server;
let port;

before(async () => {
  server = spawn(process.execPath, [path.join(__dirname, '..', '..', 'testing', 'drive_service', 'main.js')],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  port = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /PORT (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    server.once('exit', (code) => reject(new Error(`drive service ended with ${code}`)));
  });
});

after(async () => {
  const ended = new Promise((resolve) => server.once('exit', resolve));
  server.stdin.end();
  await ended;
});

function control(route, body) {
  return new Promise((resolve, reject) => {
    const data = Buffer.from(JSON.stringify(body));
    const req = http.request({ host: '127.0.0.1', port, path: route, method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': data.length } }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', reject);
    req.end(data);
  });
}

function runScript(body) {
  const script = `
    const m = require(${JSON.stringify(addonPath('cirrolanode'))});
    const sdk = new m.KlsSDKJSObject();
    sdk.setDebugIP('127.0.0.1', ${port});
    sdk.init(new m.AppInfoObject());
    ${body}`;
  return new Promise((resolve) => {
    execFile(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 },
      (error, stdout, stderr) => resolve({ status: error ? error.code : 0, signal: error && error.signal, stdout, stderr }));
  });
}

test('a bare script waits for its request answer, then exits by itself', async () => {
  await control('/test/reset', {});
  await control('/test/script', { command: '*', action: 'raw', hex: 'abcd', times: 1 });
  const r = await runScript(`
    sdk.sendRequest('cirrola.disk.2201', Buffer.from('x'), (code, buf, len) => console.log('ANSWER', code, len));`);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^ANSWER 0 2$/m);
});

test('a bare script waits for its login outcome, then exits by itself', async () => {
  await control('/test/reset', {});
  await control('/test/login', { result: 'fail', error: { klsCode: 9, klsDesc: 'nope' }, info: {} });
  const r = await runScript(`
    const log = (name) => (...a) => console.log(name, a.length);
    sdk.getLoginManager().login('t', log('OK'), (e) => console.log('FAIL', e.GetKlsCode()), log('N'), log('NV'));`);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^FAIL 9$/m);
});

test('login values, tickets and proxy passwords never reach the output', async () => {
  await control('/test/reset', {});
  const secretBytes = Buffer.from('SECRET-BYTES-4711');
  await control('/test/login', { result: 'succeed', value: 1,
    info: { 5: Buffer.from('SECRET-NAME-4711').toString('base64'), 26: secretBytes.toString('base64') },
    notices: [] });
  const r = await runScript(`
    const manager = sdk.getLoginManager();
    manager.setLoginInfoByType(8, Buffer.from('SECRET-STORED-4711').toString('hex'));
    let outcomes = 0;
    const done = () => {
      if (++outcomes < 2) return;
      sdk.setHttpProxy('127.0.0.1', 1, 'SECRET-USER-4711', 'SECRET-PASS-4711');
      console.log('DONE');
    };
    const fns = [done, done, () => {}, () => {}];
    manager.login('SECRET-TICKET-4711', ...fns);
    manager.loginMap({ 5: 'SECRET-MAP-4711', 23: ${JSON.stringify(secretBytes.toString('hex'))} }, ...fns);`);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^DONE$/m);
  const all = r.stdout + r.stderr;
  assert.doesNotMatch(all, /SECRET/);
  assert.doesNotMatch(all.toLowerCase(), new RegExp(secretBytes.toString('hex')));
  assert.doesNotMatch(all, new RegExp(secretBytes.toString('base64').slice(0, 12)));
});

// One attempt: events queued while the script is blocked, then the objects
// dropped and collected before the queue runs. Returns the child's output.
async function queuedEventsAttempt() {
  await control('/test/reset', {});
  await control('/test/login', { result: 'succeed', value: 3, info: {}, notices: [{ text: 'hello' }] });
  const script = `
    const m = require(${JSON.stringify(addonPath('cirrolanode'))});
    const { execFileSync } = require('node:child_process');
    const base = 'http://127.0.0.1:${port}';
    const block = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
    // Reads what the service saw while this script stays blocked.
    const seenNow = () => JSON.parse(execFileSync(process.execPath, ['-e',
      "fetch('" + base + "/test/received').then((r) => r.text()).then((t) => process.stdout.write(t))"]));
    const got = [];
    const show = (a) => a instanceof m.KlsErrorInfoJS ? a.GetSdkCode() : typeof a === 'object' ? JSON.stringify(a) : a;
    const record = (name) => (...args) => got.push(name + ':' + args.map(show).join(','));
    (async () => {
      let collected = 0;
      const registry = new FinalizationRegistry(() => { collected++; });
      let sdk = new m.KlsSDKJSObject();
      registry.register(sdk, 'sdk');
      sdk.setDebugIP('127.0.0.1', ${port});
      sdk.init(new m.AppInfoObject());
      sdk.registerPush(new m.KlsPushInfoObject(), record('notice'), record('error'), record('timeout'), record('texts'));
      for (;;) {
        const seen = await (await fetch(base + '/test/received')).json();
        if (seen.some((r) => r.path === '/kls/push/register')) break;
        await new Promise((r) => setTimeout(r, 10));
      }
      await fetch(base + '/test/push', { method: 'POST',
        body: JSON.stringify({ events: [{ kind: 'texts', first: 'A', second: 'B' }, { kind: 'error', error: { sdkCode: 7 } }] }) });
      let manager = sdk.getLoginManager();
      registry.register(manager, 'manager');
      manager.login('t', record('ok'), record('fail'), record('note'), record('noteValue'));
      // Blocked from here on: the SDK's thread queues the events meanwhile.
      while (!seenNow().some((r) => r.path === '/kls/login')) block(20);
      block(300);
      sdk = null;
      manager = null;
      global.gc();
      global.gc();
      setTimeout(() => { console.log('COLLECTED ' + collected); console.log('GOT ' + got.join(' ')); process.exit(0); }, 300);
    })();`;
  return new Promise((resolve) => execFile(process.execPath, ['--expose-gc', '-e', script],
    { encoding: 'utf8', timeout: 60000 }, (error, stdout, stderr) => resolve({ status: error ? error.code : 0, stdout, stderr })));
}

test('push and login events queued when their objects are collected are still delivered', async () => {
  const expected = ['error:7', 'note:hello', 'ok:3,{}', 'texts:B,A'];
  let r;
  let events;
  // A loaded machine may not have queued every event before the objects go:
  // the attempt is then repeated. A crash fails at once.
  for (let attempt = 0; attempt < 3; ++attempt) {
    r = await queuedEventsAttempt();
    assert.equal(r.status, 0, r.stderr);
    const line = r.stdout.split('\n').find((l) => l.startsWith('GOT '));
    assert.ok(line, r.stdout);
    events = line.split(' ').slice(1).sort();
    if (JSON.stringify(events) === JSON.stringify(expected)) break;
  }
  assert.deepEqual(events, expected);
  assert.match(r.stdout, /^COLLECTED 2$/m, 'both objects were collected before their events ran');
});
