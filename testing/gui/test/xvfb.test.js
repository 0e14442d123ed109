'use strict';
// startXvfb under contention: servers started at the same time from one
// process all try the same display numbers first, so each must end up with a
// display of its own, reachable with its own cookie and not with another's.
const { test } = require('node:test');
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const { startXvfb } = require('../xvfb');

function xdpyinfo(env) {
  return new Promise((resolve) => {
    execFile('xdpyinfo', { env: { ...process.env, ...env }, timeout: 10000 }, (err, stdout) => {
      const line = /name of display:\s*(\S+)/.exec(stdout || '');
      resolve(err ? null : line && line[1]);
    });
  });
}

test('servers started together each get a display of their own', async () => {
  const servers = await Promise.all(Array.from({ length: 8 }, () => startXvfb({ width: 320, height: 240 })));
  try {
    const displays = servers.map((s) => s.display);
    assert.strictEqual(new Set(displays).size, displays.length, `displays given twice: ${displays}`);
    for (const s of servers) {
      assert.strictEqual(await xdpyinfo(s.env), s.display);
    }
    // Another server's cookie does not open this one.
    const [a, b] = servers;
    assert.strictEqual(await xdpyinfo({ DISPLAY: a.display, XAUTHORITY: b.env.XAUTHORITY }), null);
  } finally {
    await Promise.all(servers.map((s) => s.stop()));
  }
  for (const s of servers) {
    assert.ok(!fs.existsSync(s.env.XAUTHORITY), 'the authority file is removed');
  }
});

// A stand-in for a server that misses signals: it counts SIGTERMs and ends
// only at the given one (0: never).
function deafServer(endAt) {
  const { spawn } = require('node:child_process');
  const code = `let n = 0; process.on('SIGTERM', () => { if (++n === ${endAt}) process.exit(0); });
    process.stdout.write('ready\\n'); setInterval(() => {}, 1000);`;
  const child = spawn(process.execPath, ['-e', code], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve) => child.stdout.once('data', () => resolve(child)));
}

test('stopServer ends a server that missed the first signal, and kills one that takes none', async () => {
  const { stopServer } = require('../xvfb');
  const missed = await deafServer(2);
  let began = Date.now();
  await stopServer(missed);
  assert.strictEqual(missed.exitCode, 0, 'it ended on its own, at the second signal');
  assert.ok(Date.now() - began < 2000);

  const deaf = await deafServer(0);
  began = Date.now();
  await stopServer(deaf);
  assert.strictEqual(deaf.signalCode, 'SIGKILL');
  assert.ok(Date.now() - began >= 2900);
});
