'use strict';
// The placeholder window under a real X server (Xvfb, started here on a free
// display): it covers a test window, carries its title and class, and the
// screen shows its pattern (read back with ImageMagick's import).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const readline = require('node:readline');
const { buildDir, load } = require('../../testing/addons');
const { stopServer } = require('../../testing/gui/xvfb');

const GREY = [0xE6, 0xE5, 0xE6];
const WHITE = [0xFF, 0xFF, 0xFF];
const BLACK = [0, 0, 0];
const BROWSER = [0x20, 0x40, 0xC0];
const CLASS = '{25B272A5-1955-466C-9A2B-9633ABFE4463}';

let xvfb;
let display;
const windows = [];
let monitor;
const log = [];

before(async () => {
  // -displayfd: the server picks a free display and writes its number to fd 3.
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-br'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 20000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(`:${text.trim()}`); }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended: ${code}`)));
  });
  process.env.DISPLAY = display;
  const { EventMonitor } = load('watchnode');
  monitor = new EventMonitor();
  monitor.logTrace((line) => log.push(line));
});

after(async () => {
  await Promise.all(windows.map((w) => new Promise((resolve) => {
    if (w.child.exitCode !== null) return resolve();
    w.child.on('exit', resolve);
    w.child.stdin.end();
  })));
  // The add-on's connection goes with the server; the process goes on.
  if (xvfb) await stopServer(xvfb);
});

// A browser window stand-in: a plain window of one colour.
async function browserWindow(x, y, width, height) {
  const child = spawn(path.join(buildDir, 'bin', 'watchnode_test_window'),
    [x, y, width, height, '2040C0'].map(String), { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const id = BigInt((await lines.next()).value);
  const w = { child, id, lines,
    handle() { const b = Buffer.alloc(8); b.writeBigUInt64LE(id); return b; },
    async move(nx, ny) { child.stdin.write(`move ${nx} ${ny}\n`); await lines.next(); } };
  windows.push(w);
  return w;
}

function screenshot() {
  const ppm = execFileSync('/usr/bin/import', ['-display', display, '-window', 'root', '-depth', '8', 'ppm:-'],
    { maxBuffer: 64 << 20 });
  // P6 header: magic, width, height, maximum, each followed by white space.
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[at]))) at++;
    let start = at;
    while (!/\s/.test(String.fromCharCode(ppm[at]))) at++;
    fields.push(ppm.toString('latin1', start, at));
  }
  const width = Number(fields[1]);
  const data = ppm.subarray(at + 1);
  return { pixel: (x, y) => Array.from(data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)) };
}

// Waits (bounded) until the screen shows what |check| wants; the loop runs meanwhile.
async function screenUntil(check, what) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const shot = screenshot();
    if (check(shot)) return shot;
    if (Date.now() > deadline) throw new Error(`screen never showed ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Top-level windows named "electron-subWindow", with their geometry.
function placeholders() {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8' });
  return tree.split('\n').filter((l) => l.includes('"electron-subWindow"')).map((l) => {
    const m = /^\s*(0x[0-9a-f]+) "electron-subWindow".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(l);
    return { id: m[1], width: +m[2], height: +m[3], x: +m[4], y: +m[5] };
  });
}

const shown = (x, y) => (s) => String(s.pixel(x + 5, y + 5)) === String(GREY) &&
  String(s.pixel(x + 300, y + 100)) === String(WHITE);
const browserVisible = (x, y) => (s) => String(s.pixel(x + 300, y + 100)) === String(BROWSER);

test('the placeholder covers the browser window, painted bar, column and white', async () => {
  const browser = await browserWindow(100, 50, 1280, 800);
  await screenUntil(browserVisible(100, 50), 'the browser window');
  monitor.browserWindowPrepareStart(browser.handle());
  const shot = await screenUntil(shown(100, 50), 'the placeholder');
  if (process.env.WATCHNODE_SCREENSHOT) {
    execFileSync('/usr/bin/import', ['-display', display, '-window', 'root', process.env.WATCHNODE_SCREENSHOT]);
  }

  assert.deepEqual(placeholders().map(({ x, y, width, height }) => ({ x, y, width, height })),
    [{ x: 100, y: 50, width: 1280, height: 800 }]);
  const { id } = placeholders()[0];
  const props = execFileSync('xprop', ['-display', display, '-id', id], { encoding: 'utf8' });
  assert.match(props, new RegExp(`WM_CLASS\\(STRING\\) = "${CLASS}", "${CLASS}"`));
  assert.match(props, /_NET_WM_STATE\(ATOM\) = _NET_WM_STATE_SKIP_TASKBAR/);
  assert.match(props, /_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_UTILITY/);

  // In the placeholder's own pixels: rows 0-39 grey across the whole width,
  // columns 0-239 grey down the whole height, white elsewhere.
  const at = (x, y) => shot.pixel(100 + x, 50 + y);
  const cases = [
    [0, 0, GREY], [1279, 0, GREY], [640, 39, GREY], [1279, 39, GREY],
    [0, 799, GREY], [239, 799, GREY], [239, 400, GREY], [120, 40, GREY],
    [240, 40, WHITE], [1279, 799, WHITE], [640, 400, WHITE], [240, 799, WHITE], [1279, 40, WHITE],
  ];
  for (const [x, y, colour] of cases) assert.deepEqual(at(x, y), colour, `pixel ${x},${y}`);
  // Outside it, the (black) root is untouched.
  assert.deepEqual(shot.pixel(99, 49), BLACK);
  assert.deepEqual(shot.pixel(1380, 850), BLACK);

  // It stays where it was made when the browser window moves.
  await browser.move(200, 100);
  assert.deepEqual(placeholders().map(({ x, y }) => ({ x, y })), [{ x: 100, y: 50 }]);

  monitor.browserWindowPrepareFinished(true);
  assert.deepEqual(placeholders(), []);
  await screenUntil(browserVisible(200, 100), 'the browser window again');
});

test('every later start shows a placeholder again; one at a time', async () => {
  const browser = await browserWindow(300, 200, 500, 300);
  for (let round = 0; round < 3; round++) {
    monitor.browserWindowPrepareStart(browser.handle());
    monitor.browserWindowPrepareStart(browser.handle());  // while shown: no second one
    assert.equal(placeholders().length, 1, `round ${round}`);
    await screenUntil(shown(300, 200), `the placeholder in round ${round}`);
    monitor.browserWindowPrepareFinished({});
    assert.equal(placeholders().length, 0);
    await screenUntil(browserVisible(300, 200), `the browser window in round ${round}`);
  }
});

test('a finish without a placeholder, and starts that name no window, do nothing', async () => {
  monitor.browserWindowPrepareFinished(0);
  log.length = 0;
  const none = Buffer.alloc(8);
  none.writeBigUInt64LE(0x7fffffffn);  // no such window
  const cases = [none, Buffer.alloc(8), Buffer.alloc(4), new Uint8Array(2), 'not a buffer', 12345, {}];
  for (const arg of cases) monitor.browserWindowPrepareStart(arg);
  assert.deepEqual(placeholders(), []);
  assert.equal(log.length, cases.length);
  for (const line of log) assert.match(line, /^\[WARNING\] /);
  monitor.browserWindowPrepareFinished(1);
  // Still usable afterwards.
  const browser = await browserWindow(10, 10, 400, 300);
  monitor.browserWindowPrepareStart(browser.handle());
  await screenUntil(shown(10, 10), 'the placeholder');
  monitor.browserWindowPrepareFinished(1);
});
