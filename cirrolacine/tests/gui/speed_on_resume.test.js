'use strict';
// While ❚❚ shows and no spinner, the picture and the clock advance
// together, also when a speed is chosen on a video resumed at its place:
// libvlc's time then goes back by seconds (seen with a short video, read
// to its end by libvlc soon after the resume), and its picture stands until
// that time comes again. The window holds the
// clock and shows the loading meanwhile; the picture's time is read from a
// bar burnt into the test video.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo, barTime } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, parseTime } = require('../support/player');

const SECONDS = 20;
let xvfb, work, pki, server;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-rate-resume-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: SECONDS, gop: 12, timeBar: true });
  server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'sid=s');
  server.addFile('/v/b.mp4', video.file, 'sid=s');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The clock within a second of the picture: it shows whole seconds (up to
// one less than the time) and is updated every 500 ms, and the picture is
// looked at a moment after the clock.
const clockWith = (clock, picture) => clock >= picture - 2500 && clock <= picture + 1000;

test('0.75 chosen on a resumed video: the picture and the clock advance together', { timeout: 180000 }, async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const videoA = { fileId: 'a75a', title: 'A', sourceUrl: server.url('/v/a.mp4'), cookie: 'sid=s', vipLevel: 2, uin: 3 };
  const videoB = { fileId: 'b75b', title: 'B', sourceUrl: server.url('/v/b.mp4'), cookie: 'sid=s', vipLevel: 2, uin: 3 };

  // A played to its middle, then B: A's place is kept.
  await p.client.player.play(videoA);
  await p.waitPlaying();
  await p.seekTo(x, 0.55);
  await p.client.player.play(videoB);
  await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B' && tr, 'the other video');
  await p.waitPlaying();
  // A again: it resumes at its place.
  await p.client.player.play(videoA);
  await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'A' && tr, 'the first video again');
  const resumed = await p.waitFor((tr) => p.text(tr, 'DurationText') !== '00:00:00' && p.shown(tr, 'PauseBtn') &&
                                          !p.shown(tr, 'LoadingImage') && p.seekPos(tr) > 450 && tr,
                                  'the resumed video to play', 30000);
  assert.ok(p.seekPos(resumed) < 700, `resumed at its place (${p.seekPos(resumed)} ‰)`);

  // 0.75 by the menu.
  await p.clickIn(x, 'BottomPanel', 'SpeedButton');
  await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame'), 'the speed menu');
  const win = await p.control();
  const item = screenCentre(win, p.element([win], 'Speed_075'));
  await x.click(item.x, item.y);
  await p.waitFor((tr) => p.element(tr, 'Speed_075_Panel').state === 'SelectVideoSpeedPanel', '0.75 chosen');

  // Watched for 10 s.
  const t0 = Date.now();
  const looks = [];
  while (Date.now() - t0 < 10000) {
    const tree = await p.hook.tree();
    const shot = await p.hook.screenshot('VideoRenderWnd');
    looks.push({ at: Date.now() - t0, clock: parseTime(p.text(tree, 'CurTimeText') || '00:00:00'), pos: p.seekPos(tree),
                 picture: barTime(shot, SECONDS), playing: p.shown(tree, 'PauseBtn') && !p.shown(tree, 'LoadingImage') &&
                                                           !p.shown(tree, 'ErrorImage') });
    await sleep(250);
  }
  const trace = looks.map((l) => `${l.at} ms: bar ${l.pos}, clock ${l.clock}, picture ${l.picture}${l.playing ? '' : ' (not playing)'}`)
                     .join('\n');
  console.log(trace);
  // No seek was made: the clock never goes back.
  const back = looks.findIndex((l, i) => i > 0 && l.pos < looks[i - 1].pos);
  assert.strictEqual(back, -1, `the bar went back at ${looks[back]?.at} ms:\n${trace}`);
  // Under ❚❚ without the spinner the picture stands no longer than the
  // window takes to see it standing (its input or its time waits 1 s, the
  // picture 1.2 s, looked at every 500 ms), and the clock goes with it.
  let since = null;
  for (const l of looks) {
    if (!l.playing || l.picture === null) {
      since = null;
      continue;
    }
    assert.ok(clockWith(l.clock, l.picture), `at ${l.at} ms the clock ${l.clock} with the picture at ${l.picture}:\n${trace}`);
    if (!since || Math.abs(l.picture - since.picture) >= 200) since = l;
    assert.ok(l.at - since.at < 4000, `the picture stood at ${since.picture} ms from ${since.at} ms to ${l.at} ms ` +
                                      `under ❚❚ without the spinner:\n${trace}\nthe player's last lines:\n${p.logTail(60)}`);
  }
  // And the video plays on at 0.75, the picture with the clock.
  const first = await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') && tr,
                                'the video to play on', 30000);
  const shotA = barTime(await p.hook.screenshot('VideoRenderWnd'), SECONDS);
  await sleep(3000);
  const tree = await p.hook.tree();
  const shotB = barTime(await p.hook.screenshot('VideoRenderWnd'), SECONDS);
  assert.ok(p.shown(tree, 'PauseBtn') && shotA !== null && shotB !== null && shotB - shotA >= 500,
            `the picture moves on (${shotA} ms to ${shotB} ms; ${JSON.stringify(p.summary(first))})`);
});
