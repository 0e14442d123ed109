'use strict';
// An Xvfb display of the test's own: a free display number, an X authority
// file with a fresh cookie (no other process connects), no TCP. stop() ends
// the server and removes its files.
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function displayInUse(n) {
  return fs.existsSync(`/tmp/.X${n}-lock`) || fs.existsSync(`/tmp/.X11-unix/X${n}`);
}

// The process id an X server wrote into display n's lock file, or -1.
function lockHolder(n) {
  try {
    return Number.parseInt(fs.readFileSync(`/tmp/.X${n}-lock`, 'latin1').trim(), 10);
  } catch {
    return -1;
  }
}

function waitForSocket(n, child, timeoutMs) {
  const socket = `/tmp/.X11-unix/X${n}`;
  const deadline = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const tick = () => {
      if (child.exitCode !== null || child.signalCode) return reject(new Error(`Xvfb :${n} exited`));
      // The socket is ours only while the display's lock names our server:
      // another one may have taken the number since it was checked.
      if (fs.existsSync(socket) && lockHolder(n) === child.pid) return resolve();
      if (Date.now() > deadline) return reject(new Error(`Xvfb :${n} did not start`));
      setTimeout(tick, 50);
    };
    tick();
  });
}

// Ends an X server and resolves once it is gone. The server takes SIGTERM by
// setting a flag that its main loop reads before it sleeps: a signal landing
// between that check and the sleep goes unseen until the next event, minutes
// away on an idle display. So the signal is sent again until the server has
// ended; after three seconds it is killed.
function stopServer(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode) return resolve();
    const again = setInterval(() => child.kill('SIGTERM'), 100);
    const kill = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearInterval(again);
      clearTimeout(kill);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// Starts a window manager (openbox, with its default settings and no session
// or autostart) on the display and resolves once it manages the screen: the
// root window names a supporting window of the manager's
// (_NET_SUPPORTING_WM_CHECK).
async function startWindowManager(env, dir, timeoutMs = 10000) {
  const home = path.join(dir, 'wm-home');
  fs.mkdirSync(path.join(home, '.config', 'openbox'), { recursive: true });
  const child = spawn('openbox', ['--sm-disable'], {
    stdio: 'ignore',
    env: { ...process.env, ...env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') },
  });
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (child.exitCode !== null || child.signalCode) throw new Error('openbox exited at its start');
    let out = '';
    try {
      out = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'],
                         { env: { ...process.env, ...env }, encoding: 'latin1', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch { /* the display is still starting */ }
    if (/window id # 0x[0-9a-f]+/i.test(out)) {
      await settleKeyboard(env, deadline);
      return child;
    }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error('openbox did not take the screen');
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The first key sent through XTEST switches the server's core keyboard to
// the XTEST device, and the window manager, told that the keyboard map
// changed, lets go of its key bindings and takes them again. A key pressed
// meanwhile (a test's first alt+F4) reaches the focused program instead of
// the manager. So one harmless key goes first, then a request the manager
// answers in turn (one desktop more, then as many as before: a switch of
// desktops would show the manager's desktop popup over the next test's
// window): once it is answered, the bindings are taken again.
async function settleKeyboard(env, deadline) {
  const xenv = { ...process.env, ...env };
  // null while the property asked for is not there yet
  const xdotool = (...args) => {
    try {
      return execFileSync('xdotool', args, { env: xenv, encoding: 'latin1', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    } catch {
      return null;
    }
  };
  const until = async (what, done) => {
    while (!done()) {
      if (Date.now() > deadline) throw new Error(`openbox did not ${what}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  // The manager names its supporting window early in its start; the number
  // of desktops comes once its bindings are taken and the screen is set up.
  let desktops = null;
  await until('set up its desktops', () => (desktops = xdotool('get_num_desktops')) !== null);
  if (xdotool('key', 'shift') === null) throw new Error('xdotool could not send a key');
  const n = Number(desktops);
  if (!(n >= 1)) return;
  for (const d of [String(n + 1), String(n)]) {
    xdotool('set_num_desktops', d);
    await until('answer a change of its desktops', () => xdotool('get_num_desktops') === d);
  }
}

// Ends a window manager and resolves once it is gone.
function stopWindowManager(child) {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode) return resolve();
    const kill = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(kill);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// Starts Xvfb with a window manager on it, as users' desktops have one
// (`wm: false` for a test that needs a bare screen); resolves to
// { display: ':N', env, wm, stop() } where env holds DISPLAY and XAUTHORITY
// for the programs under test and wm is the window manager's process or null.
async function startXvfb({ width = 1280, height = 1024, depth = 24, wm = true } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'xvfb-'));
  const auth = path.join(dir, 'Xauthority');
  fs.writeFileSync(auth, '');
  // Numbers far from the ones desktops and xvfb-run use; each test process
  // starts at its own offset so parallel tests rarely collide.
  let n = 100 + (process.pid % 400);
  for (let tries = 0; tries < 40; tries++, n++) {
    if (displayInUse(n)) continue;
    const cookie = crypto.randomBytes(16).toString('hex');
    execFileSync('xauth', ['-f', auth, 'add', `:${n}`, '.', cookie]);
    const child = spawn('Xvfb', [`:${n}`, '-screen', '0', `${width}x${height}x${depth}`, '-nolisten', 'tcp',
                                 '-auth', auth, '-noreset'], { stdio: 'ignore' });
    try {
      await waitForSocket(n, child, 10000);
    } catch (err) {
      if (child.exitCode === null) child.kill('SIGKILL');
      continue;  // taken meanwhile: the next number
    }
    const display = `:${n}`;
    const env = { DISPLAY: display, XAUTHORITY: auth };
    let manager = null;
    if (wm) {
      try {
        manager = await startWindowManager(env, dir);
      } catch (err) {
        await stopServer(child);
        fs.rmSync(dir, { recursive: true, force: true });
        throw err;
      }
    }
    let stopped = false;
    return {
      display,
      env,
      wm: manager,
      stop: () => new Promise((resolve) => {
        if (stopped) return resolve();
        stopped = true;
        const done = () => {
          fs.rmSync(dir, { recursive: true, force: true });
          resolve();
        };
        stopWindowManager(manager).then(() => stopServer(child)).then(done);
      }),
    };
  }
  fs.rmSync(dir, { recursive: true, force: true });
  throw new Error('no free X display number');
}

// The window manager's state of a window (its WM_STATE: "Normal",
// "Iconic"), or null when it has none (withdrawn, not managed, or gone).
// env: the display's (startXvfb's env).
function wmState(env, hwnd) {
  try {
    const out = execFileSync('xprop', ['-id', String(hwnd), 'WM_STATE'],
                             { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'], timeout: 20000 });
    const m = /window state: (\w+)/.exec(out.toString());
    return m ? m[1] : null;
  } catch {
    return null;
  }
}

module.exports = { startXvfb, stopServer, wmState };
