'use strict';
// A network a little slower than the video: the player and libvlc alone
// play the same source, served at 0.8x the video's bit rate from the same
// loopback HTTPS server, in turns, each in a fresh process. Looked at every
// 300 ms from outside (the player's render window through its test hook,
// the peer's plain X window through ImageMagick's import): what the picture
// area shows (the picture's time from the video's time bar, black, or a
// smear of broken decoding), and on the player's side its clock. Run through
// bench/player/slow_source, which builds what it needs and sets the
// environment (CIRROLACINE, BENCH_PEER, private XDG folders).
//
// Per side and round: the looks at a broken picture, each loading (a run of
// looks at which the picture's time did not move on) with its length and
// what was skipped at its end (the picture's time after it, less the time
// since it ended, against where it stood), and the player's clock against
// the picture.
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { lines } = require('./lines');
const { startXvfb } = require('../../testing/gui');
const { makeServerPki } = require('../../cirrolacine/tests/support/pki');
const { makeTestVideo, pictureState } = require('../../cirrolacine/tests/support/video');
const { VideoServer } = require('../../cirrolacine/tests/support/video_server');
const { makeHome, startPlayer, parseTime, TEST_VLC_OPTIONS } = require('../../cirrolacine/tests/support/player');

const ROUNDS = Number(process.argv[2] || 1);
const SECONDS = Number(process.env.BENCH_SECONDS || 110);
const KBPS = 1000;
const PEER = process.env.BENCH_PEER;
const LOOK_MS = 300;

// What the looks say (looks: { at, picture, clock? }).
function summarise(looks) {
  const timed = (l) => typeof l.picture === 'number';
  const broken = looks.filter((l) => l.picture === 'broken');
  const loadings = [];
  // A loading: looks at which the picture's time did not move on, from the
  // look after the last that moved to the next that moves, 2 s and more.
  // What it skipped: the picture's time at that next look against where it
  // stood and the time of the two looks' intervals at its edges.
  let stood = null;
  let stoodAt = 0;
  let previousAt = 0;
  for (const l of looks) {
    if (timed(l) && (stood === null || l.picture > stood + 100)) {
      if (stood !== null && l.at - stoodAt >= 2000 + LOOK_MS) {
        loadings.push({ ms: l.at - stoodAt, skipped: Math.round(l.picture - stood - (l.at - previousAt)) });
      }
      stood = l.picture;
      stoodAt = l.at;
    }
    previousAt = l.at;
  }
  const clockOff = looks.filter((l) => timed(l) && l.clock !== undefined && !l.loading)
    .map((l) => l.clock - l.picture);
  return { broken: broken.length, brokenAt: broken.map((l) => `${l.at}${l.loading ? ' under the loading' : ''}`),
           looks: looks.length, loadings, clockAhead: clockOff.length ? Math.max(...clockOff) : null,
           clockBehind: clockOff.length ? Math.min(...clockOff) : null };
}

async function watchUntil(shotOf, extra, ended, limitMs) {
  const t0 = Date.now();
  const looks = [];
  while (Date.now() - t0 < limitMs) {
    const shot = await shotOf();
    const l = { at: Date.now() - t0, picture: shot ? pictureState(shot, SECONDS) : 'black', ...(await extra()) };
    looks.push(l);
    if (await ended(l)) break;
    await new Promise((r) => setTimeout(r, LOOK_MS));
  }
  return looks;
}

async function playerRound(ctx, program) {
  const home = makeHome(fs.mkdtempSync(path.join(ctx.work, 'home-')));
  const p = await startPlayer({ xvfb: ctx.xvfb, home, caFile: ctx.pki.caFile, program });
  try {
    await p.client.player.play({ fileId: 'b08', title: 'slow', sourceUrl: ctx.url, cookie: 'sid=bench', uin: 5 });
    let tree = null;
    return await watchUntil(async () => p.hook.screenshot('VideoRenderWnd').catch(() => null), async () => {
      tree = await p.hook.tree();
      return { clock: parseTime(p.text(tree, 'CurTimeText') || '00:00:00'), loading: p.shown(tree, 'LoadingImage') };
    }, async () => p.shown(tree, 'PlayBackFrame'), (SECONDS * 1.6 + 30) * 1000);
  } finally {
    await p.stop();
  }
}

