'use strict';
// Play to first frame: the player, fresh and resumed, against libvlc
// straight from the server. Run through bench/player/run, which builds what
// it needs and sets the environment (CIRROLACINE: cirrolacine_testing, the
// player with the test-only settings; BENCH_PEER; private XDG folders).
//
// Each round starts a fresh process on each side, so that every round pays
// the same set-up; the clock starts when the play is asked for:
//   player   the desktop-client stand-in sends Play (https address, cookie);
//            the player makes a libvlc instance and player, registers the
//            source with its relay and plays the local address; the relay
//            fetches over TLS with the cookie. No place is kept for the file.
//   resumed  the same, with the file's place kept at the middle (500) in the
//            account's record file: the player resumes there, and shows the
//            picture once it plays from there.
//   peer     player_bench_peer makes a libvlc instance and player and plays
//            the https address itself (GnuTLS in libvlc, the same server, the
//            same file, no cookie needed on its path).
//   before   (BENCH_BEFORE=<program> only) the fresh play of another build of
//            the player, say the commit before a change, built in a folder of
//            its own: the same rounds, in the same turns.
// All are watched by the same code (player_bench_peer's watch): the first
// time the window shows the test pattern in all four quadrants (the player's
// main window, so that what covers the video counts, as the user sees it).
//
// Every side keeps one cache folder (XDG_CACHE_HOME) from its warm-up to its
// last round, as a user's stays from one start to the next: Mesa keeps the
// shaders it compiled for libvlc's OpenGL output there. A player round with
// an empty one (a new home every round) compiled every shader again (about
// 190 ms of CPU and 130 ms to the first frame a play), while libvlc alone
// kept its folder and its shaders: the comparison measured the cache, not
// the player.
// BENCH_CACHE=cold gives every round of every side an empty one instead (the
// first play on a machine).
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { lines } = require('./lines');
const { startXvfb } = require('../../testing/gui');
const { makeServerPki } = require('../../cirrolacine/tests/support/pki');
const { makeTestVideo } = require('../../cirrolacine/tests/support/video');
const { VideoServer } = require('../../cirrolacine/tests/support/video_server');
const { makeHome, startPlayer, TEST_VLC_OPTIONS, PROGRAM } = require('../../cirrolacine/tests/support/player');

const ROUNDS = Number(process.argv[2] || 7);
// BENCH_SOUND=none: libvlc on both sides picks its sound output itself, as
// the program users run does; on a machine without a sound device (the
// private XDG folders reach no sound server) it finds none, and says so for
// every block of sound. Otherwise both get ALSA's null device.
const NO_SOUND = process.env.BENCH_SOUND === 'none';
// BENCH_LOAD=cpu: the loaded variant. A CPU load (stress-ng, one worker per
// CPU, on every CPU: the player, its relay and the server share them) runs
// beside every round of every side, from the warm-up to the last round.
const LOADED = process.env.BENCH_LOAD === 'cpu';
const VLC_OPTIONS = NO_SOUND ? '--avcodec-hw=none' : TEST_VLC_OPTIONS;
const VIDEO_SECONDS = 300;
const PEER = process.env.BENCH_PEER;
// BENCH_BEFORE: cirrolacine_testing of another build (the commit before), a
// side of its own.
const BEFORE = process.env.BENCH_BEFORE || null;
const COLD_CACHE = process.env.BENCH_CACHE === 'cold';
const TICK_MS = 1000 / 100;  // /proc/<pid>/stat clock ticks (USER_HZ 100)

const value = (line) => Number(line.split('=')[1]);

function processCpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;  // utime, stime
}

function peakRssKb(pid) {
  const m = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : -1;
}

const FILE_ID = 'beef01';
const UIN = 1;

// The cache folder of a side, the same in every round of it (an empty one
// every round with BENCH_CACHE=cold).
function sideCache(ctx, side) {
  const dir = path.join(ctx.work, 'cache', side);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return COLD_CACHE ? fs.mkdtempSync(path.join(dir, 'round-')) : dir;
}

