'use strict';
// The test hook's client against a stand-in program: a unix socket that
// answers one request and then closes, as a program's hook does when the
// program ends.
const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { HookClient } = require('../hook');

test('after the program\'s socket closed, a request fails at once instead of waiting for good', { timeout: 20000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'hook-test-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const where = path.join(dir, 'hook.sock');
  const server = net.createServer((socket) => {
    socket.once('data', () => {
      socket.end(`${JSON.stringify({ ok: true, windows: [] })}\n`);
    });
  });
  await new Promise((resolve) => server.listen(where, resolve));
  t.after(() => server.close());
  const hook = await HookClient.connect(where);
  assert.deepStrictEqual(await hook.tree(), []);
  await new Promise((resolve) => hook.socket.once('close', resolve));
  for (const what of ['tree', 'screenshot']) {
    const answer = await Promise.race([
      (what === 'tree' ? hook.tree() : hook.screenshot('W')).then(() => 'answered', (e) => `failed: ${e.message}`),
      new Promise((resolve) => setTimeout(() => resolve('no answer in 5 s'), 5000)),
    ]);
    assert.match(answer, /^failed: /, what);
  }
});
