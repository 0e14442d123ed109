'use strict';
// Uploads through liftnode and the upload engine to the loopback receiver.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startUploadService } = require('../../testing/upload_service');
const { Client, bytes, digest, makeDir, checkProgress } = require('./harness');

let service;
let other;
let client;
let dir;

before(async () => {
  service = await startUploadService({ token: 'secret-token' });
  other = await startUploadService({ token: 'secret-token' });
  client = new Client();
  client.init(`${other.url}/`, service.url, { token: 'secret-token', verbose: true });
  client.sdk.setTestUploadEnv(true);
  dir = makeDir();
});

after(async () => {
  client.sdk.fini();
  await Promise.all([service.stop(), other.stop()]);
  fs.rmSync(dir, { recursive: true, force: true });
});

function source(name, size, seed) {
  const data = bytes(size, seed);
  const file = path.join(dir, name);
  fs.writeFileSync(file, data);
  return { file, data };
}

test('uploads of several sizes arrive intact, with progress in order and one completion', async () => {
  const sizes = [0, 1, 4095, 4096, 65537, 300000, 1048576 + 3];
  for (const [i, size] of sizes.entries()) {
    const { file, data } = source(`sized-${size}.bin`, size, i + 1);
    const key = `sized-${size}`;
    const id = client.create(file, { key, slice: 65536, attributes: ['kind=test', 5], info: '{"v":1}' });
    const end = await client.run(id);
    assert.equal(end.kind, 'finished');
    assert.equal(end.code, 0, end.detail);
    assert.equal(client.task(id).ends.length, 1, 'one completion');
    checkProgress(assert, end.progress, size);

    const held = await service.upload(key);
    assert.equal(held.size, size);
    assert.equal(held.sha1, digest('sha1', data));
    assert.equal(held.md5, digest('md5', data));
    assert.equal(held.commit.sha1, digest('sha1', data));
    assert.equal(held.commit.name, `sized-${size}.bin`);
    assert.equal(held.commit.folder, 7);
    assert.deepEqual(held.commit.attributes, ['kind=test', '5']);
    assert.equal(held.commit.info, '{"v":1}');
    assert.equal(held.commit.contentType, 'application/octet-stream');
    assert.equal(JSON.parse(end.detail).fileId, held.fileId);
    // Slices of the asked size, back to back.
    const puts = held.requests.filter((r) => r.method === 'PUT');
    assert.equal(puts.length, Math.ceil(size / 65536));
    puts.forEach((r, n) => assert.deepEqual([r.start, r.end], [n * 65536, Math.min(size, (n + 1) * 65536)]));
    assert.ok(puts.every((r) => r.userId === 'u-1'));
  }
  // Nothing went to the production endpoint while the test one was chosen.
  assert.equal(await other.upload('sized-1'), null);
});

test('without a key the upload is keyed by the source\'s SHA-1 and size', async () => {
  const { file, data } = source('keyless.bin', 5000, 99);
  const end = await client.run(client.create(file));
  assert.equal(end.code, 0, end.detail);
  const held = await service.upload(`${digest('sha1', data)}-5000`);
  assert.equal(held.md5, digest('md5', data));
});

test('a continued upload sends only the rest', async () => {
  const { file, data } = source('continued.bin', 10 * 8192 + 100, 7);
  // The service fails the third slice; the task ends with its code.
  await service.fail({ method: 'PUT', path: '/upload/continued', skip: 2, count: 1, status: 500 });
  const id = client.create(file, { key: 'continued', slice: 8192 });
  const first = await client.run(id);
  assert.equal(first.kind, 'finished');
  assert.equal(first.code, 500);
  let held = await service.upload('continued');
  assert.equal(held.offset, 2 * 8192);

  const second = await client.run(id);
  assert.equal(second.code, 0, second.detail);
  checkProgress(assert, second.progress, data.length, 2 * 8192);
  held = await service.upload('continued');
  assert.equal(held.sha1, digest('sha1', data));
  const starts = held.requests.filter((r) => r.method === 'PUT').map((r) => r.start);
  assert.deepEqual(starts, Array.from({ length: 11 }, (_, n) => n * 8192));
});

test('a new task for bytes the service already holds starts at its offset', async () => {
  const { file, data } = source('seeded.bin', 50000, 3);
  // Another client sent the first 20000 bytes.
  const r = await fetch(`${service.url}/upload/seeded`, {
    method: 'PUT',
    headers: { Authorization: 'Bearer secret-token', 'Content-Range': `bytes 0-19999/${data.length}` },
    body: data.subarray(0, 20000),
  });
  assert.equal(r.status, 200);
  const end = await client.run(client.create(file, { key: 'seeded', slice: 16384 }));
  assert.equal(end.code, 0, end.detail);
  checkProgress(assert, end.progress, data.length, 20000);
  const held = await service.upload('seeded');
  assert.equal(held.sha1, digest('sha1', data));
  assert.deepEqual(held.ranges, [[0, 20000], [20000, 36384], [36384, 50000]]);
});

test('a failing service gives its code; retries get past passing failures', async () => {
  const { file } = source('failing.bin', 30000, 11);
  await service.fail({ method: 'PUT', path: '/upload/failing-', count: 1, status: 507 });
  const end = await client.run(client.create(file, { key: 'failing-1', slice: 8192 }));
  assert.deepEqual([end.kind, end.code], ['finished', 507]);
  assert.match(end.detail, /scripted failure/);

  await service.fail({ method: 'POST', path: '/upload/failing-2/commit', count: 1, status: 503 });
  const commitFailed = await client.run(client.create(file, { key: 'failing-2', slice: 8192 }));
  assert.equal(commitFailed.code, 503);

  await service.fail({ method: 'PUT', path: '/upload/failing-3', skip: 1, count: 2, status: 502 });
  const retried = await client.run(client.create(file, { key: 'failing-3', slice: 8192, retries: 2 }));
  assert.equal(retried.code, 0, retried.detail);
  const held = await service.upload('failing-3');
  assert.deepEqual(held.ranges.map((x) => x[0]), [0, 8192, 16384, 24576]);
});

