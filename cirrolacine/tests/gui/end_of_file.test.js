'use strict';
// The end rule: a video that reaches its end shows the replay frame with the
// time at the end, and the replay button plays it again from the start;
// after the end every control the window shows works (keys, the seek bar,
// the volume). A stream that ends more than five seconds early is a broken
// stream and is restarted where it stood, until restarts stop getting
// further: then the network error shows, with the play button. Near the end
// no step is a dead end: Right held into the end, playing or paused, ends at
// the replay frame, and paused a step moves the place and stays paused; a
// place left in the last seconds plays from the start next time. Also what
// an account without membership sees. The cut stream under a CPU load is
// end_of_file_under_load.test.js's (it loads every CPU, so it runs alone).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, assertShowsPattern } = require('../support/player');

let xvfb, work, pki, server;

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-end-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const short = makeTestVideo(path.join(work, 'short.mp4'), { seconds: 4, gop: 12 });
  const long = makeTestVideo(path.join(work, 'long.mp4'), { seconds: 20, gop: 12 });
  const eight = makeTestVideo(path.join(work, 'eight.mp4'), { seconds: 8, gop: 12 });
  const thirty = makeTestVideo(path.join(work, 'thirty.mp4'), { seconds: 30, gop: 12 });
  // The connection breaks at 65 % of a 20 s video's bytes (about 13 s), every
  // time: past the 10 s the player buffers first, more than 5 s before the end.
  const cutAt = Math.floor(fs.statSync(long.file).size * 0.65);
  server = await new VideoServer(pki).start();
  server.addFile('/v/short.mp4', short.file, 'k=1');
  server.addFile('/v/cut.mp4', long.file, 'k=1', { cutAt });
  server.addFile('/v/cut30.mp4', long.file, 'k=1', { cutAt: Math.floor(fs.statSync(long.file).size * 0.3) });
  server.addFile('/v/eight.mp4', eight.file, 'k=1');
  server.addFile('/v/thirty.mp4', thirty.file, 'k=1');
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

const NETWORK_ERROR = '视频因格式不支持或者服务器或网络的问题无法加载';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const restarts = (log) => [...log.matchAll(/Play from position (\d+)\./g)].map((m) => Number(m[1]));

// Keys go to the control window once it has the focus: a click on the title
// gives it that, and does nothing else.
async function focusControls(p, x) {
  const tree = await p.hook.tree();
  const win = tree.find((w) => w.name === 'OperatorFloatWnd');
  const at = screenCentre(win, p.element(tree, 'VideoTitle'));
  await x.click(at.x, at.y);
}

