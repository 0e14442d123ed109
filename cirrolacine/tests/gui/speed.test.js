'use strict';
// The speed the menu shows is the speed that plays: the video's clock
// against wall time, after the speed is chosen by real clicks, after a
// definition switch, after 重新播放 at the end, after the desktop client
// plays the same video again, and after another video (which starts at
// 1.0, the menu saying so).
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

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-speed-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: LENGTH_MS / 1000, gop: 12 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'sid=s');
  server.addFile('/v/a-hd.mp4', video.file, '=');
  server.addFile('/v/b.mp4', video.file, 'sid=s');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const SPEEDS = { '0.75': 'Speed_075', '1.0': 'Speed_100', '1.25': 'Speed_125', '1.5': 'Speed_150', '2.0': 'Speed_200' };

// The speed the menu shows as chosen.
function menuSpeed(p, tree) {
  const chosen = Object.entries(SPEEDS).filter(([, n]) => p.element(tree, `${n}_Panel`).state === 'SelectVideoSpeedPanel');
  assert.strictEqual(chosen.length, 1, `one speed shows as chosen: ${chosen.map((c) => c[0])}`);
  return chosen[0][0];
}

const playing = (p, tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') && !p.shown(tr, 'ErrorImage');

const measuredRate = (p) => p.measuredRate(LENGTH_MS);

// 2.0 tells itself from 1.0 by more than 1.5; 1.0 (the bar's 500 ms steps
// at each end of a stretch) stays below 1.5.
async function assertPlaysAt(p, speed, what) {
  const tree = await p.hook.tree();
  assert.strictEqual(menuSpeed(p, tree), speed, `${what}: the menu shows ${speed}`);
  const { rate, seen } = await measuredRate(p);
  if (speed === '2.0') assert.ok(rate > 1.5, `${what}: the menu says 2.0, it plays at ${rate.toFixed(2)} (${seen})`);
  else assert.ok(rate > 0.5 && rate < 1.5, `${what}: the menu says 1.0, it plays at ${rate.toFixed(2)} (${seen})`);
}

test('the menu and the playing rate never disagree', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const videoA = { fileId: 'a5eed', title: 'A', sourceUrl: server.url('/v/a.mp4'), hdUrl: server.url('/v/a-hd.mp4'),
                   cookie: 'sid=s', vipLevel: 2, uin: 3 };
  const videoB = { fileId: 'b5eed', title: 'B', sourceUrl: server.url('/v/b.mp4'), cookie: 'sid=s', vipLevel: 2, uin: 3 };
  const choose = async (speed) => {
    await p.clickIn(x, 'BottomPanel', 'SpeedButton');
    await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame'), 'the speed menu');
    const win = await p.control();
    const at = screenCentre(win, p.element([win], SPEEDS[speed]));
    await x.click(at.x, at.y);
    await p.waitFor((tr) => p.element(tr, `${SPEEDS[speed]}_Panel`).state === 'SelectVideoSpeedPanel', `${speed} chosen`);
  };

  await p.client.player.play(videoA);
  await p.waitPlaying();

  await t.test('2.0 chosen plays at 2.0', async () => {
    await choose('2.0');
    await assertPlaysAt(p, '2.0', 'chosen');
  });

  await t.test('a definition switch keeps 2.0', async () => {
    await p.clickIn(x, 'BottomPanel', 'OriginalButton');
    await p.waitFor((tr) => p.shown(tr, 'VideoSelectFrame'), 'the definition menu');
    const win = await p.control();
    const at = screenCentre(win, p.element([win], 'HigthDefVideo'));
    await x.click(at.x, at.y);
    await p.waitFor((tr) => p.text(tr, 'OriginalButton') === '高清' && playing(p, tr), 'playing in high definition');
    await assertPlaysAt(p, '2.0', 'after the definition switch');
  });

  await t.test('重新播放 at the end keeps 2.0', async () => {
    const at = await p.seekBarPoint(x, 0.9);
    await x.click(at.x, at.y);
    await p.waitFor((tr) => p.shown(tr, 'PlayBackFrame'), 'the end', 60000);
    // The pointer over the frame's corner first (away from the button's
    // centre the click goes to), which shows it.
    let win = await p.control();
    const frame = p.element([win], 'PlayBackFrame').rect;
    await x.run('mousemove', String(win.origin[0] + frame[0] + 3), String(win.origin[1] + frame[1] + 3));
    await p.waitFor((tr) => p.shown(tr, 'PlayBack'), 'the replay button');
    win = await p.control();
    const button = screenCentre(win, p.element([win], 'PlayBack'));
    await x.click(button.x, button.y);
    await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && playing(p, tr) && p.seekPos(tr) < 500, 'the replay');
    await assertPlaysAt(p, '2.0', 'after 重新播放');
  });

  await t.test('the same video played again by the client keeps 2.0', async () => {
    await p.client.player.play(videoA);
    await p.waitFor((tr) => playing(p, tr) && tr, 'the same video again', 30000);
    await assertPlaysAt(p, '2.0', 'the same video again');
  });

  await t.test('another video starts at 1.0, and the menu says 1.0', async () => {
    await p.client.player.play(videoB);
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B' && tr, 'the other video');
    await p.waitPlaying();
    await assertPlaysAt(p, '1.0', 'another video');
    // And its own choice plays.
    await choose('2.0');
    await assertPlaysAt(p, '2.0', 'chosen on the other video');
  });
});
