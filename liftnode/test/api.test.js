'use strict';
// kxUploadSDKJS as scripts see it: the class, argument checks and the
// engine's synchronous answers.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const { liftnode, Client, keepAlive, bytes, digest, makeDir } = require('./harness');

const NO_MATCH = { message: 'the argument do not match' };
const NO_MATCH_INIT = { message: 'the argument donot match' };
const METHODS = ['init', 'fini', 'setCallBack', 'createKxUploadTask', 'setTestUploadEnv', 'isTestUploadEnv',
  'startTask', 'stopTask', 'trialSpeedup', 'vipSpeedup', 'speedDown', 'resetConnection', 'setIPConfig',
  'calcSHA', 'startCalcSHA', 'stopCalcSHA', 'reportUploadData', 'getFileSize', 'setHTTPProxy',
  'setNetType', 'getVideoInfo'];
// No endpoint is ever reached in this file.
const NOWHERE = 'http://127.0.0.1:9';

let dir;
before(() => { dir = makeDir(); });
after(() => {
  new liftnode.kxUploadSDKJS().fini();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the module exports kxUploadSDKJS with its 21 methods in order', () => {
  assert.deepEqual(Object.keys(liftnode), ['kxUploadSDKJS']);
  assert.equal(liftnode.kxUploadSDKJS.name, 'kxUploadSDKJS');
  assert.deepEqual(Object.getOwnPropertyNames(liftnode.kxUploadSDKJS.prototype).filter((n) => n !== 'constructor'), METHODS);
});

test('the constructor called without new returns a new, usable instance', () => {
  const a = liftnode.kxUploadSDKJS();
  const b = liftnode.kxUploadSDKJS();
  assert.ok(a instanceof liftnode.kxUploadSDKJS);
  assert.notEqual(a, b);
  assert.equal(typeof a.isTestUploadEnv(), 'boolean');
});

test('wrong arguments throw the method\'s text and leave the engine alone', () => {
  const sdk = new liftnode.kxUploadSDKJS();
  const fn = () => {};
  const cases = [
    ['init', ['a', 'b', 'c', 'd', 'e', true, 1.5], NO_MATCH_INIT],
    ['init', ['a', 'b', 'c', 'd', 'e', 1, 1], NO_MATCH_INIT],
    ['init', ['a', 'b', 'c', 'd', null, true, 1], NO_MATCH_INIT],
    ['init', ['a', 'b', 'c', 'd', 'e', true], NO_MATCH_INIT],
    ['setCallBack', [fn, fn, fn, fn, fn, 1], NO_MATCH],
    ['setCallBack', [fn, fn, fn, fn, fn], NO_MATCH],
    ['setTestUploadEnv', [1], NO_MATCH],
    ['setTestUploadEnv', [], NO_MATCH],
    ['startTask', [1], NO_MATCH],
    ['stopTask', [undefined], NO_MATCH],
    ['trialSpeedup', [1.5], NO_MATCH],
    ['trialSpeedup', ['10'], NO_MATCH],
    ['setIPConfig', ['host'], NO_MATCH],
    ['calcSHA', [null], NO_MATCH],
    ['startCalcSHA', [{}], NO_MATCH],
    ['stopCalcSHA', [], NO_MATCH],
    ['getFileSize', [Buffer.from('x')], NO_MATCH],
    ['setHTTPProxy', ['host', 8080, 'user'], NO_MATCH],
    ['setHTTPProxy', ['host', 80.5, 'user', 'pw'], NO_MATCH],
    ['setNetType', [2 ** 31], NO_MATCH],
    ['getVideoInfo', [1], NO_MATCH],
    ['createKxUploadTask', [1, 'a', 'b', 'not array', 'k', 't', 1, true, 'i', 1, 2, 3], NO_MATCH_INIT],
  ];
  for (const [method, args, error] of cases) {
    assert.throws(() => sdk[method](...args), error, `${method}(${args.length} args)`);
  }
  // setCallBack on a fresh object: the argument test comes first, then the init test.
  assert.throws(() => sdk.setCallBack(fn, fn, fn, fn, fn, fn), { message: 'you must init before set CallBack' });
});

test('a createKxUploadTask mismatch prints the twelve type tests first', () => {
  const script = `
    const sdk = new (require(${JSON.stringify(addonPath('liftnode'))}).kxUploadSDKJS)();
    for (const args of [
      ['x', 'a', 'b', [], 'k', 't', 1, true, 'i', 1, 2, 3],
      [1, 'a', 'b', [], 'k', 't', 1.5, 'no', 'i', 1, 2],
    ]) { try { sdk.createKxUploadTask(...args); } catch (e) { console.log(e.message); } }`;
  const out = execFileSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
  assert.deepEqual(out.split('\n').filter(Boolean), [
    'createKxUploadTask011111111111', 'the argument donot match',
    'createKxUploadTask111111001110', 'the argument donot match',
  ]);
});