// The window as ImageMagick's import reads it from the X server, in PPM
// (no compression: a look takes a fraction of the time a PNG's does).
function importShot(env, window) {
  return new Promise((resolve) => {
    execFile('import', ['-window', window, '-depth', '8', 'ppm:-'], { env, encoding: 'buffer', maxBuffer: 1 << 26 }, (err, out) => {
      if (err) return resolve(null);
      const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(out.subarray(0, 40).toString('latin1'));
      if (!head) return resolve(null);
      const width = Number(head[1]), height = Number(head[2]);
      const data = out.subarray(head[0].length);
      resolve({ width, height, pixel: (x, y) => {
        const i = (y * width + x) * 3;
        return [data[i], data[i + 1], data[i + 2]];
      } });
    });
  });
}

async function peerRound(ctx) {
  const args = ['direct', ctx.direct, `--gnutls-dir-trust=${ctx.trustDir}`, ...TEST_VLC_OPTIONS.split(' ')];
  const env = { ...process.env, ...ctx.xvfb.env };
  const peer = spawn(PEER, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => peer.on('exit', resolve));
  const next = lines(peer);
  const window = (await next(/^window=/)).split('=')[1];
  await next(/^ready$/);
  peer.stdin.write('go\n');
  await next(/^first_frame_ms=/);
  peer.stdin.write(`play ${Math.round(SECONDS * 1.6 + 30)}\n`);
  let lastPicture = null, sameSince = 0;
  const looks = await watchUntil(() => importShot(env, window), async () => ({}), async (l) => {
    // The end: the last picture (the bar full) stands.
    if (typeof l.picture === 'number' && l.picture >= SECONDS * 1000 - 1500) {
      if (lastPicture === l.picture) return l.at - sameSince > 3000;
      lastPicture = l.picture;
      sameSince = l.at;
    }
    return false;
  }, (SECONDS * 1.6 + 30) * 1000);
  peer.kill('SIGTERM');
  await exited;
  return looks;
}

(async () => {
  const ctx = { work: fs.mkdtempSync(path.join(os.tmpdir(), 'bench-slow-')) };
  let server = null;
  try {
    ctx.xvfb = await startXvfb();
    ctx.pki = makeServerPki(path.join(ctx.work, 'pki'));
    ctx.trustDir = path.join(ctx.work, 'trust');
    fs.mkdirSync(ctx.trustDir);
    fs.copyFileSync(ctx.pki.caFile, path.join(ctx.trustDir, 'ca.pem'));
    const video = makeTestVideo(path.join(ctx.work, 'video.mp4'), { seconds: SECONDS, gop: 12, timeBar: true, kbps: KBPS });
    const bytesPerSecond = Math.floor((video.bytes / SECONDS) * 0.8);
    server = await new VideoServer(ctx.pki).start();
    server.addFile('/v/video.mp4', video.file, 'sid=bench', { bytesPerSecond });
    server.addFile('/direct/video.mp4', video.file, null, { bytesPerSecond });
    ctx.url = server.url('/v/video.mp4');
    ctx.direct = server.url('/direct/video.mp4', 'sig=bench');
    console.log(`bench/player/slow_source: ${SECONDS} s of ${video.width}x${video.height} at ${
      Math.round((video.bytes * 8) / SECONDS / 1000)} kbit/s, served at ${bytesPerSecond} B/s (0.8x); ${ROUNDS} round(s) a side; ` +
                `load average ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`);
    const sides = [['player', () => playerRound(ctx, process.env.CIRROLACINE)], ['libvlc alone', () => peerRound(ctx)]];
    if (process.env.BENCH_BEFORE) sides.push(['before', () => playerRound(ctx, process.env.BENCH_BEFORE)]);
    for (let r = 0; r < ROUNDS; r++) {
      for (const [name, round] of r % 2 ? [...sides].reverse() : sides) {
        const s = summarise(await round());
        const loads = s.loadings.map((d) => `${(d.ms / 1000).toFixed(1)} s (skipped ${d.skipped} ms)`).join(', ');
        console.log(`round ${r + 1} ${name}: ${s.broken} of ${s.looks} looks at a broken picture${
          s.broken ? ` (at ${s.brokenAt.join(', ')} ms)` : ''}; loadings after the ` +
                    `first picture: ${loads || 'none'}${s.clockAhead === null ? '' : `; the clock ${s.clockBehind} to ${
                      s.clockAhead} ms off the picture`}`);
      }
    }
    console.log(`load average at the end ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`);
  } finally {
    if (server) await server.stop();
    if (ctx.xvfb) await ctx.xvfb.stop();
    fs.rmSync(ctx.work, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
