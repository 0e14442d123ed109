'use strict';
// Sources slower than their video, and a broken one: a network at 0.8x the
// video's bit rate (libvlc's buffer runs dry twice), one slow only at the
// start (the first bytes at a third of the bit rate, then full speed), and a
// file with 200,000 bytes overwritten in its middle. Looked at every 300 ms:
// the picture under the loading is the one where the video stood or black,
// never broken decoding; after a loading the video plays on from where it
// stood (a broken stretch skipped, no more); the clock goes with the
// picture; a picture that stands while the clock would run shows the
// loading. The videos' grain keeps their bit rate up; their time bar says
// the picture's time.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo, pictureState } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, parseTime } = require('../support/player');

let xvfb, work, pki, server;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-slow-'));
  pki = makeServerPki(path.join(work, 'pki'));
  server = await new VideoServer(pki).start();
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function look(p, t0, seconds) {
  const tree = await p.hook.tree();
  const shot = await p.hook.screenshot('VideoRenderWnd');
  return { at: Date.now() - t0, clock: parseTime(p.text(tree, 'CurTimeText') || '00:00:00'),
           picture: pictureState(shot, seconds), loading: p.shown(tree, 'LoadingImage'),
           ended: p.shown(tree, 'PlayBackFrame'), error: p.shown(tree, 'ErrorImage') };
}

// Looks every 300 ms until done(looks) says so or the time is up.
async function watch(p, seconds, done, timeoutMs) {
  const t0 = Date.now();
  const looks = [];
  for (;;) {
    const l = await look(p, t0, seconds);
    looks.push(l);
    assert.ok(!l.error, `no error; the player's last lines:\n${p.logTail()}`);
    if (done(looks)) return looks;
    assert.ok(l.at < timeoutMs, `done within ${timeoutMs} ms; the player's last lines:\n${p.logTail()}`);
    await new Promise((r) => setTimeout(r, 300));
  }
}

const timed = (l) => typeof l.picture === 'number';
// The clock within a second of the picture: it shows whole seconds (up to
// one less than the time), is updated every 500 ms, and the picture is
// looked at a moment after it.
const clockWith = (l) => l.clock >= l.picture - 2500 && l.clock <= l.picture + 1000;
const show = (ls) => ls.map((l) => `${l.at}:${l.loading ? 'L' : '-'}${l.clock}/${l.picture}`).join(' ');

// The loadings of a watch after the first picture played: where the picture
// stood before each, and the place it played on from (its time at the first
// look after the loading, less the time since the loading ended).
function loadingsOf(looks) {
  const out = [];
  let playedAt = looks.findIndex((l, i) => i > 0 && !l.loading && timed(l) && timed(looks[i - 1]) &&
                                           l.picture > looks[i - 1].picture);
  if (playedAt < 0) return out;
  for (let i = playedAt; i < looks.length; i++) {
    if (!looks[i].loading) continue;
    let end = i;
    while (end < looks.length && looks[end].loading) end++;
    const before = looks.slice(0, i).reverse().find(timed);
    const afterLook = looks.slice(end).find(timed);
    const entry = { from: looks[i].at, to: end < looks.length ? looks[end].at : null, stood: before?.picture,
                    under: looks.slice(i, end) };
    if (afterLook && end < looks.length) entry.onFrom = afterLook.picture - (afterLook.at - looks[end].at);
    out.push(entry);
    i = end;
  }
  return out;
}

test('a source at 0.8x the bit rate: two dry-ups, no broken picture, nothing skipped, the clock with the picture',
     { timeout: 290000 }, async (t) => {
  // libvlc's buffer runs dry at about 52 s of video, and again 50 s after
  // the loading.
  const seconds = 120;
  const video = makeTestVideo(path.join(work, 'slow.mp4'), { seconds, gop: 12, timeBar: true, kbps: 1000 });
  const bytesPerSecond = Math.floor((video.bytes / seconds) * 0.8);
  server.addFile('/v/slow.mp4', video.file, 'sid=ok', { bytesPerSecond });
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-slow')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  await p.client.player.play({ fileId: 'c08', title: 'slow', sourceUrl: server.url('/v/slow.mp4'), cookie: 'sid=ok',
                               uin: 21 });
  await p.waitPlaying();
  // The pointer rests on the title (no panel over the picture's corners).
  await p.clickIn(x, 'TopOperateFrame', 'VideoTitle');
  const looks = await watch(p, seconds, (ls) => ls.at(-1).ended ||
                                                loadingsOf(ls).filter((d) => d.onFrom !== undefined).length >= 2, 250000);
  const dryUps = loadingsOf(looks).filter((d) => d.to);
  console.log(`0.8x: ${dryUps.map((d) => `stood at ${d.stood} ms, loading ${d.to - d.from} ms, on from ${
    d.onFrom} ms`).join('; ')}`);
  assert.ok(dryUps.length >= 2, `two dry-ups (${show(looks)})`);
  for (const d of dryUps) {
    const broken = d.under.filter((l) => l.picture === 'broken');
    assert.strictEqual(broken.length, 0, `no broken picture under the loading (${show(d.under)})`);
    const wrong = d.under.filter((l) => l.picture !== 'black' && Math.abs(l.picture - d.stood) > 600);
    assert.strictEqual(wrong.length, 0, `the picture where it stood (${d.stood} ms) or black (${show(d.under)})`);
    assert.ok(d.onFrom !== undefined && d.onFrom - d.stood < 1000,
              `on from where it stood (${d.stood} ms): from ${d.onFrom} ms`);
  }
  const astray = looks.filter((l) => timed(l) && !l.loading && !clockWith(l));
  assert.strictEqual(astray.length, 0, `the clock with the picture (${show(astray)})`);
});

