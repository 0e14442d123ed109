'use strict';
// scripts/demo as a new user meets it: a mistyped server address is told in
// one line (no stack trace), and the add-on's trace goes to the build folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { top, buildDir, addonPath } = require('../../testing/addons');

const demo = path.join(top, 'scripts', 'demo');
const demoJs = path.join(top, 'scripts', 'demo.js');

test('a server address that is not one is told in one line', () => {
  for (const bad of ['not a url', 'ftp://127.0.0.1:1', 'http://127.0.0.1:1/drive', 'http://']) {
    const line = `demo: not a server address: ${bad} (want http://HOST:PORT)`;
    for (const cmd of [['bash', [demo, '--no-setup', '--server', bad]], [process.execPath, [demoJs, '--server', bad]]]) {
      const r = spawnSync(cmd[0], cmd[1], { encoding: 'utf8', timeout: 30000 });
      assert.equal(r.status, 2, `${cmd[1][0]} ${bad}: ${r.stderr}`);
      assert.equal(r.stdout, '');
      assert.deepEqual(r.stderr.split('\n'), [line, '']);
    }
  }
});

test('the demo writes the add-on trace to the build folder, for the user alone', { skip: !fs.existsSync(addonPath('cirrolanode')) }, () => {
  const trace = path.join(buildDir, 'cirrola-demo-trace.log');
  const tmpdir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'demo-test-'));
  try {
    const r = spawnSync('bash', [demo, '--no-setup'], {
      encoding: 'utf8', timeout: 120000, env: { ...process.env, TMPDIR: tmpdir, BUILD_DIR: buildDir },
    });
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, new RegExp(`the add-on's trace output is in ${trace.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\n`));
    const st = fs.statSync(trace);
    assert.equal(st.mode & 0o777, 0o600);
    assert.ok(st.size > 0);
    assert.deepEqual(fs.readdirSync(tmpdir).filter((n) => n.includes('trace')), []);
  } finally {
    fs.rmSync(tmpdir, { recursive: true, force: true });
  }
});
