'use strict';
// The end rule: a video that reaches its end shows the replay frame with the
// time at the end, and the replay button plays it again from the start; a
// stream that ends more than five seconds early is a broken stream and is
// restarted where it stood. Also what an account without membership sees.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki, server;

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-end-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const short = makeTestVideo(path.join(work, 'short.mp4'), { seconds: 4, gop: 12 });
  const long = makeTestVideo(path.join(work, 'long.mp4'), { seconds: 20, gop: 12 });
  // The connection breaks at 65 % of a 20 s video's bytes (about 13 s), every
  // time: past the 10 s the player buffers first, more than 5 s before the end.
  const cutAt = Math.floor(fs.statSync(long.file).size * 0.65);
  server = await new VideoServer(pki).start();
  server.addFile('/v/short.mp4', short.file, 'k=1');
  server.addFile('/v/cut.mp4', long.file, 'k=1', { cutAt });
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the end shows the replay frame; replay plays from the start', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home1')), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: 'e0f1', title: 'short', sourceUrl: server.url('/v/short.mp4'), cookie: 'k=1',
                               hdUrl: server.url('/v/short.mp4'), vipLevel: 0, uin: 5 });
  let tree = await p.waitPlaying();
  assert.strictEqual(p.element(tree, 'OriginalButton').hidden, true, 'no membership: no definition button');
  assert.strictEqual(p.text(tree, 'VideoPlayTipsStatic1'), 'Cirrola会员专享流畅播放效果');
  assert.strictEqual(p.text(tree, 'VideoPlayTipsStatic2'), '开通会员');
  tree = await p.waitFor((tr) => p.shown(tr, 'PlayBackFrame') && tr, 'the replay frame at the end');
  assert.strictEqual(p.element(tree, 'PlayBtn').hidden, false);
  assert.strictEqual(p.element(tree, 'PauseBtn').hidden, true);
  assert.strictEqual(p.text(tree, 'PlayPauseHint'), '播放');
  assert.strictEqual(p.text(tree, 'CurTimeText'), p.text(tree, 'DurationText'));
  assert.strictEqual(p.text(tree, 'DurationText'), '00:00:04');
  assert.strictEqual(p.seekPos(tree), 1000);
  assert.ok(p.shown(tree, 'BottomPanel') && p.shown(tree, 'TopOperateFrame'), 'the panels show at the end');

  await p.hook.click('PlayBack', 'OperatorFloatWnd');
  tree = await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PauseBtn') &&
                                 p.seekPos(tr) > 0 && p.seekPos(tr) < 700 && tr, 'playing again from the start');
  await p.waitFor((tr) => p.shown(tr, 'PlayBackFrame'), 'the end once more');
  // One press on the replay button restarted the video once.
  const log = p.log();
  const starts = log.split('libvlc_media_player_play complete.').length - 1;
  assert.strictEqual(starts, 2, `two plays in all, found ${starts}`);
});

test('a stream that ends early restarts where it stood', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home2')), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: 'c0de', title: 'cut', sourceUrl: server.url('/v/cut.mp4'), cookie: 'k=1', uin: 6 });
  await p.waitPlaying();
  // The data breaks off long before the end: the window restarts the video
  // from where the seek bar stood (not from the start, and without the replay
  // frame, which only the real end shows).
  const restarted = await p.waitFor(() => /Player state change to 6[^]*?Play from position (\d+)/.exec(p.log()),
                                    'a restart after the early end', 40000);
  const from = Number(restarted[1]);
  assert.ok(from > 0 && from < 750, `restarted from ${from}`);
  assert.ok(!/Play from position/.test(p.log().slice(0, restarted.index)), 'no restart before the end');
});

test('an account below level 2 gets the other speed menu and the membership page', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home3')), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: 'f00d', title: 'short', sourceUrl: server.url('/v/short.mp4'), cookie: 'k=1',
                               hdUrl: server.url('/v/short.mp4'), vipLevel: 1, uin: 7 });
  let tree = await p.waitPlaying();
  assert.strictEqual(p.element(tree, 'OriginalButton').hidden, false, 'both renditions and level 1');
  assert.strictEqual(p.text(tree, 'VideoPlayTipsStatic1'), '当前网络不佳，建议下载后查看');
  await p.hook.click('SpeedButton', 'OperatorFloatWnd');
  tree = await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrameNoVip') && tr, 'the speed menu of other accounts');
  assert.ok(!p.shown(tree, 'SpeedSelectFrame'));
  await p.hook.click('SpeedOpenVip', 'OperatorFloatWnd');
  const opened = await p.client.waitFor('videoOpenUrl');
  assert.strictEqual(opened.body.url, 'https://www.cirrola.com/vip?aid=cz_electron_video_speed');
  await p.waitFor((tr) => !p.shown(tr, 'SpeedSelectFrameNoVip'), 'the menu to close');
});
