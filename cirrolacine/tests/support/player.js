'use strict';
// Starts the player the way the desktop client does, under a test's Xvfb,
// with the GUI framework's test hook, and helps to watch it.
//
//   const home = makeHome(work);                 // private XDG folders
//   const p = await startPlayer({ xvfb, home, caFile });
//   await p.client.player.play({...});           // the desktop client's Play
//   await p.waitFor((tree) => ..., 'what');      // polls the hook's tree dump
//   await p.stop();
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { DesktopClient } = require('../../../testing/desktop_client');
const { HookClient, findIn, screenCentre, near } = require('../../../testing/gui');
const { QUADRANTS } = require('./video');

// The tests run cirrolacine_testing, the player with the test-only settings
// (the libvlc options and publisher below); PLAIN_PROGRAM is the program users
// run, which has none of them.
const BIN = path.join(__dirname, '..', '..', '..', 'build', 'bin');
const PROGRAM = process.env.CIRROLACINE || path.join(BIN, 'cirrolacine_testing');
const PLAIN_PROGRAM = process.env.CIRROLACINE_PLAIN || path.join(BIN, 'cirrolacine');

// libvlc's options in the tests: a null sound device that still has a volume
// (ALSA's "null"), and no probing of video decoding hardware.
const TEST_VLC_OPTIONS = '--aout=alsa --alsa-audio-device=null --avcodec-hw=none';

// The tests' displays have no graphics card, so libvlc's OpenGL output is
// drawn there by Mesa's software rasteriser: it took four fifths of a
// playing player's CPU (a core's half for a 320x180 video in a 960x540
// window), and six players beside the other tests on two CPUs drew their
// pictures too late. So players start as on a display without an OpenGL
// driver, where libvlc draws through X11's shared memory (a fifth of the
// CPU). `gl: true` keeps the OpenGL output: the test that plays every
// control on it, and the slow opening's, whose road needs its slower first
// picture.
const WITHOUT_GL = { LIBGL_DRIVERS_PATH: '/nonexistent' };

// XDG folders of a test's own (settings, logs, play positions, the channel).
function makeHome(dir) {
  const home = {};
  for (const d of ['config', 'data', 'cache', 'state', 'runtime']) {
    home[d] = path.join(dir, d);
    fs.mkdirSync(home[d], { recursive: true, mode: 0o700 });
  }
  home.env = {
    XDG_CONFIG_HOME: home.config, XDG_DATA_HOME: home.data, XDG_CACHE_HOME: home.cache,
    XDG_STATE_HOME: home.state, XDG_RUNTIME_DIR: home.runtime,
  };
  // The log file is named after the program.
  home.logFile = (program) => path.join(home.config, 'Orvane', 'Logs', `${path.basename(program)}.zlg`);
  home.recordFile = (uin) => path.join(home.config, 'Orvane', 'cirrola', String(uin), 'Record.ini');
  return home;
}

let hookCount = 0;

// hook false: a program without the test hook (the one users run); the
// player is returned once its channel is up.
async function startPlayer({ xvfb, home, caFile, env = {}, vlcOptions = TEST_VLC_OPTIONS, program = PROGRAM,
                             hook: withHook = true, gl = false }) {
  const sock = path.join(home.runtime, `hook-${process.pid}-${++hookCount}.sock`);
  // Every test of the player fails on an Assertion line on standard error.
  const client = new DesktopClient({ kind: 'player', noAssertions: true });
  const fullEnv = {
    ...xvfb.env, ...home.env, ...(gl ? {} : WITHOUT_GL), CIRROLACINE_TEST_VLC_OPTIONS: vlcOptions, ...env,
  };
  if (withHook) fullEnv.GANTRY_TEST_HOOK = sock;
  if (caFile) fullEnv.SSL_CERT_FILE = caFile;
  await client.start(program, [], { env: fullEnv });
  if (!withHook) return new PlayerUnderTest(client, null, home, program);
  const hook = await HookClient.connect(sock);
  const p = new PlayerUnderTest(client, hook, home, program);
  await p.waitFor((t) => p.window(t, 'VideoPlayerWnd')?.visible, 'the player window to show');
  return p;
}