// resumeAt: the place kept for the file (thousandths), or null for none.
// program: the player's build (the before side's, or this one's).
async function playerRound(ctx, n, resumeAt = null, program = PROGRAM) {
  const home = makeHome(path.join(ctx.work, `player-${n}-${resumeAt === null ? 'fresh' : 'resumed'}` +
                                            `${program === PROGRAM ? '' : '-before'}`));
  if (resumeAt !== null) {
    const record = home.recordFile(UIN);
    fs.mkdirSync(path.dirname(record), { recursive: true, mode: 0o700 });
    fs.writeFileSync(record, `[VideoRecord]\n${FILE_ID}=${resumeAt}\n`);
  }
  home.env.XDG_CACHE_HOME = sideCache(ctx, `${resumeAt === null ? 'fresh' : 'resumed'}-${program === PROGRAM ? 'this' : 'before'}`);
  // On libvlc's OpenGL output, as the peer's libvlc.
  const p = await startPlayer({ xvfb: ctx.xvfb, home, caFile: ctx.pki.caFile, vlcOptions: VLC_OPTIONS, program,
                                gl: true });
  try {
    const main = (await p.hook.tree()).find((w) => w.name === 'VideoPlayerWnd');
    const watcher = spawn(PEER, ['watch', String(main.hwnd)], { env: { ...process.env, ...ctx.xvfb.env },
                                                                 stdio: ['pipe', 'pipe', 'inherit'] });
    const next = lines(watcher);
    await next(/^ready$/);
    const pid = p.client.child.pid;
    const cpu0 = processCpuMs(pid);
    watcher.stdin.write('go\n');
    const played = p.client.player.play({ fileId: FILE_ID, title: 'bench', sourceUrl: ctx.relayed, cookie: 'sid=bench',
                                          uin: UIN });
    const ms = value(await next(/^first_frame_ms=/));
    const cpu = processCpuMs(pid) - cpu0;
    const rss = peakRssKb(pid);
    await played;
    watcher.stdin.end();
    if (ms < 0) throw new Error('the player showed no frame within 60 s');
    if (resumeAt !== null) {
      const bar = p.seekPos(await p.hook.tree());
      if (bar < resumeAt - 20) throw new Error(`the player did not resume (the bar stands at ${bar})`);
    }
    return { ms, cpu, rss };
  } finally {
    await p.stop();
  }
}

async function peerRound(ctx) {
  const args = ['direct', ctx.direct, `--gnutls-dir-trust=${ctx.trustDir}`, ...VLC_OPTIONS.split(' ')];
  const env = { ...process.env, ...ctx.xvfb.env, XDG_CACHE_HOME: sideCache(ctx, 'peer') };
  const peer = spawn(PEER, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => peer.on('exit', resolve));
  const next = lines(peer);
  await next(/^ready$/);
  peer.stdin.write('go\n');
  const ms = value(await next(/^first_frame_ms=/));
  const cpu = value(await next(/^cpu_ms=/));
  const rss = value(await next(/^peak_rss_kb=/));
  peer.stdin.end();
  await exited;
  if (ms < 0) throw new Error('libvlc showed no frame within 60 s');
  return { ms, cpu, rss };
}

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const q = (f) => {
    const i = (v.length - 1) * f;
    return v[Math.floor(i)] + (v[Math.ceil(i)] - v[Math.floor(i)]) * (i - Math.floor(i));
  };
  return { median: q(0.5), q1: q(0.25), q3: q(0.75), min: v[0], max: v[v.length - 1] };
}

