'use strict';
// A slow source whose index is at its end (an MP4 made without faststart,
// each answer late): the opening reads the start, the end and the start
// again. libvlc reports the length and the playing once it has read the
// index, seconds before its first picture. ❚❚ (or space) then, and ▶ (or
// space): from the ▶ on, the loading shows until the first picture is on
// the screen; never ❚❚ over a black picture without it.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, patternProblems } = require('../support/player');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Each answer of the source this late.
const DELAY_MS = 3000;

let xvfb, work, pki, server, video;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-opening-'));
  pki = makeServerPki(path.join(work, 'pki'));
  video = makeTestVideo(path.join(work, 'index-at-end.mp4'), { seconds: 20, gop: 12, faststart: false });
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
    at: Date.now() - t0, picture: patternProblems(shot).length === 0, loading: p.shown(tree, 'LoadingImage'),
    pause: p.shown(tree, 'PauseBtn'), play: p.shown(tree, 'PlayBtn'), length: p.text(tree, 'DurationText'),
  };
}

const roads = [
  { name: 'the buttons', pause: (p, x) => p.clickIn(x, 'BottomPanel', 'PauseBtn'),
    play: (p, x) => p.clickIn(x, 'BottomPanel', 'PlayBtn') },
  { name: 'space', pause: (p, x) => x.key('space'), play: (p, x) => x.key('space') },
];

// One try: a new player, ❚❚ once the length shows, ▶ a second after the
// pause; the looks from the ▶ until the picture plays.
async function tryRoad(road, key) {
  const file = `/v/slow-${key}.mp4`;
  server.addFile(file, video.file, 'sid=ok', { delayMs: DELAY_MS });
  // On libvlc's OpenGL output: the road needs a first picture that comes a
  // moment after the ▶. Through X11 (support/player.js) the picture decoded
  // during the pause was on the screen within 50 ms of the ▶ in five tries
  // of five, and no ❚❚ showed before it.
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, `home-${key}`)), caFile: pki.caFile, gl: true });
  try {
    const x = xdotool(xvfb.env);
    await p.client.player.play({ fileId: `slow-${key}`, title: 'slow', sourceUrl: server.url(file), cookie: 'sid=ok',
                                 uin: 30 });
    // Keys go to the control window once it has the focus (a click on the
    // title, which does nothing else).
    if (road.name === 'space') await p.clickIn(x, 'TopOperateFrame', 'VideoTitle');
    const t0 = Date.now();
    // The index is read (the length shows), the picture not yet: ❚❚ there.
    const opened = await p.waitFor(async (tr) => p.text(tr, 'DurationText') !== '00:00:00' && look(p, t0),
                                   'the length', 30000);
    assert.ok(!opened.picture, 'no picture yet when the length shows');
    assert.ok(opened.pause, '❚❚ shows in the opening');
    await road.pause(p, x);
    await p.waitFor((tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage'),
                    'the pause', 30000);
    const paused = await look(p, t0);
    assert.ok(!paused.picture, 'paused before the first picture');
    await sleep(1000);

    await road.play(p, x);
    const played = Date.now() - t0;
    const looks = [];
    for (;;) {
      const now = await look(p, t0);
      looks.push(now);
      if (now.picture && now.pause) break;
      assert.ok(now.at - played < 40000, `the first picture within 40 s of ▶; the player's last lines:\n${p.logTail()}`);
      await sleep(50);
    }
    const trace = looks.map((l) => `${l.at - played}:${l.pause ? '❚❚' : ''}${l.play ? '▶' : ''}${
      l.loading ? '+loading' : ''}${l.picture ? '+picture' : ''}`).join(' ');
    console.log(`${road.name}, try ${key}: from ▶ (ms: what shows) ${trace}`);
    // And it plays: the loading goes.
    await p.waitPlaying('the video to play on');
    return { looks, trace, played };
  } finally {
    await p.stop();
  }
}

for (const [i, road] of roads.entries()) {
  test(`❚❚ in a slow opening, then ▶ (${road.name}): the loading until the first picture`, { timeout: 200000 },
       async () => {
    // The picture may come before the window has shown the ▶ taken (the
    // data it needs came while libvlc paused): the road is tried again
    // until the window shows ❚❚ before the picture.
    for (let n = 0; ; n++) {
      const { looks, trace } = await tryRoad(road, `${i}-${n}`);
      // The window's own look at its picture and the test's screenshot are
      // two samples of the screen: a look between them (the loading gone, the
      // picture not yet in the shot) is followed by the picture at the next
      // look. ❚❚ over no picture that outlasts one look is the fault.
      const bare = looks.find((l, k) => l.pause && !l.loading && !l.picture &&
                                        !(looks[k + 1] && looks[k + 1].picture && looks[k + 1].at - l.at < 250));
      assert.ok(!bare, `❚❚ over no picture without the loading: ${trace}`);
      if (looks.some((l) => l.pause && !l.picture)) break;
      assert.ok(n < 4, `❚❚ before the picture in none of ${n + 1} tries: ${trace}`);
    }
  });
}