class PlayerUnderTest {
  constructor(client, hook, home, program = PROGRAM) {
    this.client = client;
    this.hook = hook;
    this.home = home;
    this.logFile = home.logFile(program);
  }

  window(tree, name) { return tree.find((w) => w.name === name); }

  // The element of that name in the control window (or the given window).
  element(tree, name, windowName = 'OperatorFloatWnd') {
    const w = this.window(tree, windowName);
    return w ? findIn(w, name) : null;
  }

  shown(tree, name) {
    const e = this.element(tree, name);
    return Boolean(e && e.shown);
  }

  text(tree, name) { return this.element(tree, name)?.text ?? null; }

  // Polls the tree dump until check(tree) is truthy (check may be async);
  // returns that value.
  async waitFor(check, what, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      last = await this.hook.tree();
      const v = await check(last);
      if (v) return v;
      if (Date.now() > deadline) {
        throw new Error(`timed out waiting for ${what}; control window: ${
          JSON.stringify(this.summary(last))}; the player's last lines:\n${this.logTail()}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // A short view of the controls, for failure messages.
  summary(tree) {
    const out = {};
    for (const n of ['PlayBtn', 'PauseBtn', 'LoadingImage', 'ErrorImage', 'CurTimeText', 'DurationText',
                     'ProgressSeekBar', 'BlackCover', 'PlayBackFrame']) {
      const e = this.element(tree, n);
      if (e) out[n] = { shown: e.shown, text: e.text, pos: e.pos };
    }
    return out;
  }

  // The playing state as the window shows it: the pause button shown, no
  // loading, the time going.
  async waitPlaying(what = 'the video to play') {
    return this.waitFor((t) => this.shown(t, 'PauseBtn') && !this.shown(t, 'LoadingImage') &&
                                !this.shown(t, 'ErrorImage') && this.text(t, 'DurationText') !== '00:00:00' && t,
                        what, 30000);
  }

  // The seek bar's position (thousandths).
  seekPos(tree) { return this.element(tree, 'ProgressSeekBar').pos; }

  // Playing as the window shows it: ❚❚, no loading, no error.
  playingNow(tree) {
    return this.shown(tree, 'PauseBtn') && !this.shown(tree, 'LoadingImage') && !this.shown(tree, 'ErrorImage');
  }

  // Video time against wall time over stretches of 3 s in which the video
  // (of lengthMs; the bar is in thousandths of it) plays throughout. A busy
  // machine can stall a player for part of a stretch, which only makes it
  // slower: up to three stretches, the fastest counts.
  async measuredRate(lengthMs) {
    let best = 0;
    const seen = [];
    for (let i = 0; i < 3; i++) {
      // From the bar's first move: the bar waits for libvlc after a start.
      const moving = await this.waitFor((tr) => this.playingNow(tr) && tr, 'the video to play');
      const first = await this.waitFor((tr) => this.playingNow(tr) && this.seekPos(tr) !== this.seekPos(moving) && tr,
                                       'the bar to move');
      const t0 = Date.now();
      await sleep(3000);
      const second = await this.hook.tree();
      const wall = Date.now() - t0;
      if (!this.playingNow(second) || this.seekPos(second) >= 990) continue;
      const media = ((this.seekPos(second) - this.seekPos(first)) * lengthMs) / 1000;
      seen.push(`${media} ms in ${wall} ms`);
      best = Math.max(best, media / wall);
      if (best > 1.6) break;
    }
    return { rate: best, seen: seen.join('; ') };
  }

  async control() { return (await this.hook.tree()).find((w) => w.name === 'OperatorFloatWnd'); }

  // Where a fraction of the seek bar is on the screen; the pointer is moved
  // over the bottom panel first, which shows the panels. x: xdotool(env).
  async seekBarPoint(x, fraction) {
    let win = await this.control();
    const panelAt = screenCentre(win, this.element([win], 'BottomPanel'));
    await x.run('mousemove', String(panelAt.x), String(panelAt.y));
    await this.waitFor((tr) => this.shown(tr, 'ProgressSeekBar'), 'the seek bar');
    win = await this.control();
    const bar = this.element([win], 'ProgressSeekBar');
    const [ox, oy] = win.origin;
    return { x: ox + bar.rect[0] + Math.floor((bar.rect[2] - bar.rect[0]) * fraction),
             y: oy + Math.floor((bar.rect[1] + bar.rect[3]) / 2) };
  }

  // A click on an element of a panel: the pointer over the panel first,
  // which shows the panels (TopOperateFrame, BottomPanel). x: xdotool(env).
  async clickIn(x, panel, name) {
    let win = await this.control();
    const at = screenCentre(win, this.element([win], panel));
    await x.run('mousemove', String(at.x), String(at.y));
    await this.waitFor((tr) => this.shown(tr, name), `${name} to show`);
    win = await this.control();
    const e = screenCentre(win, this.element([win], name));
    await x.click(e.x, e.y);
  }

  // A click on the seek bar at a fraction of it; resolves once the video
  // plays there (the progress moves again), with the tree.
  async seekTo(x, fraction) {
    const at = await this.seekBarPoint(x, fraction);
    await x.click(at.x, at.y);
    const target = Math.round(fraction * 1000);
    return this.waitFor((tr) => this.shown(tr, 'PauseBtn') && !this.shown(tr, 'LoadingImage') &&
                                Math.abs(this.seekPos(tr) - target) < 100 && this.seekPos(tr) !== target && tr,
                        `playing at ${target}`);
  }

  // The window's own last log lines (not libvlc's), for failure messages.
  logTail(count = 25) {
    return this.log().split('\n').filter((l) => l.includes('[VIDEO_PLAYER_LOG]'))
      .slice(-count).map((l) => l.replace(/^.*?\] /, '')).join('\n');
  }

  log() { return fs.existsSync(this.logFile) ? fs.readFileSync(this.logFile, 'utf8') : ''; }

  async stop() {
    try { if (this.hook) this.hook.end(); } catch (_) { /* gone */ }
    return this.client.stop();
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The middle of each quadrant of the video area, in the render window.
function quadrantPoints(shot) {
  const w = shot.width, h = shot.height;
  return {
    topLeft: [Math.floor(w / 4), Math.floor(h / 4)],
    topRight: [Math.floor((3 * w) / 4), Math.floor(h / 4)],
    bottomLeft: [Math.floor(w / 4), Math.floor((3 * h) / 4)],
    bottomRight: [Math.floor((3 * w) / 4), Math.floor((3 * h) / 4)],
  };
}

// What keeps a screenshot of the video area from showing the test pattern
// (none: it shows it): a black area, a quadrant of another colour.
function patternProblems(shot) {
  const problems = [];
  let black = 0;
  for (let i = 0; i < 200; i++) {
    const sx = Math.floor((shot.width * ((i % 20) + 0.5)) / 20);
    const sy = Math.floor((shot.height * (Math.floor(i / 20) + 0.5)) / 10);
    const [r, g, b] = shot.pixel(sx, sy);
    if (r + g + b < 30) black++;
  }
  if (black >= 100) problems.push(`the video area is black (${black} of 200 samples are)`);
  for (const [name, [x, y]] of Object.entries(quadrantPoints(shot))) {
    if (!near(shot.pixel(x, y), QUADRANTS[name], 24))
      problems.push(`${name} at ${x},${y} is ${shot.pixel(x, y)}, expected ${QUADRANTS[name]}`);
  }
  return problems;
}

// Checks a screenshot of the video area: not black, and the test pattern's
// colour in the middle of each quadrant. A window that just changed its size
// or player shows its next frame a moment later, so the check is retried for
// a few seconds before it fails.
async function assertShowsPattern(p, what, timeoutMs = 8000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const shot = await p.hook.screenshot('VideoRenderWnd');
    const problems = patternProblems(shot);
    if (!problems.length) return shot;
    if (Date.now() > deadline) assert.fail(`${what}: ${problems.join('; ')}`);
    await sleep(200);
  }
}

// "mm:ss" or "hh:mm:ss" in milliseconds.
function parseTime(text) {
  return text.split(':').reduce((acc, part) => acc * 60 + Number(part), 0) * 1000;
}

module.exports = {
  makeHome, startPlayer, PlayerUnderTest, parseTime, assertShowsPattern, patternProblems, TEST_VLC_OPTIONS, PROGRAM, PLAIN_PROGRAM,
};