async function main() {
  const ctx = {};
  ctx.work = fs.mkdtempSync(path.join(os.tmpdir(), 'player-bench-'));
  ctx.xvfb = await startXvfb({ width: 1280, height: 1024 });
  const server = { stop: async () => {} };
  try {
    ctx.pki = makeServerPki(path.join(ctx.work, 'pki'));
    ctx.trustDir = path.join(ctx.work, 'trust');
    fs.mkdirSync(ctx.trustDir);
    fs.copyFileSync(ctx.pki.caFile, path.join(ctx.trustDir, 'ca.pem'));
    const video = makeTestVideo(path.join(ctx.work, 'video.mp4'), { seconds: VIDEO_SECONDS, width: 640, height: 360 });
    const srv = await new VideoServer(ctx.pki).start();
    server.stop = () => srv.stop();
    srv.addFile('/v/video.mp4', video.file, 'sid=bench');
    srv.addFile('/direct/video.mp4', video.file, null);
    ctx.relayed = srv.url('/v/video.mp4', 'sig=bench');
    ctx.direct = srv.url('/direct/video.mp4', 'sig=bench');
    const size = fs.statSync(video.file).size;

    console.log(`command: ${LOADED ? 'BENCH_LOAD=cpu ' : ''}${NO_SOUND ? 'BENCH_SOUND=none ' : ''}` +
                `${COLD_CACHE ? 'BENCH_CACHE=cold ' : ''}${BEFORE ? `BENCH_BEFORE=${BEFORE} ` : ''}bench/player/run ${ROUNDS}`);
    console.log(`video: ${VIDEO_SECONDS} s, 640x360 H.264 + AAC, ${(size / 1048576).toFixed(1)} MiB, ` +
                'loopback HTTPS server (test authority)');
    console.log(`libvlc options on both sides: ${VLC_OPTIONS}${NO_SOUND ? ' (libvlc picks its sound output)' : ''}; ` +
                'media options :ipv4-timeout=15000 :network-caching=10000');
    console.log(`player: desktop-client stand-in -> Play -> ${path.basename(PROGRAM)} (relay, cookie) -> libvlc; a fresh process a round`);
    console.log(`resumed: the same, with the file's place kept at 500 (the middle): it plays from there`);
    console.log(`peer:   ${path.basename(PEER)} direct <https url> --gnutls-dir-trust=<ca> (libvlc straight from the server)`);
    if (BEFORE) console.log(`before: the fresh play of ${BEFORE} (another build)`);
    console.log(`rounds: 1 warm-up each, then ${ROUNDS} each, in turns (the order rotates every round); ` +
                'first frame = all four quadrants on the screen');
    console.log(COLD_CACHE ? 'cache folder (XDG_CACHE_HOME, Mesa\'s shaders): an empty one every round of every side'
                           : 'cache folder (XDG_CACHE_HOME, Mesa\'s shaders): one per side, kept from its warm-up on');

    const loadAvg = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
    console.log(`load average at the start: ${loadAvg()} (1, 5, 15 min)`);
    if (LOADED) {
      const cpus = os.cpus().length;
      ctx.load = spawn('stress-ng', ['--cpu', String(cpus), '--timeout', '1800s', '--quiet'], { stdio: 'ignore' });
      ctx.loadExited = new Promise((resolve) => ctx.load.on('exit', resolve));
      console.log(`load: stress-ng --cpu ${cpus} (every CPU) beside every round of every side`);
    }
    const sides = {
      player: (i) => playerRound(ctx, i),
      resumed: (i) => playerRound(ctx, i, 500),
      peer: () => peerRound(ctx),
    };
    if (BEFORE) sides.before = (i) => playerRound(ctx, i, null, BEFORE);
    const names = Object.keys(sides);
    for (const side of names) await sides[side](0);
    const results = Object.fromEntries(names.map((n) => [n, []]));
    for (let i = 1; i <= ROUNDS; i++) {
      const order = names.map((_, k) => names[(k + i) % names.length]);
      for (const side of order) {
        const r = await sides[side](i);
        results[side].push(r);
        process.stderr.write(`round ${i} ${side}: ${r.ms} ms, cpu ${r.cpu} ms, peak ${r.rss} KiB\n`);
      }
    }
    const fmt = (s) => `${s.median.toFixed(0).padStart(6)} ms  (IQR ${s.q1.toFixed(0)}-${s.q3.toFixed(0)}, ` +
                       `range ${s.min}-${s.max})`;
    const row = (name, rs) => {
      const t = stats(rs.map((r) => r.ms));
      const c = stats(rs.map((r) => r.cpu));
      const m = stats(rs.map((r) => r.rss));
      console.log(`${name.padEnd(22)} first frame ${fmt(t)}   cpu ${c.median.toFixed(0)} ms   ` +
                  `peak rss ${(m.median / 1024).toFixed(1)} MiB`);
      return t;
    };
    const tp = row('player (relay)', results.player);
    const tr = row('player, resumed at 500', results.resumed);
    const td = row('libvlc direct (peer)', results.peer);
    const tb = BEFORE ? row('before (fresh)', results.before) : null;
    console.log(`ratio player/direct (medians): ${(tp.median / td.median).toFixed(2)}`);
    console.log(`ratio resumed/fresh (medians): ${(tr.median / tp.median).toFixed(2)}`);
    if (tb) console.log(`ratio before/direct (medians): ${(tb.median / td.median).toFixed(2)}`);
    console.log(`load average at the end: ${loadAvg()} (1, 5, 15 min)`);
  } finally {
    if (ctx.load) {
      ctx.load.kill('SIGTERM');
      await ctx.loadExited;
    }
    await server.stop();
    await ctx.xvfb.stop();
    fs.rmSync(ctx.work, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
