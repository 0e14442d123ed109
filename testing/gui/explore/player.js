'use strict';
// The player as the explorer walks it: cirrolacine_testing (CIRROLACINE)
// started the desktop client's way under the run's Xvfb, with a home of its
// own and a loopback HTTPS server of test videos (ffmpeg's pattern, four
// colours) that wants a cookie: good, slow (the first answer of each play
// 11 s late), cut (the connection breaks at 40 % of the bytes), failing (the
// cookie refused) and missing (404). Actions are real input on the windows
// (clicks, the seek bar, keys, held keys, double clicks), the client's Play
// and Exit, and new starts. The walk's ctx.gl starts it on libvlc's OpenGL
// output, else on X11's shared memory (as the player tests do).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Violation } = require('./engine');
const {
  sleep, elements, visibleWindows, inputWindows, area, signature, writeLogLimits, checkLogBound, saveShots,
  waitChoice, findIn, WalkTarget, targetMaker, stderrFault,
} = require('./common');
const { makeServerPki } = require('../../../cirrolacine/tests/support/pki');
const { execFileSync } = require('node:child_process');
const { QUADRANTS } = require('../../../cirrolacine/tests/support/video');
const { VideoServer } = require('../../../cirrolacine/tests/support/video_server');
const { near } = require('../hook');

const support = () => require('../../../cirrolacine/tests/support/player');

const CONTROL = 'OperatorFloatWnd';
const SLOW_MS = 11000;
const LOG_LIMIT = 1048576;
const LOG_FILES = 2;
// Bounds (ms): the spinner on a source that answers, by source; the program's
// end after Exit (1.5 s of it asked); a button's or space's effect.
const SPINNER_BOUND = { good: 20000, hd: 20000, slow: 20000 + SLOW_MS, cut: 60000, failing: 20000, missing: 20000,
                        stall: 65000, stallBack: 28000, stallBackMute: 47000,  // 20 s and the time it is held
                        // 0.8x: the opening fills libvlc's 10 s cache in 12.5 s, a dry-up's seek back as long; a
                        // third of the bit rate for the first 10 s: a 30 s opening; the broken stretch's loading
                        // lasts its 8 s.
                        slowNet: 35000, slowStart: 50000, broken: 30000 };
const END_BOUND = 8000;
const CHANGE_BOUND = 3000;
const TIP_GRACE = 8000;      // the membership tip comes after 10 s of loading
const FRAME_GRACE = 1500;    // a new play clears the last picture
const FILE_IDS = ['a1a1', 'b2b2', 'c3c3'];
// The sources that stall and come back: held this long. The one without
// sound stalls at 30 % of its bytes (18 s: its bit rate is constant), so
// that a play from the start (libvlc caches 10 s before it plays) reaches
// it within the hold, which ends before the relay's read time-out (30 s):
// its picture stands there for some seconds.
// Its requests that begin past the stall are answered at once: libvlc's
// opening looks at the file's end for an index, and would wait out the hold
// before the first picture.
const STALL_BACK_MS = { '/v/stall-back.mp4': 8000, '/v/stall-back-mute.mp4': 27000 };
const ANSWERED_PAST_STALL = new Set(['/v/stall-back-mute.mp4']);
// Playing on after a stall's loading: the picture within this of where the
// bar stood under the loading (s), beside what the fastest speed plays from
// the last look at the loading.
const PLAYS_ON_SLACK = 3;
const PLAYS_ON_LOOK_MS = 300;
const STALL_BACK_KINDS = new Set(['stallBack', 'stallBackMute']);
// The sources slower than their video, and the broken one: a network at
// 0.8x the bit rate, one at a third of it for its first 10 s of video, and a
// file with 200,000 bytes overwritten in its middle (8 s of its 200 kbit/s).
// Their loadings play on where the picture stood (the broken one beyond the
// stretch libvlc cannot decode, no further); the picture under a loading is
// whole or black (never a smear of broken decoding); the clock is within 2 s
// of the picture at every look.
const SLOW_KINDS = new Set(['slowNet', 'slowStart', 'broken']);
const NET_BITRATE = 400;  // kbit/s, constant
const BROKEN_BYTES = 200000;
const PLAYS_ON_EXTRA = { slowNet: 0, broken: (BROKEN_BYTES * 8) / (NET_BITRATE * 1000) };
const CLOCK_SLACK_MS = 2000;
// The clock's and the picture's observation, every few checks of a video
// that plays: its length, the most the picture's time and the bar's may
// differ (a fraction of the video), the most the measured rate may differ
// from the highlighted speed.
const WATCH_MS = 2500;
const PICTURE_SLACK = 0.15;
const RATE_SLACK = 0.2;
const SPEEDS = ['075', '100', '125', '150', '200'];
// The video's length by source (s).
// Whether a clock that ran at `rate` (the picture with it: the check above
// holds them together) plays at another speed than the highlighted one.
// libvlc plays at the rate it was given, a choice of the menu; a loaded
// machine only slows the picture (and the clock that follows it) down, by
// any amount, and never speeds it up. A clock faster than the highlighted
// speed is a wrong rate; a slower one only when it is another, lower choice
// of the menu (near it, and nearer it than the highlighted one) that was
// chosen since the player started: a rate libvlc was never given cannot be
// played. A walk of 16 players on 13 CPUs saw the slow source's picture, and
// its clock, at 0.50 with 1 highlighted, and one of 14 beside a CI run saw
// the good source at 0.67 with 1 highlighted and no other speed ever chosen:
// the machine's doing, not the rate.
function wrongRate(rate, speed, chosen = new Set(SPEEDS.map((s) => Number(s) / 100))) {
  if (rate > speed + RATE_SLACK * Math.max(1, speed)) return true;
  if (rate >= speed - RATE_SLACK * Math.max(1, speed)) return false;
  const choices = SPEEDS.map((s) => Number(s) / 100).filter((c) => c < speed && chosen.has(c));
  return choices.some((c) => Math.abs(rate - c) <= CHOICE_SLACK * Math.max(1, c) &&
                             Math.abs(rate - c) < Math.abs(rate - speed));
}
const CHOICE_SLACK = 0.1;
const SECONDS = { good: 10, hd: 10, slow: 10, cut: 20, stall: 60, stallBack: 60, stallBackMute: 60, failing: 10,
                  missing: 10, slowNet: 70, slowStart: 30, broken: 60 };
const MOVER = [255, 0, 255];  // the box whose place is the picture's time
// Buttons whose click changes nothing a user could see by design: none so far.
const INERT = new Set([]);
// The popups and menus of the player, each opened over a video by its
// button: the speed menu (a member's, everybody else's), the volume popup,
// the definition menu. A new play request closes them.
const POPUPS = ['SpeedSelectFrame', 'SpeedSelectFrameNoVip', 'PopupSoundFrame', 'VideoSelectFrame'];
const POPUP_BUTTONS = { speed: 'SpeedButton', volume: 'SoundBtn', definition: 'OriginalButton' };
const MENUS = { speed: ['SpeedSelectFrame', 'SpeedSelectFrameNoVip'], volume: ['PopupSoundFrame'],
                definition: ['VideoSelectFrame'] };
// Memory across plays: the player's resident memory after each play that
// showed its picture (read as the next request comes), as the mean of three
// plays running, may not grow past MEMORY_BOUND_KB over the lowest such mean
// of the MEMORY_WINDOW plays before, counted from the MEMORY_SKIP-th play on
// (the first plays fill libvlc's and the libraries' caches; one play's
// sample swings 10-20 MB with what the allocator holds at that moment). A
// video output that keeps 10 MB a play breaks it by the twelfth play (13 MB
// a play by the tenth); plays that give their memory back stay under it.
const MEMORY_SKIP = 3;
const MEMORY_WINDOW = 20;
const MEMORY_MEAN = 3;
const MEMORY_BOUND_KB = 60 * 1024;
// A key press that activates the focused control: the player may close on
// it only when the close button showed with the focus; an end within this
// of such a key is the key's.
const ACTIVATING_KEYS = new Set(['Return', 'space']);
const KEY_END_MS = 5000;

