'use strict';
// The player by the keyboard alone (real keys with xdotool): Tab over the
// video shows the panels and a focus ring on the control it reaches (the
// ring read from the screen, gone again after a press of the pointer);
// Return and Space on the focused control do what that control does (the
// first is ❚❚: the player stays); the speed and definition menus open,
// move (Up, Down, Home, End), choose (Return) and close (Esc) by keys, and
// the speed chosen so plays.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki, server;
const LENGTH_MS = 60000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-keys-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: LENGTH_MS / 1000, gop: 12 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'sid=s');
  server.addFile('/v/a-hd.mp4', video.file, '=');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const playing = (p, tr) => p.playingNow(tr);
const paused = (p, tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage');

// The name of the element that has the keyboard focus in the control window.
function focused(p, tree) {
  const walk = (e) => (e.focused ? e : (e.children || []).map(walk).find(Boolean));
  const w = p.window(tree, 'OperatorFloatWnd');
  const e = w && walk(w);
  return e ? e.name : null;
}

// Bright pixels on the line where a button's focus ring is drawn (3 px
// inside its edges), in a screenshot of the control window.
function ringInk(shot, [l, t, r, b]) {
  const bright = (x, y) => {
    const [red, green, blue] = shot.pixel(x, y);
    return red + green + blue > 300 ? 1 : 0;
  };
  const [x0, y0, x1, y1] = [l + 3, t + 3, r - 4, b - 4];
  let n = 0;
  for (let x = x0; x <= x1; x++) n += bright(x, y0) + bright(x, y1);
  for (let y = y0 + 1; y < y1; y++) n += bright(x0, y) + bright(x1, y);
  return n;
}

async function ringOf(p, name) {
  const shot = await p.hook.screenshot('OperatorFloatWnd');
  return ringInk(shot, p.element(await p.hook.tree(), name).rect);
}

// The pointer rests over the middle of the video: the panels hide.
async function pointerToMiddle(p, x) {
  const win = await p.control();
  await x.run('mousemove', String(win.origin[0] + 480), String(win.origin[1] + 270));
  await p.waitFor((tr) => !p.shown(tr, 'BottomPanel') && !p.shown(tr, 'TopOperateFrame'), 'the panels to hide');
}

// Tab until the named control has the focus.
async function tabTo(p, x, name) {
  for (let i = 0; i < 12; i++) {
    if (focused(p, await p.hook.tree()) === name) return;
    await x.key('Tab');
    await sleep(150);
  }
  assert.fail(`Tab never reached ${name} (the focus is on ${focused(p, await p.hook.tree())})`);
}

test('the player by the keyboard', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  await p.client.player.play({ fileId: 'a6eed', title: 'A', sourceUrl: server.url('/v/a.mp4'),
                               hdUrl: server.url('/v/a-hd.mp4'), cookie: 'sid=s', vipLevel: 2, uin: 3 });
  await p.waitPlaying();

  await t.test('Tab over the hidden panels shows them, and a ring on the control focused', async () => {
    await pointerToMiddle(p, x);
    await x.key('Tab');
    const tree = await p.waitFor((tr) => p.shown(tr, 'BottomPanel') && p.shown(tr, 'TopOperateFrame') && tr,
                                 'the panels to show on Tab');
    assert.strictEqual(focused(p, tree), 'PauseBtn', 'the first control has the focus');
    let ring = 0;
    let other = 0;
    await p.waitFor(async () => {
      ring = await ringOf(p, 'PauseBtn');
      other = await ringOf(p, 'SpeedButton');
      return ring >= 30 && other < 5;
    }, 'the focus ring on ❚❚').catch(() => {});
    assert.ok(ring >= 30, `the ring on ❚❚: ${ring} bright pixels on its line`);
    assert.ok(other < 5, `no ring on 倍速: ${other}`);
    // A press of the pointer (on the title: it does nothing) takes the ring
    // away; the focus stays where it was.
    const win = await p.control();
    const at = screenCentre(win, p.element([win], 'VideoTitle'));
    await x.click(at.x, at.y);
    await p.waitFor(async () => (await ringOf(p, 'PauseBtn')) < 5, 'the ring to go after a click');
    assert.strictEqual(focused(p, await p.hook.tree()), 'PauseBtn');
  });

  await t.test('Return and Space on the first control do what it does; the player stays', async () => {
    await pointerToMiddle(p, x);
    await x.key('Tab');
    await p.waitFor((tr) => p.shown(tr, 'BottomPanel') && focused(p, tr) === 'PauseBtn', 'the focus on ❚❚');
    await x.key('Return');
    let tree = await p.waitFor((tr) => paused(p, tr) && tr, 'paused by Return on ❚❚');
    assert.ok(p.window(tree, 'VideoPlayerWnd').visible, 'the player stays');
    assert.strictEqual(p.client.child.exitCode, null, 'the program runs');
    assert.ok(!p.log().includes('CloseInternal'), 'the window was not closed');
    // The focus stays at the button's place: ▶ now.
    assert.strictEqual(focused(p, tree), 'PlayBtn');
    const stood = p.text(tree, 'CurTimeText');
    await sleep(1500);
    tree = await p.hook.tree();
    assert.ok(paused(p, tree) && p.text(tree, 'CurTimeText') === stood, 'the video stands');
    // Space on ▶ plays once (not the player's Space and the button both).
    await x.key('space');
    tree = await p.waitFor((tr) => playing(p, tr) && tr, 'playing by Space on ▶');
    await sleep(1200);
    tree = await p.hook.tree();
    assert.ok(playing(p, tree), 'still playing');
    assert.strictEqual(focused(p, tree), 'PauseBtn');
  });

  await t.test('the speed menu by keys: 2.0 chosen plays at 2.0; Esc closes it', async () => {
    await tabTo(p, x, 'SpeedButton');
    await x.key('Return');
    let tree = await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame') && tr, 'the speed menu');
    assert.strictEqual(focused(p, tree), 'Speed_100', 'the menu opens on the speed chosen');
    for (const [key, item] of [['Up', 'Speed_125'], ['Up', 'Speed_150'], ['Down', 'Speed_125'], ['End', 'Speed_075'],
                               ['Down', 'Speed_200'], ['Home', 'Speed_200']]) {
      await x.key(key);
      tree = await p.waitFor((tr) => focused(p, tr) === item && tr, `${key} to ${item}`);
      assert.ok(p.shown(tree, 'SpeedSelectFrame'), `the menu stays open on ${key}`);
    }
    await x.key('Return');
    tree = await p.waitFor((tr) => !p.shown(tr, 'SpeedSelectFrame') && tr, 'the menu to close on Return');
    assert.strictEqual(p.element(tree, 'Speed_200_Panel').state, 'SelectVideoSpeedPanel', '2.0X chosen');
    assert.strictEqual(focused(p, tree), 'SpeedButton', 'the focus back on the menu button');
    const { rate, seen } = await p.measuredRate(LENGTH_MS);
    assert.ok(rate > 1.5, `2.0 chosen by keys plays at ${rate.toFixed(2)} (${seen})`);

    await x.key('space');
    tree = await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame') && tr, 'the menu again (Space)');
    assert.strictEqual(focused(p, tree), 'Speed_200');
    // Space on the focused button is the button's alone: the video plays on.
    await sleep(1200);
    tree = await p.hook.tree();
    assert.ok(playing(p, tree), 'Space on 倍速 opened its menu and did not pause');
    await x.key('Down');
    await p.waitFor((tr) => focused(p, tr) === 'Speed_150', 'Down to 1.5');
    await x.key('Escape');
    tree = await p.waitFor((tr) => !p.shown(tr, 'SpeedSelectFrame') && tr, 'the menu to close on Esc');
    assert.strictEqual(focused(p, tree), 'SpeedButton');
    assert.strictEqual(p.element(tree, 'Speed_200_Panel').state, 'SelectVideoSpeedPanel', 'Esc chose nothing');
    assert.ok(p.window(tree, 'VideoPlayerWnd').visible, 'the player stays');
  });

  await t.test('the definition menu by keys', async () => {
    await tabTo(p, x, 'OriginalButton');
    await x.key('Return');
    let tree = await p.waitFor((tr) => p.shown(tr, 'VideoSelectFrame') && tr, 'the definition menu');
    assert.strictEqual(focused(p, tree), 'OriginalVideo', 'the menu opens on the definition chosen');
    await x.key('Down');
    await p.waitFor((tr) => focused(p, tr) === 'HigthDefVideo', 'Down to 高清');
    await x.key('Return');
    tree = await p.waitFor((tr) => p.text(tr, 'OriginalButton') === '高清' && !p.shown(tr, 'VideoSelectFrame') && tr,
                           '高清 chosen');
    assert.strictEqual(focused(p, tree), 'OriginalButton');
    await p.waitFor((tr) => playing(p, tr), 'playing in high definition', 30000);
  });
});
