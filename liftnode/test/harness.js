'use strict';
// Drives liftnode's kxUploadSDKJS against the loopback upload receiver:
// collects each task's events and resolves when the task ends.
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { load } = require('../../testing/addons');

const liftnode = load('liftnode');

function makeDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'liftnode-'));
}

// Deterministic bytes of |size| from |seed|.
function bytes(size, seed = 1) {
  const out = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

// A started task keeps the loop alive until it ends, but digests and other
// waits do not: tests hold the loop open with a timer until the wait ends.
function keepAlive(promise) {
  const timer = setInterval(() => {}, 1 << 30);
  return promise.finally(() => clearInterval(timer));
}

function digest(kind, buffer) {
  return crypto.createHash(kind).update(buffer).digest('hex');
}

// One kxUploadSDKJS with its six functions set; events by task id.
class Client {
  constructor() {
    this.sdk = new liftnode.kxUploadSDKJS();
    this.tasks = new Map();
    this.logs = [];
    this.digests = new Map();
    this.onProgress = null;
  }

  init(endpoint, testEndpoint, { token = '', verbose = false, workers = 2, user = 'u-1' } = {}) {
    this.sdk.init(endpoint, testEndpoint, user, token, 'liftnode-test', verbose, workers);
    this.sdk.setCallBack(
      (code, id, detail) => this.task(id).ends.push({ kind: 'finished', code, detail }) && this.settle(id),
      (id) => this.task(id).ends.push({ kind: 'stopped' }) && this.settle(id),
      (id, total, done, speed, sentThisRun, startOffset, mode) => {
        const p = { total, done, speed, sentThisRun, startOffset, mode };
        this.task(id).progress.push(p);
        if (this.onProgress) this.onProgress(id, p);
      },
      (line) => this.logs.push(line),
      (file, done, total) => this.digestOf(file).progress.push([done, total]),
      (file, list, code, size) => {
        const d = this.digestOf(file);
        d.result = { list, code, size };
        d.resolve(d.result);
      });
  }

  task(id) {
    if (!this.tasks.has(id)) this.tasks.set(id, { progress: [], ends: [], waiters: [] });
    return this.tasks.get(id);
  }

  settle(id) {
    const t = this.task(id);
    for (const w of t.waiters.splice(0)) w(t.ends[t.ends.length - 1]);
    return true;
  }

  digestOf(file) {
    if (!this.digests.has(file)) {
      const d = { progress: [] };
      d.done = keepAlive(new Promise((resolve) => { d.resolve = resolve; }));
      this.digests.set(file, d);
    }
    return this.digests.get(file);
  }

  // Starts |id| and resolves with its end ({kind, code, detail}); the
  // progress of this run is in task(id).progress from |from| on.
  run(id) {
    const t = this.task(id);
    const from = t.progress.length;
    const ended = keepAlive(new Promise((resolve) => t.waiters.push(resolve)));
    this.sdk.startTask(id);
    return ended.then((end) => ({ ...end, progress: t.progress.slice(from) }));
  }

  create(file, { folder = 7, name = path.basename(file), attributes = [], key = '', type = '',
    conflict = 0, overwrite = false, info = '', slice = 0, retries = 0, timeout = 30 } = {}) {
    return this.sdk.createKxUploadTask(folder, file, name, attributes, key, type, conflict,
      overwrite, info, slice, retries, timeout);
  }
}

// Progress of one run: done never falls, ends at the total.
function checkProgress(assert, progress, total, startOffset = 0) {
  assert.ok(progress.length >= 1, 'at least one progress event');
  let last = -1;
  for (const p of progress) {
    assert.equal(p.total, total);
    assert.equal(p.startOffset, startOffset);
    assert.equal(p.sentThisRun, p.done - startOffset);
    assert.ok(p.done >= last, `progress in order: ${p.done} after ${last}`);
    last = p.done;
  }
  assert.equal(progress[0].done, startOffset);
  assert.equal(last, total);
}

module.exports = { liftnode, Client, keepAlive, bytes, digest, makeDir, checkProgress };
