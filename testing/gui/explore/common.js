'use strict';
// What both targets share: the tree dump read as a user sees it, real input,
// the comparison that tells whether an input changed anything, the log's
// bound, and screenshots of the windows on the screen.
const fs = require('node:fs');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { findIn, screenCentre } = require('../hook');
const { wmState } = require('../xvfb');
const { Violation } = require('./engine');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every element of a window, depth first.
function elements(win) {
  const out = [];
  const walk = (e) => {
    out.push(e);
    for (const c of e.children || []) walk(c);
  };
  walk(win);
  return out;
}

function visibleWindows(tree) {
  return tree.filter((w) => w.visible && w.screen && w.screen[2] > w.screen[0] + 1);
}

// The windows a user can give input to: the modal one when one is up.
function inputWindows(tree) {
  const shown = visibleWindows(tree);
  const modal = shown.filter((w) => w.modal);
  return modal.length ? modal : shown;
}

function area(e) {
  const [l, t, r, b] = e.rect || [0, 0, 0, 0];
  return Math.max(0, r - l) * Math.max(0, b - t);
}

// What a user can see change in the windows: which windows show, and each
// element's showing, enabling, text, looks and values (not the focus, which a
// click always moves).
function signature(tree) {
  return JSON.stringify(tree.map((w) => [w.name, w.visible, w.screen,
    elements(w).map((e) => [e.name, e.shown, e.enabled, e.text, e.state, e.checked, e.selection, e.pos,
                            e.dropped, e.items && e.items.length, e.location])]));
}

// Real input on the Xvfb of a run. Points are in the tree dump's units (a
// window's origin plus an element's rectangle); the X server's pixels are
// those times the display's scale (2 on a desktop at twice the size).
function input(xvfb, scale = 1) {
  const env = { ...process.env, ...xvfb.env };
  const px = (v) => String(Math.round(v * scale));
  const run = (...args) => new Promise((resolve, reject) => {
    execFile('xdotool', args, { env, timeout: 20000 }, (err, stdout, stderr) => {
      if (err) return reject(new Error(`xdotool ${args.join(' ')}: ${stderr || err.message}`));
      resolve(stdout.trim());
    });
  });
  return {
    run,
    scale,
    move: (x, y) => run('mousemove', '--sync', px(x), px(y)),
    click: async (x, y, { repeat = 1 } = {}) => {
      await run('mousemove', '--sync', px(x), px(y));
      if (repeat > 1) await run('click', '--repeat', String(repeat), '--delay', '80', '1');
      else await run('click', '1');
    },
    // A point of an element: fx, fy the fraction of its width and height.
    at: (win, e, fx = 0.5, fy = 0.5) => {
      const [l, t, r, b] = e.rect;
      return { x: win.origin[0] + l + Math.floor((r - l) * fx), y: win.origin[1] + t + Math.floor((b - t) * fy) };
    },
    wmState: (hwnd) => wmState(xvfb.env, hwnd),
    key: (...keys) => run('key', '--delay', '40', ...keys),
    type: (text) => run('type', '--delay', '30', text),
    hold: async (key, ms) => {
      await run('keydown', key);
      try {
        await sleep(ms);
      } finally {
        await run('keyup', key);
      }
    },
  };
}

// The log's bound: the program's log.ini (in home's config folder) keeps its
// file under limit bytes in `count` rotated copies; the check allows a line
// over the limit. EXPLORE_LOG_LEVEL sets the programs' log level (3: the
// debug level, where the player writes its looks at libvlc and the picture).
function writeLogLimits(configDir, limit, count) {
  const product = path.join(configDir, 'Orvane', 'CirrolaDisk');
  fs.mkdirSync(product, { recursive: true });
  fs.writeFileSync(path.join(product, 'log.ini'), `[LogConfig]\r\nLogFileSize=${limit}\r\nLogFileNum=${count}\r\n${process.env.EXPLORE_LOG_LEVEL ? `LogLevel=${process.env.EXPLORE_LOG_LEVEL}\r\n` : ""}`);
}

function checkLogBound(logFile, limit, count) {
  const dir = path.dirname(logFile);
  if (!fs.existsSync(dir)) return;
  const base = path.basename(logFile);
  const files = fs.readdirSync(dir).filter((f) => f === base || f.startsWith(`${base}.`));
  if (files.length > count + 1) throw new Violation('log-bound', `${files.length} log files: ${files.join(', ')}`);
  for (const f of files) {
    const size = fs.statSync(path.join(dir, f)).size;
    if (size > limit + 8192) throw new Violation('log-bound', `${f} holds ${size} bytes, over its ${limit}`);
  }
}