test('a wrong token gives the service\'s 401', async () => {
  const { file } = source('token.bin', 10, 5);
  const stranger = new Client();
  stranger.init(service.url, service.url, { token: 'wrong' });
  const end = await stranger.run(stranger.create(file, { key: 'token' }));
  assert.deepEqual([end.kind, end.code], ['finished', 401]);
  // The engine keeps the newest delegate: give it back to the main client.
  client.init(`${other.url}/`, service.url, { token: 'secret-token', verbose: true });
});

test('a missing source ends with the open failure code', async () => {
  const end = await client.run(client.create(path.join(dir, 'not-there.bin'), { key: 'missing' }));
  assert.deepEqual([end.kind, end.code], ['finished', 2001]);
  assert.equal(await service.upload('missing'), null);
});

test('a stopped task reports stopped and later continues where it stopped', async () => {
  const { file, data } = source('stopped.bin', 400 * 4096, 21);
  // Slow slices, so that the stop surely lands while the task runs.
  await service.fail({ method: 'PUT', path: '/upload/stopped', count: 40, delayMs: 25 });
  const id = client.create(file, { key: 'stopped', slice: 4096 });
  client.onProgress = (task, p) => {
    if (task === id && p.done >= 3 * 4096) client.sdk.stopTask(id);
  };
  const first = await client.run(id);
  client.onProgress = null;
  assert.equal(first.kind, 'stopped');
  const heldAfterStop = (await service.upload('stopped')).offset;
  assert.ok(heldAfterStop < data.length);

  const second = await client.run(id);
  assert.equal(second.code, 0, second.detail);
  checkProgress(assert, second.progress, data.length, heldAfterStop);
  assert.equal((await service.upload('stopped')).sha1, digest('sha1', data));
  assert.deepEqual(client.task(id).ends.map((e) => e.kind), ['stopped', 'finished']);
});

test('an unknown task id ends with its own code', async () => {
  const end = await client.run('upload-does-not-exist');
  assert.deepEqual([end.kind, end.code], ['finished', 2007]);
});

test('numbers are converted as the host converts them', async () => {
  const { file } = source('numbers.bin', 20000, 31);
  // 2^32 + 8192 keeps its low 32 bits as the slice size; 3.7 becomes 3.
  const id = client.sdk.createKxUploadTask(3.7, file, 'numbers.bin', [1, 'x'], 'numbers', 'video/mp4',
    0, true, '', 4294967296 + 8192.9, 0, 30);
  const end = await client.run(id);
  assert.equal(end.code, 0, end.detail);
  const held = await service.upload('numbers');
  assert.deepEqual(held.ranges.map((x) => x[0]), [0, 8192, 16384]);
  assert.equal(held.commit.folder, 3);
  assert.deepEqual(held.commit.attributes, ['1', 'x']);
  assert.equal(held.commit.contentType, 'video/mp4');
  assert.equal(held.commit.overwrite, true);
});

test('engine log lines reach the fourth function in the add-ons\' format', () => {
  assert.ok(client.logs.length > 0);
  for (const line of client.logs) {
    assert.match(line, /^[123]\tRESTFUL_(ERROR|WARNING|DEBUG)\t\w+\t\d+\t\d+\t/);
    assert.ok(Buffer.byteLength(line) <= 2047);
    assert.ok(!line.includes('secret-token'), 'no token in the log');
  }
  assert.ok(client.logs.some((l) => /failed: 507$/.test(l)));
});

test('a pinned host name is sent to its pinned address', async () => {
  const { file, data } = source('pinned.bin', 7000, 41);
  const pinned = new Client();
  pinned.init(`http://uploads.cirrola.invalid:${service.port}`, service.url, { token: 'secret-token' });
  pinned.sdk.setTestUploadEnv(false);
  pinned.sdk.setIPConfig('uploads.cirrola.invalid', '127.0.0.1');
  const end = await pinned.run(pinned.create(file, { key: 'pinned' }));
  pinned.sdk.setIPConfig('uploads.cirrola.invalid', '');
  pinned.sdk.setTestUploadEnv(true);
  client.init(`${other.url}/`, service.url, { token: 'secret-token', verbose: true });
  assert.equal(end.code, 0, end.detail);
  assert.equal((await service.upload('pinned')).sha1, digest('sha1', data));
});

test('with no network a task ends at once with its code', async () => {
  const { file } = source('offline.bin', 10, 43);
  client.sdk.setNetType(4);
  const end = await client.run(client.create(file, { key: 'offline' }));
  client.sdk.setNetType(2);
  assert.deepEqual([end.kind, end.code], ['finished', 2004]);
  assert.equal(await service.upload('offline'), null);
});

test('progress tells the speed mode: normal, trial, VIP', async () => {
  const { file } = source('modes.bin', 3000, 47);
  const modes = async (key) => {
    const end = await client.run(client.create(file, { key }));
    assert.equal(end.code, 0, end.detail);
    return [...new Set(end.progress.map((p) => p.mode))];
  };
  assert.deepEqual(await modes('mode-normal'), [0]);
  client.sdk.trialSpeedup(3600);
  assert.deepEqual(await modes('mode-trial'), [1]);
  client.sdk.vipSpeedup();
  assert.deepEqual(await modes('mode-vip'), [2]);
  client.sdk.speedDown();
  assert.deepEqual(await modes('mode-down'), [0]);
});