async function atTheEnd(p, what) {
  const tree = await p.waitFor((tr) => p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PlayBtn') && tr, what, 40000);
  assert.strictEqual(p.seekPos(tree), 1000);
  assert.strictEqual(p.text(tree, 'CurTimeText'), p.text(tree, 'DurationText'));
  assert.ok(!p.shown(tree, 'LoadingImage') && !p.shown(tree, 'PauseBtn'), `${what}: no loading, no pause button`);
  return tree;
}

test('after the end every control works: keys, the seek bar, the volume', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home4')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  await p.client.player.play({ fileId: 'e1e1', title: 'eight', sourceUrl: server.url('/v/eight.mp4'), cookie: 'k=1', uin: 8 });
  await p.waitPlaying();
  await atTheEnd(p, 'the end');
  await focusControls(p, x);

  await t.test('the volume key steps from the volume the video had', async () => {
    await x.key('Up');
    const tree = await p.waitFor((tr) => p.shown(tr, 'SoundTips') && tr, 'the volume tip');
    assert.strictEqual(p.text(tree, 'CurVolume'), '105%');
    assert.strictEqual(p.text(tree, 'SoundTipsStatic'), '当前音量:105%');
    assert.strictEqual(p.element(tree, 'SoundSlider').pos, 105);
    await x.key('Down');
    await p.waitFor((tr) => p.text(tr, 'CurVolume') === '100%', 'the volume 100 again');
  });

  await t.test('a step back plays from the new place, to the end again', async () => {
    const before = restarts(p.log()).length;
    await x.key('Left');
    // The last hundredth plays, and the end shows once more; never a window
    // stuck loading with a pause button that does nothing.
    await p.waitFor(() => restarts(p.log()).length > before, 'the play from the new place');
    assert.strictEqual(restarts(p.log())[before], 990);
    await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame'), 'the replay frame to go');
    await atTheEnd(p, 'the end after the step');
  });

  await t.test('a step forward at the end has nowhere to go', async () => {
    const before = restarts(p.log()).length;
    await x.key('Right');
    await sleep(1500);
    const tree = await atTheEnd(p, 'still the end');
    assert.ok(tree);
    assert.strictEqual(restarts(p.log()).length, before);
  });

  // The two buttons the end shows, clicked as a user does, each after a step
  // by key: one play from the start each.
  for (const [what, button, pointTo] of [['the replay button', 'PlayBack', 'PlayBackFrame'],
                                         ['the play button', 'PlayBtn', 'BottomPanel']]) {
    await t.test(`after a step, ${what} plays from the start`, async () => {
      const steps = restarts(p.log()).length;
      await x.key('Right');
      await x.key('Left');
      // The step back plays the last hundredth; the end shows again.
      await p.waitFor(() => restarts(p.log()).length > steps, 'the play of the step');
      await atTheEnd(p, `the end before ${what}`);
      await x.key('Right');
      await sleep(1000);
      await atTheEnd(p, `still the end before ${what}`);
      const plays = p.log().split('libvlc_media_player_play complete.').length;
      // The pointer over the frame of the button first (near its corner, away
      // from the button's centre the click goes to), which shows it.
      let win = await p.control();
      const frame = p.element([win], pointTo).rect;
      await x.run('mousemove', String(win.origin[0] + frame[0] + 3), String(win.origin[1] + frame[1] + 3));
      await p.waitFor((tr) => p.shown(tr, button), what);
      win = await p.control();
      const at = screenCentre(win, p.element([win], button));
      await x.click(at.x, at.y);
      const tree = await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PauseBtn') &&
                                           !p.shown(tr, 'LoadingImage') && p.seekPos(tr) > 0 &&
                                           p.seekPos(tr) < 600 && tr,
                                    `playing from the start after ${what}`);
      assert.ok(!p.shown(tree, 'BlackCover'));
      assert.strictEqual(p.log().split('libvlc_media_player_play complete.').length, plays + 1, 'one play');
      await assertShowsPattern(p, `playing again after ${what}`);
      await atTheEnd(p, `the end after ${what}`);
    });
  }

  await t.test('space plays again from the start', async () => {
    await x.key('space');
    const tree = await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PauseBtn') &&
                                         !p.shown(tr, 'LoadingImage') && p.seekPos(tr) > 0 && p.seekPos(tr) < 600 && tr,
                                  'playing from the start after space');
    assert.ok(!p.shown(tree, 'BlackCover'));
    await assertShowsPattern(p, 'playing again after space');
    await atTheEnd(p, 'the end after playing again');
  });

  await t.test('a click on the seek bar plays from there', async () => {
    const at = await p.seekBarPoint(x, 0.25);
    await x.click(at.x, at.y);
    const tree = await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PauseBtn') &&
                                         !p.shown(tr, 'LoadingImage') && !p.shown(tr, 'BlackCover') &&
                                         p.seekPos(tr) >= 200 && p.seekPos(tr) < 900 && tr,
                                  'playing from a quarter');
    assert.ok(tree);
    const from = restarts(p.log()).pop();
    assert.ok(Math.abs(from - 250) <= 20, `played from ${from}`);
    await assertShowsPattern(p, 'playing from the seek bar');
    await atTheEnd(p, 'the end after the seek bar');
  });
});

// The place kept for a file in the account's record file (thousandths), or
// null.
function kept(home, uin, fileId) {
  const file = home.recordFile(uin);
  if (!fs.existsSync(file)) return null;
  const m = new RegExp(`^${fileId}=(\\d+)$`, 'm').exec(fs.readFileSync(file, 'utf8'));
  return m ? Number(m[1]) : null;
}

