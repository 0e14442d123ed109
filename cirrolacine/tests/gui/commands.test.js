'use strict';
// The player's channel commands: Exit ends the program 1500 ms later, and a
// Play sent meanwhile still runs first; closing the window before any video
// ends the program the same way.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb } = require('../../../testing/gui');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-cmd-'));
});

after(async () => {
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('a Play sent within 1500 ms of Exit runs before the program ends', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'a')) });
  t.after(() => p.stop());
  const asked = Date.now();
  assert.strictEqual(await p.client.player.exit(), 1);
  // Nothing listens on this address: the window shows the title all the same.
  assert.strictEqual(await p.client.player.play({ fileId: '', title: '退出前的请求', sourceUrl: 'https://127.0.0.1:9/x' }), 1);
  await p.waitFor((tr) => p.text(tr, 'VideoTitle') === '退出前的请求', 'the play to run');
  assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - asked >= 1400);
});

test('closing the window before any video ends the program', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'b')) });
  t.after(() => p.stop());
  const tree = await p.hook.tree();
  // The empty window shows the loading animation.
  assert.ok(p.shown(tree, 'LoadingImage'));
  const asked = Date.now();
  await p.hook.click('CloseBtn', 'OperatorFloatWnd');
  assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - asked >= 1400, 'the program ends 1500 ms after the close');
});
