'use strict';
// A step of the keys (→, ←) in a slow resume, once the length shows and
// before the first picture: the video plays from the resume's place plus
// the step, and the bar and the clock follow the picture that plays.
//
// The source answers every request late, and its file has its index at the
// end (libvlc reads the start, the end and the start again before its first
// picture; it reports the length once it has read the index). libvlc has
// not applied the resume's seek yet when the length shows: its position
// then says nothing of the place the bar shows. Before, the step was taken
// from libvlc's position (→ reached the end at once: the replay frame at
// 00:00:20), and the bar stood at the step's place for good while the
// picture ran (the step's seek waited for a buffering end the resume's
// opening had had already).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo, barTime } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, patternProblems, parseTime } = require('../support/player');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Each answer of the slow source this late.
const DELAY_MS = 2000;
const SECONDS = 20;
const LENGTH_MS = SECONDS * 1000;
// A step by key: a hundredth of the length.
const STEP = 10;

let xvfb, work, pki, server, video;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-opening-step-'));
  pki = makeServerPki(path.join(work, 'pki'));
  video = makeTestVideo(path.join(work, 'index-at-end.mp4'),
                        { seconds: SECONDS, gop: 12, timeBar: true, faststart: false });
  server = await new VideoServer(pki).start();
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// What the window and the picture show, now (times in ms; picture: the
// media time burnt into the picture, null while none shows).
async function look(p) {
  const tree = await p.hook.tree();
  const shot = await p.hook.screenshot('VideoRenderWnd');
  const pattern = patternProblems(shot).length === 0;
  return {
    at: Date.now(), picture: pattern ? barTime(shot, SECONDS) : null, bar: p.seekPos(tree),
    clock: parseTime(p.text(tree, 'CurTimeText')), pause: p.shown(tree, 'PauseBtn'),
    loading: p.shown(tree, 'LoadingImage'), end: p.element(tree, 'PlayBackFrame')?.shown ?? false,
  };
}

const show = (l) => `${l.at}: picture ${l.picture} ms, clock ${l.clock} ms, bar ${l.bar} ‰${l.pause ? ', ❚❚' : ''}${
  l.loading ? ', loading' : ''}${l.end ? ', the end' : ''}`;

// Two openings at a place, of the slow source: a resume (the file's
// first play, from a quick answer, leaves it at the middle, and its next
// play, from the slow source, resumes there; the key once the length
// shows), and a restart (a click on the bar after the end: the length is
// known, and the player opens the stream at the place; the key once the
// window shows the opening). Each before the first picture.
const openings = {
  async resume(p, x, request, i) {
    const quick = `/v/quick-${i}.mp4`;
    server.addFile(quick, video.file, 'sid=ok');
    await p.client.player.play(request(quick));
    await p.waitPlaying();
    await p.seekTo(x, 0.5);
    await p.client.player.play(request(slowFile(i)));
    // Keys go to the control window once it has the focus (a click on
    // the title, which does nothing else).
    await p.clickIn(x, 'TopOperateFrame', 'VideoTitle');
    await p.waitFor((tr) => p.shown(tr, 'LoadingImage'), 'the loading of the slow play', 30000);
    await p.waitFor((tr) => p.text(tr, 'DurationText') === '00:00:20', 'the length', 30000);
  },
  async restart(p, x, request, i) {
    await p.client.player.play(request(slowFile(i)));
    await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') &&
                            p.text(tr, 'DurationText') === '00:00:20', 'the slow play', 60000);
    await p.seekTo(x, 0.97);
    await p.waitFor((tr) => p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'PlayBtn'), 'the end', 60000);
    const at = await p.seekBarPoint(x, 0.5);
    await x.click(at.x, at.y);
    await p.waitFor((tr) => !p.shown(tr, 'PlayBackFrame') && p.shown(tr, 'LoadingImage'), 'the restart\'s opening',
                    30000);
  },
};

const slowFile = (i) => `/v/slow-${i}.mp4`;