// Right held down: the key repeats, 25 presses a second.
const holdRight = (x, presses) => x.run('key', '--delay', '40', '--repeat', String(presses), 'Right');

test('near the end no step leads to a dead end: playing or paused, every control works after it', async (t) => {
  const home = makeHome(path.join(work, 'home5'));
  const p = await startPlayer({ xvfb, home, caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const thirty = { fileId: 'd0d0', title: 'thirty', sourceUrl: server.url('/v/thirty.mp4'), cookie: 'k=1', uin: 11 };
  const other = { fileId: 'd1d1', title: 'eight', sourceUrl: server.url('/v/eight.mp4'), cookie: 'k=1', uin: 11 };
  const playingFromStart = (what) => p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PauseBtn') &&
                                                       !p.shown(tr, 'LoadingImage') && p.seekPos(tr) > 0 &&
                                                       p.seekPos(tr) < 500 && tr, what, 30000);
  const paused = (tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') &&
                         !p.shown(tr, 'PlayBackFrame');

  await t.test('Right held while it plays runs into the end, which works', async () => {
    await p.client.player.play(thirty);
    await p.waitPlaying();
    await focusControls(p, x);
    // From a few seconds before the end, Right held on past it.
    await p.waitFor((tr) => p.seekPos(tr) >= 800 && p.seekPos(tr) < 900, 'the video near its end', 40000);
    await holdRight(x, 60);
    await atTheEnd(p, 'the end after Right held');
    await x.key('space');
    await playingFromStart('playing from the start after the end');
    await assertShowsPattern(p, 'playing again');
  });

  await t.test('paused, a step moves the place and the video stays paused there', async () => {
    // Paused about six seconds before the end.
    await p.waitFor((tr) => p.seekPos(tr) >= 760 && p.seekPos(tr) < 900, 'the video near its end', 40000);
    await x.key('space');
    let tree = await p.waitFor((tr) => paused(tr) && tr, 'paused');
    const at = p.seekPos(tree);
    const clock = p.text(tree, 'CurTimeText');
    await x.key('Right', 'Right', 'Right', 'Right', 'Right');
    tree = await p.waitFor((tr) => p.seekPos(tr) === at + 50 && tr, 'the bar at the new place');
    await sleep(1500);
    tree = await p.hook.tree();
    assert.ok(paused(tree), `still paused at the new place: ${JSON.stringify(p.summary(tree))}`);
    assert.strictEqual(p.seekPos(tree), at + 50);
    assert.notStrictEqual(p.text(tree, 'CurTimeText'), clock, 'the clock at the new place');
    // Space plays on from there.
    await x.key('space');
    tree = await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') &&
                                   p.seekPos(tr) > at + 50 && tr, 'playing on from the new place');
    assert.ok(tree);
  });

  await t.test('paused, Right held runs into the end, which works', async () => {
    await x.key('space');
    await p.waitFor((tr) => paused(tr), 'paused again');
    await holdRight(x, 60);
    await atTheEnd(p, 'the end after Right held while paused');
    // Leaving the end keeps no place: the next play starts from the start.
    await p.client.player.play(other);
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'eight', 'the other video');
    assert.strictEqual(kept(home, 11, thirty.fileId), null, 'no place kept at the end');
  });

  await t.test('a place left within the last seconds plays from the start next time', async () => {
    await p.client.player.play(thirty);
    await p.waitPlaying();
    await x.run('mousemove', '5', '5');
    await focusControls(p, x);
    await p.waitFor((tr) => p.seekPos(tr) >= 860, 'the last seconds', 40000);
    await x.key('space');
    await p.waitFor((tr) => paused(tr), 'paused in the last seconds');
    await x.key('Right');
    await sleep(500);
    await p.client.player.play(other);
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'eight', 'the other video');
    const place = kept(home, 11, thirty.fileId);
    assert.ok(place !== null && place >= 860 && place < 1000, `the place is kept, not the end: ${place}`);
    await p.client.player.play(thirty);
    await playingFromStart('playing from the start');
    assert.match(p.log(), new RegExp(`Position ${place} is at the end: playing from the start`));
    // The pointer leaves the title, where the next test clicks.
    await x.run('mousemove', '5', '5');
  });
});

