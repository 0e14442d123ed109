'use strict';
// Answers whose fields have the wrong type, from a loopback server, in a
// script process of their own with the add-on loaded: each fails its call
// with the network-service SDK's transfer failure code (-809), and the
// process lives on to the end (a wrong type used to throw on the SDK's thread
// and end the process).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { addonPath } = require('../../testing/addons');

const script = `
  const http = require('node:http');
  const m = require(${JSON.stringify(addonPath('cirrolanode'))});
  const wrong = ['x', 7, [], {}, null];
  const cases = [];
  for (const w of wrong) {
    cases.push({ call: 'push', path: '/kls/push/register', answer: { ok: w } });
    if (typeof w !== 'string') cases.push({ call: 'push', path: '/kls/push/poll', answer: { events: [{ kind: 'texts', first: w, second: 'b' }] } });
    if (typeof w !== 'string') cases.push({ call: 'push', path: '/kls/push/poll', answer: { events: [{ kind: w }] } });
    if (typeof w !== 'string') cases.push({ call: 'login', path: '/kls/login', answer: { result: w } });
  }
  // One server per case: the SDKs of earlier cases, still polling, never
  // reach the server of a later one.
  function serve(c) {
    let polls = 0;
    const server = http.createServer((req, res) => {
      req.resume();
      req.on('end', () => {
        const path = req.url.split('?')[0];
        let status = 200;
        let body = {};
        if (path === c.path && (path !== '/kls/push/poll' || polls++ === 0)) body = c.answer;
        else if (path === '/kls/push/register') body = { ok: true };
        else if (path === '/kls/config') body = { config: {} };
        else status = 503;  // later polls: asked again after a pause
        const text = JSON.stringify(body);
        res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
        res.end(text);
      });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
  }
  (async () => {
    const results = [];
    for (const c of cases) {
      const server = await serve(c);
      const sdk = new m.KlsSDKJSObject();
      sdk.setDebugIP('127.0.0.1', server.address().port);
      sdk.init(new m.AppInfoObject());
      const outcome = await new Promise((resolve) => {
        const code = (e) => resolve(e instanceof m.KlsErrorInfoJS ? e.GetSdkCode() : 'no error record');
        const other = (name) => () => resolve(name);
        if (c.call === 'push') {
          sdk.registerPush(new m.KlsPushInfoObject(), other('notice'), code, other('timeout'), other('texts'));
        } else {
          sdk.getLoginManager().login('t', other('succeed'), code, other('notice'), other('noticeValue'));
        }
      });
      results.push(JSON.stringify(c.answer) + ' ' + outcome);
      sdk.reset(false);
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
    console.log('RESULTS ' + JSON.stringify(results));
    process.exit(0);
  })();`;

test('answers with fields of the wrong type fail their calls with a code and the process lives on', async () => {
  const r = await new Promise((resolve) => execFile(process.execPath, ['-e', script],
    { encoding: 'utf8', timeout: 120000 },
    (error, stdout, stderr) => resolve({ status: error ? error.code : 0, signal: error && error.signal, stdout, stderr })));
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.status, 0, r.stderr);
  const line = r.stdout.split('\n').find((l) => l.startsWith('RESULTS '));
  assert.ok(line, r.stdout);
  const results = JSON.parse(line.slice('RESULTS '.length));
  assert.equal(results.length, 17);
  for (const result of results) assert.match(result, / -809$/);
  // Each malformed answer is named in a log line, without its values.
  assert.match(r.stderr, /KlsSDK: the registration answer is malformed: field "ok" is a string, not a boolean/);
});
