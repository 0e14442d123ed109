'use strict';
// A source that stops sending in the middle (the connection held open, no
// more bytes): libvlc's input waits and reports no buffering, while its
// video output plays on from what it holds. The clock follows the picture;
// once the picture stands still the window shows the loading with ❚❚, and
// ❚❚ and space pause at once; when the bytes come again the video plays on
// at its place; when none come, the network error shows within a minute,
// restarts included. With and without a sound track. The picture's time is
// read from a bar burnt into the test video.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo, barTime } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, parseTime } = require('../support/player');

const ERROR_TEXT = '视频因格式不支持或者服务器或网络的问题无法加载';
const SECONDS = 40;

let xvfb, work, pki, server;
const videos = {};

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-stall-'));
  pki = makeServerPki(path.join(work, 'pki'));
  for (const audio of [true, false]) {
    videos[audio] = makeTestVideo(path.join(work, `timed-${audio ? 'sound' : 'mute'}.mp4`),
                                  { seconds: SECONDS, gop: 12, timeBar: true, audio });
  }
  server = await new VideoServer(pki).start();
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// What the window and the picture show, now.
async function look(p, t0) {
  const tree = await p.hook.tree();
  const shot = await p.hook.screenshot('VideoRenderWnd');
  return {
    at: Date.now() - t0, tree, clock: parseTime(p.text(tree, 'CurTimeText') || '00:00:00'),
    picture: barTime(shot, SECONDS), loading: p.shown(tree, 'LoadingImage'), pause: p.shown(tree, 'PauseBtn'),
    error: p.shown(tree, 'ErrorImage'),
  };
}

// The clock within a second of the picture: it shows whole seconds (up to
// one less than the time) and is updated every 500 ms, and the picture is
// looked at a moment after the clock.
const clockWith = (clock, picture) => clock >= picture - 2500 && clock <= picture + 1000;

const cases = [
  { audio: true, back: false },
  { audio: false, back: true },
  { audio: false, back: false },
  { audio: true, back: true },
];

for (const c of cases) {
  const name = `${c.audio ? 'with' : 'without'} sound, ${c.back ? 'the source comes back' : 'no byte comes again'}`;
  test(`a source that stops sending mid-play, ${name}`, { timeout: 150000 }, async (t) => {
    const file = `/v/stall-${c.audio}-${c.back}.mp4`;
    const video = videos[c.audio];
    server.addFile(file, video.file, 'sid=ok', { stallAt: Math.floor(fs.statSync(video.file).size * 0.55) });
    const p = await startPlayer({ xvfb, home: makeHome(path.join(work, `home-${c.audio}-${c.back}`)),
                                  caFile: pki.caFile });
    t.after(() => p.stop());
    const x = xdotool(xvfb.env);
    await p.client.player.play({ fileId: `a${c.audio ? 1 : 0}${c.back ? 1 : 0}`, title: 'stalling',
                                 sourceUrl: server.url(file), cookie: 'sid=ok', uin: 21 });
    await p.waitPlaying();
    // Keys go to the control window once it has the focus (a click on the
    // title, which does nothing else).
    await p.clickIn(x, 'TopOperateFrame', 'VideoTitle');
    const t0 = Date.now();

    // Played, until the loading shows. A loading before the picture has
    // been seen moving is the opening's, not the stall's: on a loaded
    // machine the first picture can come a second late, and libvlc's time
    // then steps back to it under the loading.
    const looks = [];
    let now;
    for (;;) {
      now = await look(p, t0);
      looks.push(now);
      const seen = looks.filter((l) => !l.loading && l.picture !== null);
      if (now.loading && seen.some((l) => l.picture !== seen[0].picture)) break;
      assert.ok(!now.error, 'no error before the loading');
      assert.ok(now.at < 60000, `the loading within a minute; the player's last lines:\n${p.logTail()}`);
      await new Promise((r) => setTimeout(r, 200));
    }
    const played = looks.filter((l) => !l.loading && l.picture !== null);
    const still = now.picture;
    assert.ok(still !== null && still > 3000, `the picture stands at ${still} ms`);
    // The picture stood still from the first look that showed its last place.
    const movedLast = [...played].reverse().find((l) => Math.abs(l.picture - still) > 300);
    const stoodAt = played[played.indexOf(movedLast) + 1]?.at ?? now.at;
    const off = played.map((l) => l.clock - l.picture);
    const worst = off.reduce((a, b) => (Math.abs(b) > Math.abs(a) ? b : a), 0);
    console.log(`${name}: the picture stood still at ${still} ms (${stoodAt} ms in), the loading ${
      now.at - stoodAt} ms later; the clock was off the picture by ${worst} ms at most`);
    // Within 2 s, looked at every few hundred ms.
    assert.ok(now.at - stoodAt <= 3000, `the loading ${now.at - stoodAt} ms after the picture stood still`);
    const astray = played.find((l) => !clockWith(l.clock, l.picture));
    assert.ok(!astray, `the clock ${astray?.clock} with the picture at ${astray?.picture} ms`);
    assert.ok(now.pause, 'the loading with ❚❚');
    assert.ok(clockWith(now.clock, still), `the clock ${now.clock} where the picture stands (${still})`);

    // ❚❚ (space) at once from the loading; ▶ goes back to the loading.
    const pressed = Date.now();
    await x.key('space');
    await p.waitFor((tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage'),
                    'paused by space', 5000);
    const pausedIn = Date.now() - pressed;
    console.log(`${name}: space paused in ${pausedIn} ms`);
    assert.ok(pausedIn <= 2000, `space paused in ${pausedIn} ms`);
    await p.clickIn(x, 'BottomPanel', 'PlayBtn');
    await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && p.shown(tr, 'LoadingImage'), '▶: the loading again', 5000);

    if (c.back) {
      server.resume(file);
      const resumed = Date.now();
      // It plays on at its place: the picture moves on from where it stood.
      const on = await p.waitFor(async () => {
        const l = await look(p, t0);
        return !l.loading && l.pause && l.picture !== null && l.picture > still + 1000 && l;
      }, 'the video to play on', 30000);
      console.log(`${name}: playing on ${Date.now() - resumed} ms after the bytes came again, at ${on.picture} ms`);
      // At its place, not seconds on: without sound libvlc's clock ran on
      // through the stall, and its picture came back 15 s further.
      assert.ok(on.picture < still + 4000, `on from its place (${on.picture} ms, it stood at ${still})`);
      // The clock goes with it (its next poll a moment on).
      await new Promise((r) => setTimeout(r, 1500));
      const later = await look(p, t0);
      assert.ok(later.picture > on.picture, `the picture moves on (${on.picture}, then ${later.picture} ms)`);
      assert.ok(clockWith(later.clock, later.picture), `the clock ${later.clock} with the picture ${later.picture}`);
    } else {
      const tree = await p.waitFor((tr) => p.shown(tr, 'ErrorImage') && tr, 'the network error', 70000);
      const errorIn = Date.now() - t0 - stoodAt;
      console.log(`${name}: the error ${errorIn} ms after the picture stood still`);
      assert.strictEqual(p.text(tree, 'ErrorImage'), ERROR_TEXT);
      assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'LoadingImage'), 'the error with ▶');
      assert.ok(errorIn <= 60000, `the error ${errorIn} ms after the stall`);
    }
  });
}