const cases = [
  { name: '→ in a slow resume', opening: 'resume', key: 'Right', step: STEP },
  { name: '← in a slow resume', opening: 'resume', key: 'Left', step: -STEP },
  { name: '→ in a slow restart', opening: 'restart', key: 'Right', step: STEP },
];

for (const [i, c] of cases.entries()) {
  test(`${c.name}, before the first picture: it plays from the place plus the step, the bar and the clock ` +
       'follow it', { timeout: 240000 }, async () => {
    server.addFile(slowFile(i), video.file, 'sid=ok', { delayMs: DELAY_MS });
    const request = (file) => ({ fileId: `ab1${i}`, title: 'step', sourceUrl: server.url(file), cookie: 'sid=ok',
                                 uin: 30 });
    const p = await startPlayer({ xvfb, home: makeHome(path.join(work, `home-${i}`)), caFile: pki.caFile });
    const looks = [];
    const trace = () => `${looks.map(show).join('\n')}\nthe player's last lines:\n${p.logTail(40)}`;
    try {
      const x = xdotool(xvfb.env);
      await openings[c.opening](p, x, request, i);
      const opened = await look(p);
      looks.push(opened);
      // (A restart's render window still shows the last picture of the end.)
      const before = opened.picture;
      assert.ok(before === null || (c.opening === 'restart' && before > LENGTH_MS - 2000),
                `no picture of the play yet when the key is pressed:\n${trace()}`);
      const place = opened.bar;
      assert.ok(place > 400 && place < 600, `the place shows on the bar:\n${trace()}`);
      await x.key(c.key);
      const target = place + c.step;
      await p.waitFor((tr) => p.seekPos(tr) === target, `the bar at the step's place, ${target} ‰`, 10000);
      looks.push(await look(p));

      // The video plays from there: its first picture shows the place plus
      // the step (a key frame is at most half a second before it; the
      // window looks at its picture twice a second; load slows the test's
      // looks too).
      const targetMs = (target * LENGTH_MS) / 1000;
      let first = null;
      for (const deadline = Date.now() + 90000; !first;) {
        const l = await look(p);
        looks.push(l);
        assert.ok(!l.end, `the step is no end:\n${trace()}`);
        if (l.picture !== null && !(before !== null && l.picture > LENGTH_MS - 2000)) first = l;
        else assert.ok(Date.now() < deadline, `the first picture within 90 s:\n${trace()}`);
        await sleep(100);
      }
      assert.ok(first.picture > targetMs - 1500 && first.picture < targetMs + 4000,
                `the first picture at about ${targetMs} ms (the place ${place} ‰ and the step):\n${trace()}`);

      // And it plays on, under a bar and a clock that follow its picture.
      // (A screenshot taken while the window redraws may miss the picture.)
      await p.waitPlaying('the video to play on');
      let from = null;
      let last = null;
      for (const deadline = Date.now() + 30000; ;) {
        last = await look(p);
        looks.push(last);
        assert.ok(!last.end, `no end while it plays:\n${trace()}`);
        if (last.picture !== null && last.pause && !last.loading) {
          if (!from) from = last;
          else if (last.picture - from.picture >= 3000) break;
        }
        assert.ok(Date.now() < deadline, `the picture plays on 3 s:\n${trace()}`);
        await sleep(500);
      }
      assert.ok(last.clock > from.clock && last.bar > from.bar, `the clock and the bar move with the picture:\n${trace()}`);
      // The clock shows whole seconds and follows libvlc on the window's
      // 500 ms poll; the bar shows thousandths of the length.
      assert.ok(Math.abs(last.clock - last.picture) <= 2500, `the clock shows the picture's time:\n${trace()}`);
      assert.ok(Math.abs((last.bar * LENGTH_MS) / 1000 - last.picture) <= 2500,
                `the bar shows the picture's place:\n${trace()}`);
    } finally {
      await p.stop();
    }
  });
}
