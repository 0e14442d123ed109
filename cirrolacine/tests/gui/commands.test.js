'use strict';
// The player's channel commands: Exit ends the program 1500 ms later, and a
// Play sent meanwhile still runs first; closing the window before any video
// ends the program the same way. The empty window before any video is only
// a window: no loading animation, no membership tips, and the play button
// (idle: nothing to play until a request comes), not the pause button.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre } = require('../../../testing/gui');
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
  // The empty window shows no loading animation.
  assert.ok(!p.shown(tree, 'LoadingImage'));
  const asked = Date.now();
  await p.hook.click('CloseBtn', 'OperatorFloatWnd');
  assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - asked >= 1400, 'the program ends 1500 ms after the close');
});

// Bright pixels (text, the spinner's strokes) inside an element of the
// control window, as the screen shows it.
async function brightPixels(p, name) {
  const shot = await p.hook.screenshot('OperatorFloatWnd');
  const e = p.element(await p.hook.tree(), name);
  let bright = 0;
  for (let y = Math.max(0, e.rect[1]); y < Math.min(shot.height, e.rect[3]); y++) {
    for (let x = Math.max(0, e.rect[0]); x < Math.min(shot.width, e.rect[2]); x++) {
      const [r, g, b] = shot.pixel(x, y);
      if (r + g + b > 300) bright++;
    }
  }
  return bright;
}

test('the empty window shows neither the loading animation nor the membership tips, and the play button', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'c')) });
  t.after(() => p.stop());
  const started = Date.now();
  let tree = await p.hook.tree();
  for (const name of ['LoadingImage', 'BufferPercent', 'ErrorImage', 'VideoPlayTips']) {
    assert.ok(!p.shown(tree, name), `${name} is not shown`);
  }
  // Nothing is drawn where the spinner and its percentage would be.
  assert.strictEqual(await brightPixels(p, 'LoadingImage'), 0, 'no spinner on the screen');
  assert.strictEqual(await brightPixels(p, 'BufferPercent'), 0, 'no percentage on the screen');
  // Loading for ten seconds would bring the membership tips: an empty window
  // never does, however long it stands.
  await new Promise((r) => setTimeout(r, Math.max(0, 12000 - (Date.now() - started))));
  tree = await p.hook.tree();
  assert.ok(!p.shown(tree, 'VideoPlayTips'), 'no membership tips after 12 s');
  assert.ok(!p.shown(tree, 'LoadingImage'));
  assert.strictEqual(await brightPixels(p, 'VideoPlayTips'), 0, 'no tips on the screen');
  assert.strictEqual(await brightPixels(p, 'LoadingImage'), 0);
  assert.ok(!/Player state change/.test(p.log()), 'no play was started');

  // Nothing plays: the play button shows, not the pause button; a click on
  // it and the space key wait for a play request.
  assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'PauseBtn'), 'the play button, not the pause button');
  assert.strictEqual(p.text(tree, 'PlayPauseHint'), '播放');
  const x = xdotool(xvfb.env);
  const win = tree.find((w) => w.name === 'OperatorFloatWnd');
  const at = screenCentre(win, p.element(tree, 'PlayBtn'));
  await x.run('mousemove', String(at.x - 3), String(at.y - 3));
  await p.waitFor((tr) => p.shown(tr, 'PopupPlayFrame') && tr, 'the hint over the button');
  tree = await p.hook.tree();
  assert.strictEqual(p.text(tree, 'PlayPauseHint'), '播放', 'the hint says play');
  await x.click(at.x, at.y);
  await x.key('space');
  await new Promise((r) => setTimeout(r, 1500));
  tree = await p.hook.tree();
  assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'PauseBtn'), 'still the play button');
  for (const name of ['LoadingImage', 'ErrorImage']) assert.ok(!p.shown(tree, name), `${name} is not shown`);
  assert.ok(!/Player state change|PreparePlayer/.test(p.log()), 'no play was started');
});
