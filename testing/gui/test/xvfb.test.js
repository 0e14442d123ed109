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
