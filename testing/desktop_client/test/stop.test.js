'use strict';
// DesktopClient.stop(): how the program ended, and a crash as a failure.
const test = require('node:test');
const assert = require('node:assert');
const { DesktopClient } = require('..');

const ends = [
  { what: 'a program that ends by itself', script: 'exit 0', expect: { code: 0, signal: null } },
  { what: 'a program that ends with a failure code', script: 'exit 3', expect: { code: 3, signal: null } },
  { what: 'a program still running (asked to end)',
    script: 'trap "exit 0" TERM; echo ready; while :; do sleep 0.05; done', expect: { code: 0, signal: null } },
  { what: 'a program that ignores the request (killed)',
    script: 'trap "" TERM; echo ready; while :; do sleep 0.05; done', expect: { code: null, signal: 'SIGKILL' },
    graceMs: 300 },
];

test('stop() resolves with how the program ended', async () => {
  for (const { what, script, expect, graceMs } of ends) {
    const c = new DesktopClient({ kind: 'login' });
    await c.start('/bin/sh', ['-c', script], { connect: false });
    // Ends first, or says it is ready for the request to end.
    if (script.includes('ready')) await c.waitForLine('ready');
    else await c.exited;
    assert.deepStrictEqual(await c.stop({ graceMs }), expect, what);
  }
});

test('stop() rejects when the program crashed, with what it wrote last', async () => {
  for (const sig of ['SEGV', 'ABRT']) {
    const c = new DesktopClient({ kind: 'login' });
    await c.start('/bin/sh', ['-c', `echo "last words" >&2; kill -${sig} $$`], { connect: false });
    await c.exited;
    await assert.rejects(c.stop(), (e) => {
      assert.match(e.message, new RegExp(`crashed \\(SIG${sig}\\)`));
      assert.match(e.message, /last words/);
      return true;
    });
  }
});