// A play from a kept place past the stall of a minute's video, stepped on
// (Right) while its bytes are held: libvlc buffers unreported once the
// bytes come (and, Playing all along, sends no Playing). The loading ends
// and the video plays on. Before, the loading stayed for good over a video
// that played.
test('a resume into held bytes, stepped on while they are held, plays on when they come', { timeout: 150000 }, async (t) => {
  const minute = makeTestVideo(path.join(work, 'minute.mp4'), { seconds: 60, gop: 12, timeBar: true, audio: false });
  server.addFile('/v/kept.mp4', minute.file, 'sid=ok');
  server.addFile('/v/held.mp4', minute.file, 'sid=ok', { stallAt: Math.floor(fs.statSync(minute.file).size * 0.5) });
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-held')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const play = (file) => p.client.player.play({ fileId: 'held1', title: 'held', sourceUrl: server.url(file),
                                                cookie: 'sid=ok', uin: 21 });
  await play('/v/kept.mp4');
  await p.waitPlaying();
  await p.seekTo(x, 0.79);
  await p.clickIn(x, 'TopOperateFrame', 'VideoTitle');
  await new Promise((r) => setTimeout(r, 3000));
  // The same video again, from its kept place, over a source that holds
  // its bytes from the middle on; a step on while it opens.
  await play('/v/held.mp4');
  await new Promise((r) => setTimeout(r, 1500));
  await x.key('Right');
  await new Promise((r) => setTimeout(r, 6000));
  const tree = await p.hook.tree();
  assert.ok(p.shown(tree, 'LoadingImage') && p.shown(tree, 'PauseBtn'), 'the loading with ❚❚ while the bytes are held');
  server.resume('/v/held.mp4');
  const resumed = Date.now();
  const seconds = 60;
  const lookAt = async () => {
    const tr = await p.hook.tree();
    const shot = await p.hook.screenshot('VideoRenderWnd');
    return { at: Date.now() - resumed, clock: parseTime(p.text(tr, 'CurTimeText') || '00:00:00'),
             picture: barTime(shot, seconds), loading: p.shown(tr, 'LoadingImage'), pause: p.shown(tr, 'PauseBtn') };
  };
  const on = await p.waitFor(async () => {
    const l = await lookAt();
    return !l.loading && l.pause && l.picture !== null && l;
  }, 'the video to play on', 30000).catch((e) => { throw new Error(`${e.message}; the player's last lines:\n${p.logTail()}`); });
  console.log(`resume into held bytes: playing ${on.at} ms after the bytes came, at ${on.picture} ms`);
  await new Promise((r) => setTimeout(r, 1500));
  const later = await lookAt();
  assert.ok(!later.loading && later.picture > on.picture, `the picture moves on (${on.picture}, then ${later.picture} ms)`);
  assert.ok(clockWith(later.clock, later.picture), `the clock ${later.clock} with the picture ${later.picture}`);
});