// The test pattern (four colours, QUADRANTS) with a magenta box that crosses
// the middle from the left edge at 0 s to the right edge at the end: where
// it stands is the picture's time.
// A bit rate (kbit/s) makes it constant: the bytes of a second the same all
// through, filler included.
function makeClockVideo(file, { seconds, width = 320, height = 180, rate = 25, gop = 12, audio = true, bitrate = 0 }) {
  const w = width / 2, h = height / 2;
  const colour = (c, size = `${w}x${h}`) => ['-f', 'lavfi', '-i', `color=c=${c}:s=${size}:d=${seconds}:r=${rate}`];
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    ...colour('red'), ...colour('lime'), ...colour('blue'), ...colour('white'), ...colour('magenta', '16x16'),
    ...(audio ? ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`] : []),
    '-filter_complex', `[0][1][2][3]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[q];[q][4]overlay=x='t*(W-w)/${seconds}':y=(H-h)/2[v]`,
    '-map', '[v]', ...(audio ? ['-map', '5', '-c:a', 'aac'] : []), '-c:v', 'libx264', '-pix_fmt', 'yuv420p',
    '-g', String(gop), ...(bitrate ? ['-b:v', `${bitrate}k`, '-minrate', `${bitrate}k`, '-maxrate', `${bitrate}k`,
                                      '-bufsize', `${2 * bitrate}k`, '-x264-params', 'nal-hrd=cbr'] : []),
    '-movflags', '+faststart', file,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { file, seconds, width, height };
}

// Where the box of the clock video stands in a screenshot of the picture:
// the fraction of the video played, or null (no box found). The middle row
// is looked at: the video's extent there (not black) and the box's.
function pictureFraction(shot) {
  const y = Math.floor(shot.height / 2);
  let left = -1, right = -1, boxL = -1, boxR = -1;
  for (let x = 0; x < shot.width; x++) {
    const px = shot.pixel(x, y);
    if (Math.max(...px) > 40) {
      if (left < 0) left = x;
      right = x;
    }
    if (near(px, MOVER, 60)) {
      if (boxL < 0) boxL = x;
      boxR = x;
    }
  }
  if (boxL < 0 || right <= left) return null;
  const box = boxR - boxL + 1;
  const span = right - left + 1 - box;
  return span > 0 ? Math.min(1, Math.max(0, (boxL - left) / span)) : null;
}

// Judges the resident memory (kB) after each play of one player, in order:
// the mean of the last MEMORY_MEAN samples against the lowest mean of as
// many in a row among the MEMORY_WINDOW before, from the MEMORY_SKIP-th on.
// Answers null, or what grew past the bound (plays counted from 1).
function memoryGrowth(samples, { skip = MEMORY_SKIP, window = MEMORY_WINDOW, mean = MEMORY_MEAN,
                                 boundKb = MEMORY_BOUND_KB } = {}) {
  const k = samples.length - 1;
  const from = Math.max(skip - 1, k - window);
  if (k - mean < from) return null;
  const avg = (end) => samples.slice(end - mean + 1, end + 1).reduce((a, b) => a + b, 0) / mean;
  let low = from + mean - 1;
  for (let end = low; end < k; end++) if (avg(end) < avg(low)) low = end;
  const growthKb = Math.round(avg(k) - avg(low));
  return growthKb > boundKb ? { growthKb, from: low - mean + 2, to: k + 1 } : null;
}

// The player's resident memory (kB), or null once it is gone.
function residentKb(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return null;
  }
}

// The OpenGL driver the player has mapped (Mesa's *_dri.so), or null: which
// video output libvlc draws through.
function glDriver(pid) {
  try {
    const m = /\/([^/\s]+_dri\.so)/.exec(fs.readFileSync(`/proc/${pid}/maps`, 'utf8'));
    return m ? m[1] : null;
  } catch {
    return null;
  }
}

// Videos and the server, made once per walker process.
let shared = null;
async function sharedMedia() {
  if (shared) return shared;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'explore-player-'));
  const pki = makeServerPki(path.join(dir, 'pki'));
  const good = makeClockVideo(path.join(dir, 'good.mp4'), { seconds: SECONDS.good });
  const long = makeClockVideo(path.join(dir, 'long.mp4'), { seconds: SECONDS.cut });
  const server = await new SlowVideoServer(pki).start();
  server.addFile('/v/good.mp4', good.file, 'k=1');
  server.addFile('/v/hd.mp4', good.file, '=');
  server.addFile('/v/slow.mp4', good.file, 'k=1');
  server.addFile('/v/cut.mp4', long.file, 'k=1', { cutAt: Math.floor(fs.statSync(long.file).size * 0.4) });
  server.addFile('/v/failing.mp4', good.file, 'k=the-right-one');
  // The stalling ones: a minute, held from the middle on.
  const minute = makeClockVideo(path.join(dir, 'minute.mp4'), { seconds: SECONDS.stall });
  const size = fs.statSync(minute.file).size;
  server.addFile('/v/stall.mp4', minute.file, 'k=1', { stallAt: Math.floor(size * 0.5) });
  // Added whole: their own hold (serveStallBack) holds the middle on; the
  // file server's stall would hold any answer past it for good.
  server.addFile('/v/stall-back.mp4', minute.file, 'k=1');
  const mute = makeClockVideo(path.join(dir, 'minute-mute.mp4'), { seconds: SECONDS.stallBackMute, audio: false,
                                                                    bitrate: 400 });
  server.addFile('/v/stall-back-mute.mp4', mute.file, 'k=1');
  // The slow and broken ones, at a constant bit rate.
  const net = makeClockVideo(path.join(dir, 'net.mp4'), { seconds: SECONDS.slowNet, bitrate: NET_BITRATE });
  const netRate = fs.statSync(net.file).size / SECONDS.slowNet;
  server.addFile('/v/slow-net.mp4', net.file, 'k=1', { bytesPerSecond: Math.floor(netRate * 0.8) });
  const start = makeClockVideo(path.join(dir, 'start.mp4'), { seconds: SECONDS.slowStart, bitrate: NET_BITRATE });
  const startRate = fs.statSync(start.file).size / SECONDS.slowStart;
  server.addFile('/v/slow-start.mp4', start.file, 'k=1', { bytesPerSecond: Math.floor(startRate / 3),
                                                          slowBytes: Math.floor(startRate * 10) });
  const broken = makeClockVideo(path.join(dir, 'broken.mp4'), { seconds: SECONDS.broken, bitrate: NET_BITRATE });
  server.addFile('/v/broken.mp4', broken.file, 'k=1',
                 { overwrite: { at: Math.floor(fs.statSync(broken.file).size / 2), length: BROKEN_BYTES } });
  server.stallBackAt = { '/v/stall-back.mp4': Math.floor(size * 0.5),
                         '/v/stall-back-mute.mp4': Math.floor(fs.statSync(mute.file).size * 0.3) };
  shared = { dir, pki, server, stop: async () => { await server.stop(); fs.rmSync(dir, { recursive: true, force: true }); } };
  return shared;
}

// The first request of each slow address (its query names the play) is
// answered SLOW_MS late. A stalling one that comes back holds its bytes
// from the stall on for its STALL_BACK_MS from the first request that
// reached them (by play), then sends them, and serves every later request
// whole.
class SlowVideoServer extends VideoServer {
  constructor(pki) {
    super(pki);
    this.seenSlow = new Set();
    this.stalled = new Map();
  }

  serve(req, res) {
    const stallBack = Object.keys(STALL_BACK_MS).find((f) => req.url.split('?')[0] === f);
    if (stallBack && req.method !== 'HEAD') return this.serveStallBack(req, res, stallBack);
    if (req.url.startsWith('/v/slow.mp4') && !this.seenSlow.has(req.url)) {
      this.seenSlow.add(req.url);
      const t = setTimeout(() => super.serve(req, res), SLOW_MS);
      req.on('close', () => clearTimeout(t));
      return;
    }
    super.serve(req, res);
  }

  serveStallBack(req, res, file) {
    const entry = this.files.get(file);
    const stallAt = this.stallBackAt[file];
    const hold = STALL_BACK_MS[file];
    const size = entry.data.length;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    let start = 0, end = size - 1;
    if (range && range[1] !== '') {
      start = Number(range[1]);
      if (range[2] !== '') end = Math.min(Number(range[2]), size - 1);
    }
    const since = this.stalled.get(req.url);
    const resumeAt = since === undefined ? null : since + hold;
    if (req.headers.cookie !== entry.cookie || start >= size || start > end || end < stallAt ||
        (ANSWERED_PAST_STALL.has(file) && start >= stallAt) ||
        (resumeAt !== null && Date.now() >= resumeAt)) {
      return super.serve(req, res);
    }
    if (since === undefined) this.stalled.set(req.url, Date.now());
    const headers = { 'Content-Type': 'video/mp4', 'Content-Length': String(end - start + 1), 'Accept-Ranges': 'bytes' };
    if (range) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    this.requests.push({ method: req.method, url: req.url, headers: req.headers, status: range ? 206 : 200 });
    res.writeHead(range ? 206 : 200, headers);
    const cut = Math.max(start, stallAt);
    if (start < cut) res.write(entry.data.subarray(start, cut));
    const t = setTimeout(() => res.end(entry.data.subarray(cut, end + 1)),
                         Math.max(0, this.stalled.get(req.url) + hold - Date.now()));
    req.on('close', () => clearTimeout(t));
    return undefined;
  }
}

class PlayerTarget extends WalkTarget {
  constructor(ctx) {
    super(ctx);
    this.p = null;
    this.plays = 0;
    // Every real input is stamped: what came after it is the user's doing.
    for (const k of ['run', 'move', 'click', 'key', 'type', 'hold']) {
      const f = this.x[k];
      this.x[k] = (...args) => {
        this.lastInputAt = Date.now();
        return f(...args);
      };
    }
  }

  async setUp() {
    this.media = await sharedMedia();
    this.work = fs.mkdtempSync(path.join(os.tmpdir(), 'explore-player-home-'));
    this.home = support().makeHome(this.work);
    writeLogLimits(this.home.config, LOG_LIMIT, LOG_FILES);
    await this.start();
  }

  async start() {
    const { startPlayer } = support();
    this.p = await startPlayer({ xvfb: this.xvfb, home: this.home, caFile: this.media.pki.caFile, gl: this.ctx.gl });
    this.running = true;
    this.memory = [];            // resident kB after each play that showed its picture
    this.outputSeen = false;     // the video output read from the player's maps
    this.outputLooks = 0;        // looks at its maps that found no OpenGL driver
    this.lastInputAt = 0;        // the last real input (not the client's commands)
    this.activation = null;      // { at, key, focus }: the last Return or space
    this.closeUnfocused = null;  // the close button's look without the focus
    this.lastTab = null;         // { key, from, stamp }: the last Tab and the focus before it
    this.endAsked = null;
    this.play = null;            // { kind, at, played }
    this.spinnerSince = null;
    this.hadFocus = false;
    this.highDef = false;        // 高清 chosen: it stays chosen from video to video
  }

  async end() {
    if (!this.p) return;
    const p = this.p;
    if (this.running && !this.endAsked && !p.client.exitInfo) {
      this.endAsked = Date.now();
      await p.client.player.exit().catch(() => {});
    }
    const end = await Promise.race([p.client.exited, sleep(END_BOUND).then(() => null)]);
    if (!end) throw new Violation('ends-when-asked', `the player still runs ${END_BOUND} ms after it was asked to end`);
    this.checkStderr();
    if (end.code !== 0) throw new Violation('ends-when-asked', `the player ended with ${JSON.stringify(end)}`);
    await p.stop().catch(() => {});
    this.running = false;
  }

  async tree() {
    try {
      return await Promise.race([this.p.hook.tree(), sleep(15000).then(() => { throw new Error('no answer in 15 s'); })]);
    } catch (err) {
      for (let i = 0; i < 40 && !this.p.client.exitInfo; i++) await sleep(100);
      if (this.p.client.exitInfo) {
        if (this.endAsked) return null;
        throw this.endedUnasked();
      }
      throw new Violation('alive', `the test hook does not answer: ${err.message}`);
    }
  }

  // The player's end nobody asked for: a Return or space a moment before
  // closed it with the close button not showing the focus, or it died.
  endedUnasked() {
    const c = this.p.client;
    const k = this.activation;
    if (k && Date.now() - k.at < KEY_END_MS) {
      const why = !k.focus || k.focus !== 'CloseBtn' ? '' : k.first
        ? ', where the first Tab put it (the first control of the keyboard\'s road)'
        : ', which did not show it (its panel hidden, or the button drawn as without the focus)';
      return new Violation('closes-only-from-close-button', `${k.key} closed the player with the focus on ` +
                           `${k.focus || 'nothing'}${why}`);
    }
    return new Violation('alive', `the player ended unasked: ${JSON.stringify(c.exitInfo)}; stderr: ${c.stderr.slice(-400)}`);
  }

  // Tab or shift+Tab, with where the focus came from (t: the tree before).
  async tab(k, t) {
    await this.keepCloseLook(t);
    const from = this.focused(t);
    await this.x.key(k);
    this.lastTab = { key: k, from, stamp: this.lastInputAt };
  }

  // The close button as the screen shows it: its pixels (RGB) in a
  // screenshot of the control window, or null.
  async closeLook(t) {
    const w = t.find((x) => x.name === CONTROL);
    const e = w && findIn(w, 'CloseBtn');
    if (!e || !e.shown) return null;
    let shot;
    try {
      shot = await this.p.hook.screenshot(CONTROL);
    } catch {
      return null;
    }
    const [l, top, r, b] = e.rect;
    const out = [];
    for (let y = Math.max(0, top); y < Math.min(b, shot.height); y++) {
      for (let x = Math.max(0, l); x < Math.min(r, shot.width); x++) out.push(...shot.pixel(x, y).slice(0, 3));
    }
    return { size: `${r - l}x${b - top}`, px: out };
  }

  // Keeps the close button's look without the focus (once a player), to
  // tell later whether it is drawn with the focus.
  async keepCloseLook(t) {
    if (this.closeUnfocused || this.focused(t) === 'CloseBtn') return;
    this.closeUnfocused = await this.closeLook(t);
  }

  // Whether the close button, which has the focus, is drawn so: its look
  // differs from the one kept without the focus (by more than a few
  // pixels). Without a kept look it counts as drawn.
  async closeShowsFocus(t) {
    const before = this.closeUnfocused;
    if (!before) return true;
    const now = await this.closeLook(t);
    if (!now || now.size !== before.size) return true;
    let differ = 0;
    for (let i = 0; i < now.px.length; i += 3) {
      const d = Math.abs(now.px[i] - before.px[i]) + Math.abs(now.px[i + 1] - before.px[i + 1]) +
                Math.abs(now.px[i + 2] - before.px[i + 2]);
      if (d > 60) differ++;
    }
    return differ >= 8;
  }

  // The element of the control window that has the focus, by the tree.
  focused(tree) {
    const w = tree.find((x) => x.name === CONTROL);
    return w ? elements(w).find((e) => e.focused && e !== w)?.name || null : null;
  }

  el(tree, name) {
    const w = tree.find((x) => x.name === CONTROL);
    return w ? findIn(w, name) : null;
  }

  shown(tree, name) { return Boolean(this.el(tree, name)?.shown); }

  choose(rng) {
    if (!this.running || this.endAsked) return { do: 'restart' };
    const t = this.lastTree || [];
    const clickable = [];
    for (const w of inputWindows(t)) {
      for (const e of elements(w)) {
        if (e.name && e !== w && e.kind === 'Button' && !e.hidden && e.enabled && area(e) >= 16) {
          clickable.push({ window: w.name, name: e.name });
        }
      }
    }
    const bar = this.el(t, 'ProgressSeekBar');
    const pos = bar ? bar.pos : 0;
    const paused = this.shown(t, 'PlayBtn') && !this.shown(t, 'ErrorImage');
    const spareEnd = this.spare.has('player-dead-end-near-end');
    const stepOk = !spareEnd || (!paused && pos < 600);
    const stalls = this.spare.has('player-stall-shows-playing') ? 0 : 2;
    const source = () => rng.weighted([[5, 'good'], [2, 'slow'], [2, 'cut'], [2, 'failing'], [2, 'missing'],
                                       [stalls, 'stall'], [stalls, 'stallBack'], [stalls, 'stallBackMute'],
                                       [1, 'slowNet'], [1, 'slowStart'], [1, 'broken']]);
    const closeStates = ['playing', 'paused', 'loading', 'fullScreen'];
    const request = () => ({ kind: source(), fileId: rng.pick(FILE_IDS), vip: rng.int(0, 2), hd: rng.chance(0.3) });
    const choices = [
      [10, () => ({ do: 'play', ...request() })],
      // Videos one after another, each until it plays: what the memory
      // across plays is read on (more of them on OpenGL, where it grew).
      [this.ctx.gl ? 4 : 0, () => ({ do: 'playRow', count: rng.int(4, 12), fileId: rng.pick(FILE_IDS) })],
      [2, () => ({ do: 'popupThenPlay', popup: rng.pick(Object.keys(POPUP_BUTTONS)), ...request() })],
      [4, () => ({ do: 'key', key: rng.pick(['Tab', 'Tab', 'shift+Tab', 'Return']) })],
      [2, () => ({ do: 'focusRoad', pointer: rng.pick(['middle', 'stay']), tabs: rng.int(1, 3), back: rng.chance(0.3),
                   end: rng.pick(['Return', 'Return', 'space']) })],
      [1, () => ({ do: 'menuKeys', menu: rng.pick(['speed', 'speed', 'definition']),
                   keys: Array.from({ length: rng.int(0, 4) }, () => rng.pick(['Up', 'Down', 'Down'])),
                   end: rng.pick(['Return', 'space', 'Escape']) })],
      [clickable.length ? 22 : 0, () => ({ do: 'click', ...rng.pick(clickable) })],
      [stepOk ? 6 : 0, () => ({ do: 'seek', fraction: rng.int(0, spareEnd ? 600 : 1000) / 1000 })],
      [stepOk ? 2 : 0, () => ({ do: 'drag', from: rng.int(0, spareEnd ? 600 : 1000) / 1000, to: rng.int(0, spareEnd ? 600 : 1000) / 1000 })],
      [8, () => ({ do: 'key', key: 'space' })],
      [stepOk ? 8 : 0, () => ({ do: 'key', key: rng.pick(['Left', 'Right']) })],
      [4, () => ({ do: 'key', key: rng.pick(['Up', 'Down', 'Escape']) })],
      [spareEnd ? 0 : 4, () => ({ do: 'hold', key: rng.pick(['Right', 'Right', 'Left']), ms: rng.int(500, 5000) })],
      [1, () => ({ do: 'hold', key: rng.pick(['Up', 'Down']), ms: rng.int(300, 2000) })],
      [2, () => ({ do: 'doubleClick' })],
      [3, () => ({ do: 'move', fx: rng.int(0, 100) / 100, fy: rng.int(0, 100) / 100 })],
      [12, () => ({ do: 'wait', ms: waitChoice(rng, true) })],
      [3, () => ({ do: 'speed', speed: rng.pick(SPEEDS) })],
      [1, () => ({ do: 'closeIn', state: rng.pick(closeStates) })],
      [1, () => ({ do: 'exit' })],
      [1, () => ({ do: 'closeByManager' })],
      [2, () => ({ do: 'recover' })],
    ];
    return rng.weighted(choices)();
  }

  static describe(a) {
    switch (a.do) {
      case 'restart': return '(end and) start the player';
      case 'play': return `client: play the ${a.kind} source${a.hd ? ' (with a high definition)' : ''}, file ${a.fileId}, membership ${a.vip}`;
      case 'click': return `click ${a.name} (${a.window})`;
      case 'seek': return `click the seek bar at ${Math.round(a.fraction * 100)} %`;
      case 'drag': return `drag the seek bar from ${Math.round(a.from * 100)} % to ${Math.round(a.to * 100)} %`;
      case 'key': return `key ${a.key}`;
      case 'hold': return `hold ${a.key} for ${a.ms} ms`;
      case 'doubleClick': return 'double click on the picture';
      case 'move': return `move the pointer to ${a.fx},${a.fy} of the window`;
      case 'wait': return `wait ${a.ms} ms`;
      case 'speed': return `the speed menu: ${Number(a.speed) / 100}`;
      case 'closeIn': return `✕ (the window's close button) while ${{ playing: 'playing', paused: 'paused', loading: 'loading',
                                                                    fullScreen: 'playing in full screen' }[a.state]}`;
      case 'exit': return 'client: exit';
      case 'closeByManager': return 'close the window with the window manager (alt+F4)';
      case 'recover': return 'the way back: the client plays the good source; it plays';
      case 'playRow': return `client: the good source played ${a.count} times in a row (file ${a.fileId}), each until it plays`;
      case 'popupThenPlay': return `the ${a.popup} ${a.popup === 'volume' ? 'popup' : 'menu'} opened by its button, then ` +
                                   `client: play the ${a.kind} source${a.hd ? ' (with a high definition)' : ''}, file ${a.fileId}, ` +
                                   `membership ${a.vip}`;
      case 'focusRoad': return `${a.pointer === 'middle' ? 'the pointer to the middle of the picture, ' : ''}` +
                               `${a.back ? 'shift+Tab' : 'Tab'} ${a.tabs} time(s), then ${a.end}`;
      case 'menuKeys': return `the ${a.menu} menu opened by its button, keys ${[...a.keys, a.end].join(' ')}`;
      default: return JSON.stringify(a);
    }
  }

  request(a) {
    const s = this.media.server;
    const n = ++this.plays;
    const file = { good: '/v/good.mp4', slow: '/v/slow.mp4', cut: '/v/cut.mp4', failing: '/v/failing.mp4', missing: '/v/missing.mp4',
                   stall: '/v/stall.mp4', stallBack: '/v/stall-back.mp4', stallBackMute: '/v/stall-back-mute.mp4',
                   slowNet: '/v/slow-net.mp4', slowStart: '/v/slow-start.mp4', broken: '/v/broken.mp4' }[a.kind];
    return {
      fileId: a.fileId, title: `${a.kind}-${n}`, sourceUrl: s.url(file, `play=${process.pid}-${Date.now()}-${n}`),
      hdUrl: a.hd ? s.url('/v/hd.mp4') : '', cookie: 'k=1', vipLevel: a.vip, uin: 7,
    };
  }

  async perform(a) {
    if (a.do === 'restart') {
      await this.end();
      // A new player: no speed chosen yet.
      this.chosenSpeeds = new Set();
      return this.start();
    }
    if (!this.running) return;
    if (this.endAsked && a.do !== 'wait') return;
    switch (a.do) {
      case 'play': return this.playSource(a);
      case 'playRow': return this.playRow(a);
      case 'popupThenPlay': return this.popupThenPlay(a);
      case 'focusRoad': return this.focusRoad(a);
      case 'menuKeys': return this.menuKeys(a);
      case 'click': return this.click(a);
      case 'seek':
        this.moved();
        return this.seek(a.fraction);
      case 'drag':
        this.moved();
        return this.drag(a.from, a.to);
      case 'key':
        if (a.key === 'Left' || a.key === 'Right') this.moved();
        return this.key(a.key);
      case 'hold':
        if (a.key === 'Left' || a.key === 'Right') this.moved();
        await this.focus();
        return this.x.hold(a.key, a.ms);
      case 'doubleClick': {
        const w = (await this.tree())?.find((x) => x.name === CONTROL);
        if (!w) return;
        this.hadFocus = true;
        return this.x.click(w.origin[0] + 300, w.origin[1] + 200, { repeat: 2 });
      }
      case 'move': {
        const w = (await this.tree())?.find((x) => x.name === 'VideoPlayerWnd');
        if (!w) return;
        const [l, t, r, b] = w.screen;
        return this.x.move(l + (r - l) * a.fx, t + (b - t) * a.fy);
      }
      case 'wait': return this.waitWatching(a.ms);
      case 'exit':
        this.endAsked = Date.now();
        return this.p.client.player.exit();
      case 'closeByManager':
        await this.focus();
        this.endAsked = Date.now();
        return this.x.key('alt+F4');
      case 'recover': return this.recover();
      case 'speed': return this.chooseSpeed(a.speed);
      case 'closeIn': return this.closeIn(a.state);
      default: throw new Error(`unknown action ${a.do}`);
    }
  }

  // The speed menu opened by its button, a choice clicked (a choice the
  // menu does not offer is skipped).
  async chooseSpeed(speed) {
    await this.showPanels();
    let t = await this.tree();
    const w = t && inputWindows(t).find((x) => x.name === CONTROL);
    const button = w && findIn(w, 'SpeedButton');
    if (!button || !button.shown || !button.enabled) return;
    const p = this.x.at(w, button);
    await this.x.click(p.x, p.y);
    this.hadFocus = true;
    let item = null;
    for (let i = 0; i < 15 && !item; i++) {
      await sleep(150);
      t = await this.tree();
      const w2 = t && t.find((x) => x.name === CONTROL);
      const e = w2 && findIn(w2, `Speed_${speed}`);
      if (e && e.shown && e.enabled && area(e) >= 4) item = { w: w2, e };
    }
    if (!item) return;
    const q = this.x.at(item.w, item.e);
    this.chose(speed);
    await this.x.click(q.x, q.y);
  }

  // The speeds chosen in the menu since the player started.
  chose(speed) {
    if (!this.chosenSpeeds) this.chosenSpeeds = new Set();
    this.chosenSpeeds.add(Number(speed) / 100);
  }

  // ✕ in a state: the state reached first (a play of the good source or
  // the slow one, space to pause, a double click for the full screen), then
  // a click on the close button where the screen shows it.
  async closeIn(state) {
    if (state === 'loading') {
      await this.playSource({ kind: 'slow', fileId: 'eeee', vip: 2, hd: false });
      await sleep(1500);
    } else {
      await this.playSource({ kind: 'good', fileId: 'eeee', vip: 2, hd: false });
      for (let i = 0; i < 40; i++) {
        const t = await this.tree();
        if (!t) return;
        if (this.shown(t, 'PauseBtn') && !this.shown(t, 'LoadingImage')) break;
        await sleep(250);
      }
      if (state === 'paused') await this.key('space');
      if (state === 'fullScreen') {
        const w = (await this.tree())?.find((x) => x.name === CONTROL);
        if (!w) return;
        await this.x.click(w.origin[0] + 300, w.origin[1] + 200, { repeat: 2 });
        await sleep(1200);
      }
    }
    await this.showPanels();
    const t = await this.tree();
    const w = t && inputWindows(t).find((x) => x.name === CONTROL);
    const close = w && findIn(w, 'CloseBtn');
    if (!close || !close.shown || !close.enabled) return;
    const p = this.x.at(w, close);
    this.endAsked = Date.now();
    this.hadFocus = true;
    await this.x.click(p.x, p.y);
  }

  async playSource(a) {
    this.sampleMemory();
    const previous = this.play;
    // With 高清 chosen, a request with a high-definition address plays that
    // address, not its kind's source.
    this.play = { kind: a.kind, at: Date.now(), played: false, previousPlayed: Boolean(previous && previous.played),
                  otherRendition: Boolean(this.highDef && a.hd) };
    this.spinnerSince = null;
    const request = this.request(a);
    this.play.title = request.title;
    try {
      await this.p.client.player.play(request);
    } catch (err) {
      // A player that is ending closes its channel first.
      for (let i = 0; i < 30 && !this.p.client.exitInfo; i++) await sleep(100);
      if (this.p.client.exitInfo && !this.endAsked) throw this.endedUnasked();
      throw err;
    }
  }

  // The client plays the good source count times, each play until its bar
  // moves (15 s at most), the invariants checked after each.
  async playRow(a) {
    for (let i = 0; i < a.count && this.running && !this.endAsked; i++) {
      await this.playSource({ kind: 'good', fileId: a.fileId, vip: 2, hd: false });
      let first = null;
      for (const until = Date.now() + 15000; Date.now() < until;) {
        const t = await this.tree();
        if (!t) return;
        const pos = this.el(t, 'ProgressSeekBar')?.pos;
        if (this.playingIn(t) && this.el(t, 'VideoTitle')?.text === this.play.title) {
          if (first === null) first = pos;
          else if (pos !== first) break;
        }
        await sleep(150);
      }
      await this.check();
    }
    this.sampleMemory();
    this.ctx.log(`resident memory after each play of this player (MB): ${this.memory.map((m) => Math.round(m / 1024)).join(' ')}`);
  }

  // A popup or menu opened by a click on its button (when it shows), then a
  // new play request from the client.
  async popupThenPlay(a) {
    const opened = await this.openPopup(a.popup);
    if (opened) this.hadFocus = true;
    await this.playSource(a);
  }

  // Clicks the button of a popup or menu; answers whether it opened.
  async openPopup(popup) {
    await this.showPanels();
    const t = await this.tree();
    const w = t && inputWindows(t).find((x) => x.name === CONTROL);
    const button = w && findIn(w, POPUP_BUTTONS[popup]);
    if (!button || !button.shown || !button.enabled || area(button) < 4) return false;
    if (MENUS[popup].some((n) => this.shown(t, n))) return true;
    const p = this.x.at(w, button);
    await this.x.click(p.x, p.y);
    for (let i = 0; i < 12; i++) {
      await sleep(150);
      const t2 = await this.tree();
      if (!t2) return false;
      if (MENUS[popup].some((n) => this.shown(t2, n))) return true;
    }
    return false;
  }

  // The keyboard's road through the controls: the pointer to the middle of
  // the picture (the panels hide while a video is open) or left where it
  // is, Tab (or shift+Tab) a few times, then Return or space.
  async focusRoad(a) {
    await this.focus();
    if (a.pointer === 'middle') {
      const w = (await this.tree())?.find((x) => x.name === 'VideoPlayerWnd');
      if (!w) return;
      const [l, t, r, b] = w.screen;
      await this.x.move((l + r) / 2, (t + b) / 2);
      await sleep(300);
    }
    for (let i = 0; i < a.tabs; i++) {
      const t = await this.tree();
      if (!t) return;
      await this.tab(a.back ? 'shift+Tab' : 'Tab', t);
      await sleep(150);
    }
    await this.key(a.end);
  }

  // A menu opened by its button, keys in it (Up, Down), then Return, space
  // or Escape; the speed it leaves highlighted counts as chosen.
  async menuKeys(a) {
    if (!await this.openPopup(a.menu)) return;
    this.hadFocus = true;
    for (const k of a.keys) {
      await this.x.key(k);
      await sleep(150);
    }
    await this.key(a.end);
    await sleep(200);
    const t = await this.tree();
    const speed = t && this.highlightedSpeed(t);
    if (speed) this.chose(String(Math.round(speed * 100)).padStart(3, '0'));
  }

  // The pointer over the bottom panel shows the panels.
  async showPanels() {
    const t = await this.tree();
    const w = t?.find((x) => x.name === CONTROL);
    const panel = w && findIn(w, 'BottomPanel');
    if (!panel) return;
    const p = this.x.at(w, panel, 0.5, 0.5);
    await this.x.move(p.x, p.y);
    await sleep(250);
  }

  // Keys go to the control window once it has the focus: a click on the
  // title gives it that and does nothing else.
  async focus() {
    if (this.hadFocus) return;
    const t = await this.tree();
    const w = t?.find((x) => x.name === CONTROL);
    if (!w) return;
    const title = findIn(w, 'TopOperateFrame');
    if (title) await this.x.move(...Object.values(this.x.at(w, title, 0.5, 0.5)));
    await sleep(200);
    const t2 = await this.tree();
    const w2 = t2?.find((x) => x.name === CONTROL);
    const e = w2 && findIn(w2, 'VideoTitle');
    if (!e || !e.shown) return;
    const p = this.x.at(w2, e, 0.5, 0.5);
    await this.x.click(p.x, p.y);
    this.hadFocus = true;
  }

  async click(a) {
    await this.showPanels();
    const t = await this.tree();
    if (!t) return;
    const choice = /^Speed_(\d+)$/.exec(a.name || '');
    if (choice) this.chose(choice[1]);
    const w = inputWindows(t).find((x) => x.name === a.window);
    const e = w && findIn(w, a.name);
    if (!e || !e.shown || !e.enabled || area(e) < 4) return;
    const before = signature(t);
    const seen = this.sideEffects();
    const p = this.x.at(w, e);
    await this.x.click(p.x, p.y);
    this.hadFocus = true;
    if (a.name === 'PlayBtn' || a.name === 'PlayBack') this.playedAgain();
    if (a.name === 'PlayBack') this.moved();
    // The other rendition is another source (the high definition plays).
    if ((a.name === 'HigthDefVideo' || a.name === 'OriginalVideo') && this.play) this.play.otherRendition = true;
    if (a.name === 'HigthDefVideo') this.highDef = true;
    if (a.name === 'OriginalVideo') this.highDef = false;
    if (INERT.has(a.name) || a.name === 'CloseBtn') {
      if (a.name === 'CloseBtn') this.endAsked = Date.now();
      return;
    }
    await this.changes(before, seen, `a click on ${a.name}`, 'button-does-nothing');
  }

  // ▶ (or space) may play the request again (on an idle window, or after
  // an abandoned opening): a slow source answers its first request late
  // only, so the new one may show a picture (and so may the other rendition,
  // after a definition switch). The tree before the press can be a moment
  // old, so any press counts.
  playedAgain() {
    if (this.play) this.play.again = true;
  }

  // The user moved the video's place (a seek, a step, 重新播放): a loading
  // from now until it plays is that move's, no stall's. That lasts until
  // the video plays after a loading, or 3 s on when no loading came (the
  // look just after a seek can still show it playing).
  moved() {
    if (!this.play) return;
    this.play.moved = { at: Date.now(), loading: false };
    this.play.stoodPos = null;
  }

  // A stall's loading that ends plays on where its picture stood: the bar
  // under the loading (it stands with the picture) against the picture's
  // time at the first look that shows the video playing again. Before, a
  // video without sound came back from a stall 15 s further on.
  async watchPlaysOn(t) {
    const play = this.play;
    const extra = STALL_BACK_KINDS.has(play?.kind) ? 0 : PLAYS_ON_EXTRA[play?.kind];
    if (!play || extra === undefined || play.otherRendition) return;
    if (this.shown(t, 'LoadingImage')) {
      const pos = this.el(t, 'ProgressSeekBar')?.pos;
      if (play.moved) play.moved.loading = true;
      else if (play.played && pos !== undefined) {
        play.stoodPos = pos;
        play.loadingSeenAt = Date.now();
      }
      return;
    }
    if (!this.playingIn(t)) return;
    if (play.moved && (play.moved.loading || Date.now() - play.moved.at > 3000)) play.moved = null;
    if (play.stoodPos === null || play.stoodPos === undefined) return;
    const stood = (play.stoodPos / 1000) * SECONDS[play.kind];
    const seenAt = play.loadingSeenAt;
    let shot;
    try {
      shot = await this.p.hook.screenshot('VideoRenderWnd');
    } catch {
      return;
    }
    // No picture yet (black): the next look sees the first one.
    const f = pictureFraction(shot);
    if (f === null) return;
    play.stoodPos = null;
    const since = Date.now() - seenAt;
    const shown = f * SECONDS[play.kind];
    if (shown > stood + PLAYS_ON_SLACK + extra + (2 * since) / 1000) {
      throw new Violation('plays-on-at-its-place', `after the stall's loading the picture plays on at ${shown.toFixed(2)} s; ` +
                                                   `the bar stood at ${stood.toFixed(2)} s under the loading, seen ${since} ms ` +
                                                   `before (the ${play.kind} source)`);
    }
  }

  // A wait while a stall's loading is watched looks every PLAYS_ON_LOOK_MS,
  // so that its end is seen when it comes.
  async waitWatching(ms) {
    const until = Date.now() + ms;
    while (this.play && this.play.stoodPos !== null && this.play.stoodPos !== undefined &&
           Date.now() + PLAYS_ON_LOOK_MS < until) {
      await sleep(PLAYS_ON_LOOK_MS);
      const t = await this.tree();
      if (!t) return;
      await this.watchPlaysOn(t);
    }
    await sleep(Math.max(0, until - Date.now()));
  }

  sideEffects() { return `${this.p.client.notifications.length}/${this.p.client.exitInfo ? 1 : 0}`; }

  // Something a user can see changes within CHANGE_BOUND.
  async changes(before, seen, what, id) {
    const until = Date.now() + CHANGE_BOUND;
    for (;;) {
      const t = await this.tree();
      if (!t || signature(t) !== before || this.sideEffects() !== seen) return;
      if (Date.now() > until) throw new Violation(id, `${what} changed nothing in ${CHANGE_BOUND} ms`);
      await sleep(150);
    }
  }

  async key(k) {
    await this.focus();
    const t = await this.tree();
    if (!t) return;
    const before = signature(t);
    const seen = this.sideEffects();
    if (k === 'Tab' || k === 'shift+Tab') return this.tab(k, t);
    if (ACTIVATING_KEYS.has(k)) {
      // Return and space activate the focused control: the close button
      // closes the player when it shows the focus (its panel up, drawn
      // otherwise than without the focus) and the keyboard went past the
      // first control to it, and nothing else does.
      const focus = this.focused(t);
      const first = focus === 'CloseBtn' && this.lastTab && this.lastTab.stamp === this.lastInputAt &&
                    this.lastTab.from === null && this.lastTab.key === 'Tab';
      const seenFocus = focus === 'CloseBtn' && !first && this.shown(t, 'TopOperateFrame') && this.shown(t, 'CloseBtn') &&
                        await this.closeShowsFocus(t);
      if (focus === 'CloseBtn' && !seenFocus && this.spare.has('player-closes-from-unseen-focus')) return;
      this.activation = { at: Date.now(), key: k, focus, first };
      if (seenFocus) this.endAsked = Date.now();
    }
    await this.x.key(k);
    if (ACTIVATING_KEYS.has(k) && !this.endAsked && this.activation.focus === 'CloseBtn') {
      // An end it brings comes within a second or two (the window goes
      // first); from another control the checks that follow see one.
      for (let i = 0; i < 30 && !this.p.client.exitInfo; i++) await sleep(100);
      if (this.p.client.exitInfo) throw this.endedUnasked();
    }
    if (k === 'space') this.playedAgain();
    // Space plays or pauses in every state but an error and the empty
    // window: something changes.
    if (k === 'space' && this.play && !this.shown(t, 'ErrorImage') && this.hadFocus) {
      await this.changes(before, seen, 'space', 'key-does-nothing');
    }
  }

  async seekPoint(fraction) {
    await this.showPanels();
    const t = await this.tree();
    const w = t?.find((x) => x.name === CONTROL);
    const bar = w && findIn(w, 'ProgressSeekBar');
    if (!bar || !bar.shown) return null;
    return this.x.at(w, bar, fraction, 0.5);
  }

  async seek(fraction) {
    const p = await this.seekPoint(fraction);
    if (!p) return;
    this.hadFocus = true;
    await this.x.click(p.x, p.y);
  }

  async drag(from, to) {
    const a = await this.seekPoint(from);
    if (!a) return;
    this.hadFocus = true;
    await this.x.move(a.x, a.y);
    await this.x.run('mousedown', '1');
    try {
      const b = await this.seekPoint(to);
      if (b) await this.x.move(b.x, b.y);
      await sleep(300);
    } finally {
      await this.x.run('mouseup', '1');
    }
  }

  // The documented way back: a play of the good source plays.
  async recover() {
    await this.playSource({ kind: 'good', fileId: 'ffff', vip: 2, hd: false });
    const until = Date.now() + 30000;
    let first = null;
    for (;;) {
      const t = await this.tree();
      if (!t) return;
      const playing = this.shown(t, 'PauseBtn') && !this.shown(t, 'LoadingImage') && !this.shown(t, 'ErrorImage');
      const pos = this.el(t, 'ProgressSeekBar')?.pos;
      if (playing && first !== null && pos !== first) return;
      if (playing && first === null) first = pos;
      if (this.shown(t, 'PlayBackFrame')) return;  // played to its end meanwhile
      if (Date.now() > until) {
        throw new Violation('no-way-back', 'a play of the good source did not play in 30 s');
      }
      await sleep(200);
    }
  }

  // Nothing on the standard error that says a fault (an assertion, GLib's or
  // GTK's critical or warning), on any road to the end too.
  checkStderr() {
    if (!this.p || (this.endAsked && this.spare.has('player-assertion-on-close'))) return;
    const line = stderrFault(this.p.client.stderr);
    if (line) throw new Violation('stderr-clean', `the player's standard error says: ${line}`);
  }

  async check() {
    if (!this.running) return;
    const c = this.p.client;
    this.checkStderr();
    if (c.exitInfo) {
      if (!this.endAsked) throw this.endedUnasked();
      if (c.exitInfo.code !== 0) throw new Violation('ends-when-asked', `the player ended with ${JSON.stringify(c.exitInfo)}`);
      this.running = false;
      return;
    }
    const now = Date.now();
    if (this.endAsked && now - this.endAsked > END_BOUND) {
      throw new Violation('ends-when-asked', `the player still runs ${now - this.endAsked} ms after it was asked to end`);
    }
    const t = await this.tree();
    if (!t) return;
    this.lastTree = t;
    checkLogBound(this.p.logFile, LOG_LIMIT, LOG_FILES);
    const play = this.play;
    if (!play) return;
    const playing = this.shown(t, 'PauseBtn') && !this.shown(t, 'LoadingImage') && !this.shown(t, 'ErrorImage');
    if (playing) play.played = true;
    if (playing && !this.outputSeen && !['failing', 'missing'].includes(play.kind)) this.checkOutput();
    this.checkPopups(t);

    // No spinner beyond its bound on a source that answers.
    const spinner = this.shown(t, 'LoadingImage');
    this.spinnerSince = spinner ? this.spinnerSince || now : null;
    const bound = SPINNER_BOUND[play.kind];
    if (spinner && now - this.spinnerSince > bound) {
      throw new Violation('spinner-bound', `the spinner has shown for ${now - this.spinnerSince} ms on the ${play.kind} ` +
                                           `source (bound ${bound} ms); ${JSON.stringify(this.summary(t))}`);
    }
    await this.watchPlaysOn(t);
    if (SLOW_KINDS.has(play.kind) && !play.otherRendition) await this.checkSlowSource(t, spinner, playing);

    if (!this.spare.has('player-leftovers-of-last-video')) {
      // The membership tip belongs to ten seconds of loading of this play.
      if (this.shown(t, 'VideoPlayTips') && now - play.at < TIP_GRACE) {
        throw new Violation('leftover-tip', `the membership tip shows ${now - play.at} ms after a new play request ` +
                                            `(it comes after 10 s of loading)`);
      }
      // A new play of a source that shows no picture yet shows none of the
      // last video's.
      const noPicture = !play.otherRendition && (['failing', 'missing'].includes(play.kind) ||
                                                 (play.kind === 'slow' && !play.again && now - play.at < SLOW_MS - 1000));
      if (noPicture && !play.played && play.previousPlayed && now - play.at > FRAME_GRACE) {
        const q = await this.quadrants();
        if (q >= 3) {
          throw new Violation('leftover-frame', `the picture area shows the last video's picture (${q} of its four ` +
                                                `colours) ${now - play.at} ms after a play of the ${play.kind} source`);
        }
      }
    }

    // A video that plays is on the screen.
    if (playing && play.kind !== 'failing' && play.kind !== 'missing') await this.checkDrawn(t);
    if (playing && play.kind !== 'failing' && play.kind !== 'missing') await this.checkClock(t);
  }

  // The slow and broken sources: under the loading the picture is whole
  // (three of the pattern's four colours) or black, never a smear of broken
  // decoding; while the video plays, the clock is within CLOCK_SLACK_MS of
  // the picture (the clock shows whole seconds: a second more below it).
  async checkSlowSource(t, spinner, playing, recheck = false) {
    let shot;
    try {
      shot = await this.p.hook.screenshot('VideoRenderWnd');
    } catch {
      return;
    }
    if (spinner) {
      // Black: the band between the panels, the loading animation's middle
      // left out.
      const w = shot.width, h = shot.height;
      let dark = 0, seen = 0;
      for (let i = 0; i < 10; i++) {
        for (let j = 0; j < 6; j++) {
          const fx = (i + 0.5) / 10, fy = 0.25 + (j + 0.5) * (0.5 / 6);
          if (fx > 0.35 && fx < 0.65 && fy > 0.35 && fy < 0.65) continue;
          const [r, g, b] = shot.pixel(Math.floor(w * fx), Math.floor(h * fy));
          seen++;
          if (r + g + b < 60) dark++;
        }
      }
      if (dark >= seen * 0.9) return;
      // The video's picture, whatever its scale and place (a window whose
      // size changed under the loading keeps the picture drawn at the old
      // size): nearly every sample in one of its colours, or black. Broken
      // decoding smears other colours over it.
      const palette = [...Object.values(QUADRANTS), MOVER, [0, 0, 0]];
      let off = 0, samples = 0;
      for (let i = 0; i < 12; i++) {
        for (let j = 0; j < 8; j++) {
          const fx = (i + 0.5) / 12, fy = 0.2 + (j + 0.5) * (0.6 / 8);
          if (fx > 0.35 && fx < 0.65 && fy > 0.35 && fy < 0.65) continue;
          samples++;
          if (!palette.some((c) => near(shot.pixel(Math.floor(w * fx), Math.floor(h * fy)), c, 60))) off++;
        }
      }
      const whole = off <= samples * 0.1 ? 3 : 0;
      // A picture being drawn anew (the window's size changed, a new
      // player's first) is looked at again a moment on.
      if (whole < 3 && !recheck) {
        await sleep(600);
        const again = await this.tree();
        if (again && this.shown(again, 'LoadingImage')) await this.checkSlowSource(again, true, false, true);
        return;
      }
      if (whole < 3) {
        throw new Violation('whole-picture-under-loading', `under the loading the picture area is neither black nor ` +
                                                          `the video's picture (${off} of ${samples} samples in none ` +
                                                          `of its colours; the ${this.play.kind} source)`);
      }
      return;
    }
    if (!playing || !this.playingIn(t)) return;
    const f = pictureFraction(shot);
    const text = this.el(t, 'CurTimeText')?.text;
    if (f === null || !text) return;
    const picture = f * SECONDS[this.play.kind] * 1000;
    const clock = text.split(':').reduce((acc, part) => acc * 60 + Number(part), 0) * 1000;
    if (clock > picture + CLOCK_SLACK_MS || clock < picture - CLOCK_SLACK_MS - 1000) {
      // A state that changes under the look (libvlc's playing reported for
      // a moment in an opening, a seek just made) is looked at again.
      if (!recheck) {
        await sleep(600);
        const again = await this.tree();
        if (again && this.playingIn(again)) await this.checkSlowSource(again, false, true, true);
        return;
      }
      throw new Violation('clock-with-picture', `the clock shows ${text} while the picture is at ${(picture / 1000).toFixed(2)} s ` +
                                                `(the ${this.play.kind} source)`);
    }
  }

  playingIn(t) {
    return this.shown(t, 'PauseBtn') && !this.shown(t, 'LoadingImage') && !this.shown(t, 'ErrorImage') &&
           !this.shown(t, 'PlayBackFrame');
  }

  // The highlighted choice of the speed menu (1 when none is).
  highlightedSpeed(t) {
    for (const s of SPEEDS) {
      if (this.el(t, `Speed_${s}_Panel`)?.state === 'SelectVideoSpeedPanel') return Number(s) / 100;
    }
    return null;
  }

  // While ❚❚ shows and no spinner, the picture and the clock advance
  // together, and at the highlighted speed: every fourth check of a video
  // that plays watches the bar (the clock) from one of its moves to another
  // WATCH_MS on, against the wall clock and the clock video's box (the
  // picture's time). A state that changes meanwhile ends the watch.
  async checkClock(t0) {
    this.clockChecks = (this.clockChecks || 0) + 1;
    if (this.clockChecks % 4 !== 0) return;
    const seconds = SECONDS[this.play.otherRendition ? 'hd' : this.play.kind];
    const look = async () => {
      const t = await this.tree();
      if (!t || !this.playingIn(t)) return null;
      return { t, at: Date.now(), pos: this.el(t, 'ProgressSeekBar')?.pos, speed: this.highlightedSpeed(t) };
    };
    const picture = async () => {
      try {
        return pictureFraction(await this.p.hook.screenshot('VideoRenderWnd'));
      } catch {
        return null;
      }
    };
    let first = await look();
    if (!first) return;
    const pic0 = await picture();
    const started = Date.now();
    // The first move of the bar.
    let edge = null;
    while (Date.now() - started < WATCH_MS) {
      await sleep(100);
      const l = await look();
      if (!l) return;
      if (l.pos !== first.pos) {
        edge = l;
        break;
      }
    }
    if (!edge) {
      const pic1 = await picture();
      const again = await look();
      if (!again || again.pos !== first.pos) return;
      if (pic0 === null || pic1 === null || Math.abs(pic1 - pic0) * seconds < 0.2) {
        throw new Violation('picture-with-clock', `❚❚ shows and no spinner, but the clock has stood at ${first.pos} ‰ ` +
                                                  `and the picture ${pic0 === null ? 'shows no video' : 'has stood still'} ` +
                                                  `for ${Date.now() - started} ms (the ${this.play.kind} source)`);
      }
      throw new Violation('picture-with-clock', `the picture runs (${(pic0 * seconds).toFixed(2)} s to ` +
                                                `${(pic1 * seconds).toFixed(2)} s) while the clock stands at ${first.pos} ‰`);
    }
    const picA = await picture();
    let last = edge;
    for (;;) {
      await sleep(100);
      const l = await look();
      if (!l || l.speed !== edge.speed) return;
      if (l.pos !== last.pos && l.at - edge.at >= WATCH_MS) {
        last = l;
        break;
      }
      if (l.pos !== last.pos) last = l;
      if (Date.now() - edge.at > WATCH_MS + 3000) return;  // a bar that moves seldom: no measure
    }
    const picB = await picture();
    const clock = ((last.pos - edge.pos) / 1000) * seconds;
    const wall = (last.at - edge.at) / 1000;
    if (picA !== null && picB !== null) {
      const moved = (picB - picA) * seconds;
      if (clock >= 0.5 && Math.abs(moved) < 0.2) {
        throw new Violation('picture-with-clock', `the clock ran ${clock.toFixed(2)} s in ${wall.toFixed(2)} s but the picture ` +
                                                  `stood still (the ${this.play.kind} source)`);
      }
      if (Math.abs(picB - last.pos / 1000) > PICTURE_SLACK) {
        throw new Violation('picture-with-clock', `the picture shows ${(picB * seconds).toFixed(2)} s while the clock ` +
                                                  `shows ${((last.pos / 1000) * seconds).toFixed(2)} s (the ${this.play.kind} source)`);
      }
    }
    const speed = edge.speed === null ? 1 : edge.speed;
    const rate = clock / wall;
    if (!this.spare.has('player-speed-not-rate') && wrongRate(rate, speed, this.chosenSpeeds || new Set())) {
      throw new Violation('speed-is-rate', `the speed menu highlights ${speed} but the clock runs at ${rate.toFixed(2)} ` +
                                           `(${clock.toFixed(2)} s in ${wall.toFixed(2)} s)`);
    }
  }

  // The walk's video output is the one the player draws through: Mesa's
  // driver mapped on OpenGL, none on X11. Said once per player, in the log.
  // Mesa unmaps its driver with the last context, so a look between one
  // video's output and the next's may find none: on OpenGL only the 20th
  // look of a player without it is an error.
  checkOutput() {
    const pid = this.p.client.child.pid;
    const driver = glDriver(pid);
    if (this.ctx.gl && !driver && ++this.outputLooks < 20) return;
    this.outputSeen = true;
    this.ctx.log(`the player (pid ${pid}) draws through ${driver ? `libvlc's OpenGL output (${driver} mapped)` :
                                                             "X11's shared memory (no OpenGL driver mapped)"}`);
    if (Boolean(driver) !== Boolean(this.ctx.gl)) {
      throw new Error(`the walk is on ${this.ctx.gl ? 'OpenGL' : 'X11'} but the player ${driver ? 'has' : 'has no'} ` +
                      'OpenGL driver mapped');
    }
  }

  // After a new play request, with no real input since, no popup or menu
  // of the player shows (once the window has taken the request: its title).
  checkPopups(t) {
    const play = this.play;
    if (this.spare.has('player-popups-over-next-video') || !play || this.lastInputAt >= play.at) return;
    if (this.el(t, 'VideoTitle')?.text !== play.title) return;
    const open = POPUPS.filter((n) => this.shown(t, n));
    if (open.length) {
      throw new Violation('popups-at-new-request', `${open.join(', ')} still open ${Date.now() - play.at} ms after a new ` +
                                                   `play request (the ${play.kind} source)`);
    }
  }

  // The resident memory after the play that ends (a new request comes) when
  // it showed its picture, judged over the plays of this player.
  sampleMemory() {
    const play = this.play;
    if (!play || !play.played || play.sampled || this.p.client.exitInfo) return;
    play.sampled = true;
    const kb = residentKb(this.p.client.child.pid);
    if (kb === null) return;
    this.memory.push(kb);
    if (this.spare.has('player-memory-across-plays')) return;
    const g = memoryGrowth(this.memory);
    if (g) {
      throw new Violation('memory-across-plays', `the player's resident memory (a mean of ${MEMORY_MEAN} plays) grew ` +
                          `${Math.round(g.growthKb / 1024)} MB from plays ${g.from}-${g.from + MEMORY_MEAN - 1} to ` +
                          `plays ${g.to - MEMORY_MEAN + 1}-${g.to} (bound ${MEMORY_BOUND_KB / 1024} MB, on ` +
                          `${this.ctx.gl ? 'OpenGL' : 'X11'}); MB after each play: ` +
                          `${this.memory.map((m) => Math.round(m / 1024)).join(' ')}`);
    }
  }

  summary(t) {
    const out = {};
    for (const n of ['PlayBtn', 'PauseBtn', 'LoadingImage', 'BufferPercent', 'ErrorImage', 'PlayBackFrame', 'CurTimeText']) {
      const e = this.el(t, n);
      if (e) out[n] = e.text ? `${e.shown}:${e.text}` : e.shown;
    }
    out.pos = this.el(t, 'ProgressSeekBar')?.pos;
    return out;
  }

  // How many of the test pattern's four colours the picture area shows.
  async quadrants() {
    let shot;
    try {
      shot = await this.p.hook.screenshot('VideoRenderWnd');
    } catch {
      return 0;
    }
    const w = shot.width, h = shot.height;
    const at = { topLeft: [w / 4, h / 4], topRight: [(3 * w) / 4, h / 4], bottomLeft: [w / 4, (3 * h) / 4],
                 bottomRight: [(3 * w) / 4, (3 * h) / 4] };
    let n = 0;
    for (const [name, [x, y]] of Object.entries(at)) {
      if (near(shot.pixel(Math.floor(x), Math.floor(y)), QUADRANTS[name], 40)) n++;
    }
    return n;
  }

  // Playing steadily (the bar moved between two looks) shows the picture:
  // not black. A picture a moment late is looked at again for 4 s.
  async checkDrawn(t) {
    this.checks = (this.checks || 0) + 1;
    if (this.checks % 3 !== 0) return;
    const pos = this.el(t, 'ProgressSeekBar')?.pos;
    await sleep(600);
    const t2 = await this.tree();
    if (!t2) return;
    const still = this.shown(t2, 'PauseBtn') && !this.shown(t2, 'LoadingImage') && !this.shown(t2, 'ErrorImage') &&
                  !this.shown(t2, 'BlackCover') && this.el(t2, 'ProgressSeekBar')?.pos !== pos;
    if (!still) return;
    for (const until = Date.now() + 4000; ;) {
      if (await this.quadrants() >= 3) return;
      const t3 = await this.tree();
      if (!t3 || !this.shown(t3, 'PauseBtn') || this.shown(t3, 'LoadingImage') || this.shown(t3, 'BlackCover')) return;
      if (Date.now() > until) throw new Violation('blank-picture', 'the video plays (the bar moves) but the picture area does not show it for 4 s');
      await sleep(300);
    }
  }

  async finish() {
    if (!this.running || this.endAsked) return this.end();
    await this.recover();
    await this.end();
  }

  async screenshots(prefix) {
    // The program's log and standard error beside the pictures: what it did
    // up to the violation.
    try {
      const log = this.p && this.p.logFile;
      if (log && fs.existsSync(log)) fs.copyFileSync(log, `${prefix}-program.log`);
      if (this.p) fs.writeFileSync(`${prefix}-stderr.txt`, this.p.client.stderr || '');
    } catch { /* no log */ }
    if (!this.p || !this.running || this.p.client.exitInfo) return [];
    const t = await this.p.hook.tree();
    return saveShots(this.p.hook, t, prefix);
  }

  async tearDown() {
    if (this.p) await this.p.stop().catch(() => {});
    if (this.work) fs.rmSync(this.work, { recursive: true, force: true });
  }
}

const makeTarget = targetMaker(PlayerTarget);
process.on('exit', () => { if (shared) fs.rmSync(shared.dir, { recursive: true, force: true }); });
// The server goes with the walker: main.js calls done() at its end.
makeTarget.done = async () => { if (shared) await shared.server.stop(); };

module.exports = { makeTarget, memoryGrowth };