test('reportUploadData takes anything and does nothing', () => {
  const sdk = new liftnode.kxUploadSDKJS();
  assert.equal(sdk.reportUploadData(), undefined);
  assert.equal(sdk.reportUploadData(1, 'x', {}, null), undefined);
});

test('setTestUploadEnv switches what isTestUploadEnv answers, for every object', () => {
  const a = new liftnode.kxUploadSDKJS();
  const b = new liftnode.kxUploadSDKJS();
  a.setTestUploadEnv(true);
  assert.equal(b.isTestUploadEnv(), true);
  b.setTestUploadEnv(false);
  assert.equal(a.isTestUploadEnv(), false);
});

test('calcSHA gives SHA-1 and MD5 in upper-case hexadecimal, nothing for a missing file', () => {
  const client = new Client();
  client.init(NOWHERE, NOWHERE);
  const cases = [0, 1, 1048576, 3 * 1048576 + 17];
  for (const size of cases) {
    const file = path.join(dir, `sha-${size}.bin`);
    const data = bytes(size, size + 5);
    fs.writeFileSync(file, data);
    assert.deepEqual(client.sdk.calcSHA(file),
      [digest('sha1', data).toUpperCase(), digest('md5', data).toUpperCase()]);
    assert.equal(client.sdk.getFileSize(file), size);
  }
  assert.deepEqual(client.sdk.calcSHA(path.join(dir, 'none.bin')), []);
  assert.equal(client.sdk.getFileSize(path.join(dir, 'none.bin')), -1);
  assert.deepEqual(client.sdk.calcSHA(dir), []);
});

test('startCalcSHA reports progress and the digests through the fifth and sixth functions', async () => {
  const client = new Client();
  client.init(NOWHERE, NOWHERE);
  const file = path.join(dir, 'async.bin');
  const data = bytes(2 * 1048576 + 5, 77);
  fs.writeFileSync(file, data);
  client.sdk.startCalcSHA(file);
  const missing = path.join(dir, 'async-missing.bin');
  client.sdk.startCalcSHA(missing);
  const result = await client.digestOf(file).done;
  assert.deepEqual(result, {
    list: [digest('sha1', data).toUpperCase(), digest('md5', data).toUpperCase()],
    code: 0,
    size: data.length,
  });
  assert.deepEqual(client.digestOf(file).progress,
    [[1048576, data.length], [2097152, data.length], [data.length, data.length]]);
  assert.deepEqual(await client.digestOf(missing).done, { list: [], code: 2001, size: 0 });
});

test('events posted before setCallBack reach the functions it sets', async () => {
  const sdk = new liftnode.kxUploadSDKJS();
  sdk.init(NOWHERE, NOWHERE, 'u', '', 'c', false, 1);
  sdk.startTask('upload-unknown');  // the engine answers at once, before any function is set
  const end = await keepAlive(new Promise((resolve) => {
    const none = () => {};
    sdk.setCallBack((code, id) => resolve([code, id]), none, none, none, none, none);
  }));
  assert.deepEqual(end, [2007, 'upload-unknown']);
});

test('settings without a visible effect here are accepted', () => {
  const sdk = new liftnode.kxUploadSDKJS();
  sdk.setHTTPProxy('', 0, '', '');
  sdk.setIPConfig('upload.example', '');
  sdk.setNetType(2);
  sdk.trialSpeedup(10);
  sdk.vipSpeedup();
  sdk.speedDown();
  sdk.resetConnection();
  sdk.setNetType(0);
});

test('a list element without a string form throws its own error and creates no task', () => {
  const sdk = new liftnode.kxUploadSDKJS();
  assert.throws(() => sdk.createKxUploadTask(1, 'a', 'b', [Symbol('s')], 'k', 't', 1, true, 'i', 1, 2, 3), TypeError);
});

test('a negative worker count does not ask for billions of threads', async () => {
  const client = new Client();
  client.sdk.init(NOWHERE, NOWHERE, 'u', '', 'c', false, -1);
  client.init(NOWHERE, NOWHERE, { workers: -1 });
  const file = path.join(dir, 'workers.bin');
  fs.writeFileSync(file, 'abc');
  client.sdk.startCalcSHA(file);
  assert.equal((await client.digestOf(file).done).code, 0);
});

test('a task started after fini ends with the engine\'s not-running code', async () => {
  const client = new Client();
  client.init(NOWHERE, NOWHERE);
  const file = path.join(dir, 'after-fini.bin');
  fs.writeFileSync(file, 'abc');
  const id = client.create(file);
  client.sdk.fini();
  const end = await client.run(id);
  assert.deepEqual([end.kind, end.code], ['finished', 2008]);
});