// Saves a screenshot of every visible window (prefix-<window>.png); answers
// the paths.
async function saveShots(hook, tree, prefix) {
  const out = [];
  for (const w of visibleWindows(tree)) {
    try {
      const shot = await hook.screenshot(w.name);
      const file = `${prefix}-${w.name}.png`;
      fs.writeFileSync(file, shot.png);
      out.push(file);
    } catch { /* a window that went meanwhile */ }
  }
  return out;
}

// How many distinct colours a screenshot has on a grid of samples inside a
// rectangle (window coordinates; the whole shot by default).
function colours(shot, rect = [0, 0, shot.width, shot.height], grid = 24) {
  const [l, t, r, b] = rect;
  const seen = new Set();
  for (let i = 0; i < grid; i++) {
    for (let j = 0; j < grid; j++) {
      const x = Math.min(shot.width - 1, Math.max(0, Math.floor(l + ((r - l) * (i + 0.5)) / grid)));
      const y = Math.min(shot.height - 1, Math.max(0, Math.floor(t + ((b - t) * (j + 0.5)) / grid)));
      const [cr, cg, cb] = shot.pixel(x, y);
      seen.add((cr >> 3) * 1024 + (cg >> 3) * 32 + (cb >> 3));
    }
  }
  return seen.size;
}

// What a program says on its standard error that is a fault whatever the
// road: a failed assertion, GLib's or GTK's critical or warning. Answers the
// first such line of text, or null.
const STDERR_FAULT = /Assertion|(?:GLib|Gtk|GLib-GObject|Gdk|GdkPixbuf|Pango)(?:-[A-Za-z]+)?-(?:CRITICAL|WARNING)/;
function stderrFault(text) {
  const m = STDERR_FAULT.exec(text || '');
  if (!m) return null;
  return text.slice(text.lastIndexOf('\n', m.index) + 1).split('\n')[0].slice(0, 300);
}

// The screen and display scale of a walker: scale 1 on a 1280x1024 screen,
// or GDK_SCALE=2 on a 2048x1536 one (a HiDPI desktop). option is the command
// line's --scale: 1 or 2 for every walker, or 'share' (the default): a seed
// whose remainder by SCALED_SHARE is SCALED_SHARE - 1 walks at scale 2, so
// that one walker in SCALED_SHARE of side-by-side seeds does.
const SCALED_SHARE = 3;
function walkerScreen(seed, option = 'share') {
  const scale = option === 'share' ? (((seed % SCALED_SHARE) + SCALED_SHARE) % SCALED_SHARE === SCALED_SHARE - 1 ? 2 : 1)
    : Number(option);
  if (scale !== 1 && scale !== 2) throw new Error(`the scale is 1, 2 or share, not ${option}`);
  return scale === 2 ? { scale, width: 2048, height: 1536 } : { scale, width: 1280, height: 1024 };
}

// What both targets keep of a walk's context (engine.js: ctx): the display,
// real input on it (in the display's scale, ctx.scale), the spared faults,
// whether long waits are in. A target class extends it and has a static
// describe(action).
class WalkTarget {
  constructor(ctx) {
    this.ctx = ctx;
    this.xvfb = ctx.xvfb;
    this.scale = ctx.scale || 1;
    this.x = input(ctx.xvfb, this.scale);
    this.spare = ctx.spare;
    this.long = ctx.long;
  }

  describe(a) { return this.constructor.describe(a); }
}

// The engine's makeTarget(ctx) for a target class, with its describe.
function targetMaker(Target) {
  const makeTarget = (ctx) => new Target(ctx);
  makeTarget.describe = Target.describe;
  return makeTarget;
}

// A pause of a walk, in ms.
function waitChoice(rng, long) {
  return rng.weighted([[5, rng.int(100, 600)], [3, rng.int(600, 2500)], [long ? 2 : 0, rng.int(2500, 9000)]]);
}

module.exports = {
  sleep, elements, visibleWindows, inputWindows, area, signature, input, writeLogLimits, checkLogBound, saveShots,
  colours, waitChoice, findIn, screenCentre, WalkTarget, targetMaker, stderrFault, walkerScreen, SCALED_SHARE,
};
