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
// since it ended, against where it stood), the player's clock against the
// picture, and the playing process's CPU time, peak memory and the round's
// wall time. One warm-up round a side comes first and is not counted; after
// the counted rounds, a summary per side: each figure's median with its
// quartiles and range (the loadings pooled over the rounds).
//
// Both sides play on the same video output (X11, as on a display without an
// OpenGL driver: the player tests' output, and Mesa's software rasteriser
// would otherwise take most of the CPU the figures show), and each keeps one
// cache folder of its own from its warm-up to its last round.
const { spawn, execFile, execFileSync } = require('node:child_process');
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
const CALIBRATION_LOOKS = 20;
const WITHOUT_GL = { LIBGL_DRIVERS_PATH: '/nonexistent' };
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// The user+system CPU seconds of a process and of its children (those still
// running, read the same way, and those it has waited for, which its own
// stat counts), and its peak resident memory (VmHWM, KiB).
function cpuTicks(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  let ticks = Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);  // utime stime cutime cstime
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    let children = '';
    try { children = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim(); } catch (_) { /* gone */ }
    for (const child of children ? children.split(' ') : []) {
      try { ticks += cpuTicks(Number(child)); } catch (_) { /* ended meanwhile */ }
    }
  }
  return ticks;
}

function usageOf(pid, startedAt) {
  const hwm = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return { cpuS: cpuTicks(pid) / CLK_TCK, rssKb: hwm ? Number(hwm[1]) : NaN, wallS: (Date.now() - startedAt) / 1000 };
}

// Each side's cache folder, kept from its warm-up on.
function sideCache(ctx, side) {
  const dir = path.join(ctx.work, 'cache', side);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dir;
}