test('a slow start: the clock shows the picture\'s time over the opening and after it', { timeout: 150000 },
     async (t) => {
  const seconds = 40;
  const video = makeTestVideo(path.join(work, 'start.mp4'), { seconds, gop: 12, timeBar: true, kbps: 1000 });
  const rate = video.bytes / seconds;
  // The first eight seconds of the video at a third of the bit rate, the
  // rest of libvlc's 10 s cache at full speed: an opening of 25 s.
  server.addFile('/v/start.mp4', video.file, 'sid=ok', { bytesPerSecond: Math.floor(rate / 3),
                                                         slowBytes: Math.floor(rate * 8) });
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-start')), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: 'c09', title: 'slow start', sourceUrl: server.url('/v/start.mp4'),
                               cookie: 'sid=ok', uin: 21 });
  const looks = await watch(p, seconds, (ls) => ls.filter((l) => !l.loading && timed(l) && l.picture > 8000).length > 0,
                            90000);
  const opening = looks.filter((l) => l.loading && timed(l));
  console.log(`slow start: ${opening.length} looks at the opening's first picture, the clock at most ${
    Math.max(...opening.map((l) => l.clock))} ms; then ${show(looks.filter((l) => !l.loading).slice(-6))}`);
  const ahead = looks.filter((l) => timed(l) && l.clock > l.picture + 1000);
  assert.strictEqual(ahead.length, 0, `the clock never ahead of the picture (${show(ahead)})`);
  const astray = looks.filter((l) => timed(l) && !l.loading && !clockWith(l));
  assert.strictEqual(astray.length, 0, `the clock with the picture (${show(astray)})`);
});

test('a broken stretch: the picture that stands shows the loading, then plays on, the stretch skipped and no more',
     { timeout: 150000 }, async (t) => {
  const seconds = 60;
  const video = makeTestVideo(path.join(work, 'broken.mp4'), { seconds, gop: 12, timeBar: true, kbps: 200 });
  const at = Math.floor(video.bytes / 2);
  server.addFile('/v/broken.mp4', video.file, 'sid=ok', { overwrite: { at, length: 200000 } });
  // The stretch's span in media time (the bit rate is about even).
  const spanMs = (200000 / video.bytes) * seconds * 1000;
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-broken')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  await p.client.player.play({ fileId: 'c10', title: 'broken', sourceUrl: server.url('/v/broken.mp4'),
                               cookie: 'sid=ok', uin: 21 });
  await p.waitPlaying();
  // A seek a little before the stretch.
  await p.seekTo(x, 0.45);
  await p.clickIn(x, 'TopOperateFrame', 'VideoTitle');
  const looks = await watch(p, seconds, (ls) => ls.filter((l) => !l.loading && timed(l) && l.picture > 42000).length > 2,
                            60000);
  // Where the picture stood still for 2.5 s and more, the loading showed
  // (but for the look just after a loading: the window ends it when it sees
  // the picture move, a moment before the screen shows it moved).
  let stoodSince = null;
  let loadingAt = -Infinity;
  for (let i = 1; i < looks.length; i++) {
    const l = looks[i], prev = looks[i - 1];
    if (l.loading) loadingAt = l.at;
    const stands = timed(l) && timed(prev) && Math.abs(l.picture - prev.picture) < 100;
    stoodSince = stands ? (stoodSince ?? prev.at) : null;
    if (stoodSince !== null && l.at - stoodSince >= 2500 && l.at - loadingAt > 700)
      assert.ok(l.loading, `the loading over the picture that stands since ${stoodSince} ms (${show(looks)})`);
  }
  const loadings = loadingsOf(looks).filter((d) => d.to);
  console.log(`broken stretch of ${Math.round(spanMs)} ms: ${loadings.map((d) => `stood at ${d.stood} ms, loading ${
    d.to - d.from} ms, on from ${d.onFrom} ms`).join('; ')}`);
  for (const d of loadings) {
    assert.ok(d.onFrom !== undefined && d.onFrom - d.stood <= spanMs + 1500,
              `skipped no more than the stretch (${Math.round(spanMs)} ms): stood at ${d.stood}, on from ${d.onFrom}`);
    const clockOff = d.under.filter((l) => Math.abs(l.clock - d.stood) > 1500);
    assert.strictEqual(clockOff.length, 0, `the clock where the picture stands (${show(d.under)})`);
  }
  const astray = looks.filter((l) => timed(l) && !l.loading && !clockWith(l));
  assert.strictEqual(astray.length, 0, `the clock with the picture (${show(astray)})`);
});