test('a stream that keeps breaking off is restarted, then ends in the network error', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home2')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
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

  // The restarts get no further than the break: after a few the window
  // shows the network error with the play button, as a failed open does.
  // Meanwhile each restart shows where it stands: never a black cover, never
  // the clock at 0.
  const looks = { all: 0, covered: 0, atZero: 0 };
  let tree = await p.waitFor((tr) => {
    looks.all++;
    if (p.shown(tr, 'BlackCover')) looks.covered++;
    if (p.text(tr, 'CurTimeText') === '00:00:00') looks.atZero++;
    return p.shown(tr, 'ErrorImage') && tr;
  }, 'the network error', 90000);
  assert.strictEqual(looks.covered, 0, `the black cover in ${looks.covered} of ${looks.all} looks at the restarts`);
  assert.strictEqual(looks.atZero, 0, `the clock at 0 in ${looks.atZero} of ${looks.all} looks at the restarts`);
  assert.strictEqual(p.text(tree, 'ErrorImage'), NETWORK_ERROR);
  assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'PauseBtn'), 'the play button');
  assert.ok(!p.shown(tree, 'LoadingImage') && !p.shown(tree, 'BufferPercent'), 'no loading beside the error');
  assert.ok(!p.shown(tree, 'PlayBackFrame'), 'not the end');
  const count = restarts(p.log()).length;
  assert.ok(count >= 1 && count <= 6, `${count} restarts before giving up`);
  // The error box is on the screen: its background colour around the text
  // (the window is drawn a moment after its tree changed, so the check is
  // retried for a few seconds).
  const box = p.element(tree, 'ErrorImage').rect;
  let corner;
  for (const until = Date.now() + 5000; ;) {
    corner = (await p.hook.screenshot('OperatorFloatWnd')).pixel(box[0] + 3, box[1] + 3).slice(0, 3);
    if (corner.every((c) => c === 0x1b) || Date.now() > until) break;
    await sleep(200);
  }
  assert.deepStrictEqual(corner, [0x1b, 0x1b, 0x1b], 'the error box is drawn');

  await t.test('a key after the error changes nothing', async () => {
    const win = tree.find((w) => w.name === 'OperatorFloatWnd');
    const title = screenCentre(win, p.element(tree, 'VideoTitle'));
    await x.click(title.x, title.y);
    await x.key('Left');
    await sleep(1500);
    tree = await p.hook.tree();
    assert.ok(p.shown(tree, 'ErrorImage') && p.shown(tree, 'PlayBtn'), 'still the error and the play button');
    assert.ok(!p.shown(tree, 'LoadingImage'));
    assert.strictEqual(restarts(p.log()).length, count, 'no restart');
  });

  await t.test('the play button tries the stream again from the start', async () => {
    const plays = p.log().split('libvlc_media_player_play complete.').length;
    // The pointer over the bottom panel shows it; then a click on the button.
    let win = (await p.hook.tree()).find((w) => w.name === 'OperatorFloatWnd');
    const panel = screenCentre(win, p.element([win], 'BottomPanel'));
    await x.run('mousemove', String(panel.x), String(panel.y));
    await p.waitFor((tr) => p.shown(tr, 'PlayBtn'), 'the play button');
    win = (await p.hook.tree()).find((w) => w.name === 'OperatorFloatWnd');
    const button = screenCentre(win, p.element([win], 'PlayBtn'));
    await x.click(button.x, button.y);
    tree = await p.waitPlaying('playing again after the error');
    assert.ok(!p.shown(tree, 'ErrorImage'));
    assert.ok(p.seekPos(tree) < 600, `from the start (${p.seekPos(tree)})`);
    assert.ok(p.log().split('libvlc_media_player_play complete.').length > plays);
    await assertShowsPattern(p, 'playing after the retry');
  });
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