// What the looks say (looks: { at, picture, clock? }).
// The looks from the play to the video's end (the first look at its last
// second and a half): what a window shows after the end (the player's replay
// frame, the peer's window with no output) is not the playing's.
function summarise(allLooks) {
  const timed = (l) => typeof l.picture === 'number';
  const end = allLooks.findIndex((l) => timed(l) && l.picture >= SECONDS * 1000 - 1500);
  const looks = end < 0 ? allLooks : allLooks.slice(0, end + 1);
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
        loadings.push({ from: stoodAt, to: l.at, ms: l.at - stoodAt,
                        skipped: Math.round(l.picture - stood - (l.at - previousAt)) });
      }
      stood = l.picture;
      stoodAt = l.at;
    }
    previousAt = l.at;
  }
  const clockOff = looks.filter((l) => timed(l) && l.clock !== undefined && !l.loading)
    .map((l) => l.clock - l.picture);
  // Broken looks within a loading as the looks find it (the picture's time
  // standing), on both sides; and, on the player's, under its own loading
  // (its spinner shown).
  const inLoading = (l) => loadings.some((d) => l.at > d.from && l.at < d.to);
  return { broken: broken.length, brokenInLoading: broken.filter(inLoading).length,
           brokenUnderSpinner: broken.filter((l) => l.loading).length, brokenAt: broken.map((l) => `${l.at}${l.loading ? ' under the loading' : ''}`),
           looks: looks.length, afterEnd: allLooks.length - looks.length, reachedEnd: end >= 0, loadings, clockAhead: clockOff.length ? Math.max(...clockOff) : null,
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

// The wall time runs from the start of the process to the moment its CPU
// and memory are read, the last before it is stopped.
async function playerRound(ctx, program, side) {
  const home = makeHome(fs.mkdtempSync(path.join(ctx.work, 'home-')));
  home.env.XDG_CACHE_HOME = sideCache(ctx, side);
  const startedAt = Date.now();
  const p = await startPlayer({ xvfb: ctx.xvfb, home, caFile: ctx.pki.caFile, program });
  try {
    await p.client.player.play({ fileId: 'b08', title: 'slow', sourceUrl: ctx.url, cookie: 'sid=bench', uin: 5 });
    let tree = null;
    const looks = await watchUntil(async () => p.hook.screenshot('VideoRenderWnd').catch(() => null), async () => {
      tree = await p.hook.tree();
      return { clock: parseTime(p.text(tree, 'CurTimeText') || '00:00:00'), loading: p.shown(tree, 'LoadingImage') };
    }, async () => p.shown(tree, 'PlayBackFrame'), (SECONDS * 1.6 + 30) * 1000);
    const pid = p.client.child.pid;
    const usage = usageOf(pid, startedAt);
    // The looks are taken inside the player's process (its test hook makes a
    // PNG of the render window and dumps the tree on the UI thread), the
    // peer's from outside: what a look costs the player is measured here,
    // after the end, over a few more, and given beside its CPU.
    const before = cpuTicks(pid);
    for (let i = 0; i < CALIBRATION_LOOKS; i++) {
      await p.hook.screenshot('VideoRenderWnd').catch(() => null);
      await p.hook.tree();
    }
    usage.lookCpuS = ((cpuTicks(pid) - before) / CLK_TCK / CALIBRATION_LOOKS) * looks.length;
    return { looks, usage };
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
  const env = { ...process.env, ...ctx.xvfb.env, ...WITHOUT_GL, XDG_CACHE_HOME: sideCache(ctx, 'libvlc alone') };
  const startedAt = Date.now();
  const peer = spawn(PEER, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => peer.on('exit', resolve));
  const next = lines(peer);
  const window = (await next(/^window=/)).split('=')[1];
  await next(/^ready$/);
  peer.stdin.write('go\n');
  await next(/^first_frame_ms=/);
  peer.stdin.write(`play ${Math.round(SECONDS * 1.6 + 30)}\n`);
  // The end: 3 s after the first look at the video's last second and a half
  // (libvlc's window shows no picture once its output closes at the end).
  let endAt = null;
  const looks = await watchUntil(() => importShot(env, window), async () => ({}), async (l) => {
    if (endAt === null && typeof l.picture === 'number' && l.picture >= SECONDS * 1000 - 1500) endAt = l.at;
    return endAt !== null && l.at - endAt > 3000;
  }, (SECONDS * 1.6 + 30) * 1000);
  const usage = usageOf(peer.pid, startedAt);
  peer.kill('SIGTERM');
  await exited;
  return { looks, usage };
}

// Median, quartiles and range (linear between the sorted values).
function stats(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return null;
  const q = (f) => {
    const i = (v.length - 1) * f;
    return v[Math.floor(i)] + (v[Math.ceil(i)] - v[Math.floor(i)]) * (i - Math.floor(i));
  };
  return { n: v.length, median: q(0.5), q1: q(0.25), q3: q(0.75), min: v[0], max: v[v.length - 1] };
}

// "median (IQR q1 to q3, range min to max, n=N)", in the figure's unit.
function spread(values, unit, digits = 0) {
  const s = stats(values);
  if (!s) return 'none (n=0)';
  const f = (x) => x.toFixed(digits);
  return `${f(s.median)}${unit} (IQR ${f(s.q1)} to ${f(s.q3)}, range ${f(s.min)} to ${f(s.max)}, n=${s.n})`;
}

function roundLine(label, name, s, usage) {
  const loads = s.loadings.map((d) => `${(d.ms / 1000).toFixed(1)} s (skipped ${d.skipped} ms)`).join(', ');
  return `${label} ${name}: ${s.broken} of ${s.looks} looks at a broken picture${
    s.broken ? ` (at ${s.brokenAt.join(', ')} ms)` : ''}; loadings after the ` +
    `first picture: ${loads || 'none'}${s.clockAhead === null ? '' : `; the clock ${s.clockBehind} to ${
      s.clockAhead} ms off the picture`}${s.reachedEnd ? '' : '; the end not seen'}; cpu ${usage.cpuS.toFixed(2)} s${
      usage.lookCpuS === undefined ? '' : ` (the looks through its test hook about ${usage.lookCpuS.toFixed(2)} s of it)`}, peak rss ${
      (usage.rssKb / 1024).toFixed(1)} MiB, wall ${usage.wallS.toFixed(1)} s`;
}

function summaryLines(name, rounds) {
  const all = rounds.flatMap((r) => r.s.loadings);
  const out = [`summary ${name} (${rounds.length} counted round${rounds.length === 1 ? '' : 's'}, n=${rounds.length}):`];
  out.push(`  looks at a broken picture        ${spread(rounds.map((r) => r.s.broken), '')}`);
  out.push(`  of them in a loading             ${spread(rounds.map((r) => r.s.brokenInLoading), '')}`);
  if (rounds.some((r) => r.s.clockAhead !== null))
    out.push(`  of them under its spinner        ${spread(rounds.map((r) => r.s.brokenUnderSpinner), '')}`);
  out.push(`  loadings a round                 ${spread(rounds.map((r) => r.s.loadings.length), '')}`);
  out.push(`  loading length (pooled)          ${spread(all.map((d) => d.ms / 1000), ' s', 1)}`);
  out.push(`  skipped per loading (pooled)     ${spread(all.map((d) => d.skipped), ' ms')}`);
  if (rounds.some((r) => r.s.clockAhead !== null)) {
    const behind = rounds.map((r) => r.s.clockBehind).filter((x) => x !== null);
    const ahead = rounds.map((r) => r.s.clockAhead).filter((x) => x !== null);
    out.push(`  the clock, most behind a round   ${spread(behind, ' ms')}`);
    out.push(`  the clock, most ahead a round    ${spread(ahead, ' ms')}`);
    out.push(`  the clock over all rounds        ${Math.min(...behind)} to ${Math.max(...ahead)} ms off the picture`);
  }
  out.push(`  cpu (user+system)                ${spread(rounds.map((r) => r.usage.cpuS), ' s', 2)}`);
  if (rounds.some((r) => r.usage.lookCpuS !== undefined)) {
    out.push(`  cpu of the looks (test hook)     ${spread(rounds.map((r) => r.usage.lookCpuS), ' s', 2)}`);
    out.push(`  cpu less the looks               ${spread(rounds.map((r) => r.usage.cpuS - r.usage.lookCpuS), ' s', 2)}`);
  }
  out.push(`  peak rss                         ${spread(rounds.map((r) => r.usage.rssKb / 1024), ' MiB', 1)}`);
  out.push(`  wall time                        ${spread(rounds.map((r) => r.usage.wallS), ' s', 1)}`);
  return out;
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
                `load average ${os.loadavg().map((v) => v.toFixed(2)).join(' ')} (1, 5, 15 min) at ${new Date().toISOString()}`);
    console.log(`both sides on libvlc's X11 output (no OpenGL driver), options ${TEST_VLC_OPTIONS}; one warm-up round ` +
                'a side first, not counted; then the rounds in turns, the order alternating');
    const sides = [['player', () => playerRound(ctx, process.env.CIRROLACINE, 'player')],
                   ['libvlc alone', () => peerRound(ctx)]];
    if (process.env.BENCH_BEFORE) sides.push(['before', () => playerRound(ctx, process.env.BENCH_BEFORE, 'before')]);
    for (const [name, round] of sides) {
      const { looks, usage } = await round();
      console.log(`${roundLine('warm-up', name, summarise(looks), usage)} (not counted)`);
    }
    const counted = Object.fromEntries(sides.map(([name]) => [name, []]));
    for (let r = 0; r < ROUNDS; r++) {
      for (const [name, round] of r % 2 ? [...sides].reverse() : sides) {
        const { looks, usage } = await round();
        const s = summarise(looks);
        counted[name].push({ s, usage });
        console.log(roundLine(`round ${r + 1}`, name, s, usage));
      }
    }
    for (const [name] of sides) for (const l of summaryLines(name, counted[name])) console.log(l);
    console.log(`load average at the end ${os.loadavg().map((v) => v.toFixed(2)).join(' ')} (1, 5, 15 min) at ${
      new Date().toISOString()}`);
  } finally {
    if (server) await server.stop();
    if (ctx.xvfb) await ctx.xvfb.stop();
    fs.rmSync(ctx.work, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
