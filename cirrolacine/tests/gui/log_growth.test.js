'use strict';
// The player's log over a minute of play with ALSA's null device as the
// sound device (the tests' libvlc options): libvlc says "playback way too
// early" with another number many times a second there, and its repeats
// fold whatever numbers they carry. The log grows by less than 100 kB in
// that minute, which holds a seek by a click on the bar, a pause and the
// play on after it.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki, server;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-log-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: 150, gop: 25 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/long.mp4', video.file, 'sid=l');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('a minute of play with the null sound device adds less than 100 kB to the log', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  await p.client.player.play({ fileId: '1096', title: 'long', sourceUrl: server.url('/v/long.mp4'), cookie: 'sid=l',
                               vipLevel: 2, uin: 9 });
  await p.waitPlaying();
  const size = () => (fs.existsSync(p.logFile) ? fs.statSync(p.logFile).size : 0);
  const from = size();
  const started = Date.now();
  await sleep(20000);
  // A seek by a click on the bar, then a pause and the play on.
  const at = await p.seekBarPoint(x, 0.5);
  await x.click(at.x, at.y);
  await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') && p.seekPos(tr) >= 490 && tr,
                  'playing from the middle', 30000);
  await sleep(15000);
  await p.clickIn(x, 'BottomPanel', 'PauseBtn');
  await p.waitFor((tr) => p.shown(tr, 'PlayBtn'), 'paused');
  await sleep(3000);
  await p.clickIn(x, 'BottomPanel', 'PlayBtn');
  await p.waitPlaying('playing on');
  await sleep(Math.max(0, 60000 - (Date.now() - started)));
  const tree = await p.hook.tree();
  assert.ok(p.shown(tree, 'PauseBtn') && !p.shown(tree, 'ErrorImage'), 'still playing');
  const grown = size() - from;
  const minutes = (Date.now() - started) / 60000;
  const early = p.log().split('\n').filter((l) => l.includes('playback way too early')).length;
  console.log(`the log grew by ${grown} bytes in ${minutes.toFixed(2)} min; "playback way too early" lines: ${early}`);
  assert.ok(grown < 100000 * minutes, `the log grew by ${grown} bytes in ${minutes.toFixed(2)} min`);
});
