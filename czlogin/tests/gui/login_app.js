'use strict';
// Starts the login program the way the desktop client does, under an Xvfb
// of the test's own, with private XDG folders and the GUI framework's test
// hook, for the end-to-end tests of this folder.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { DesktopClient } = require('../../../testing/desktop_client');
const { HookClient } = require('../../../testing/gui');

const PROGRAM = process.env.CZLOGIN;

// A home of its own: XDG folders and HOME below one temporary folder.
function makeHome(prefix = 'czlogin-e2e-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const dirs = {};
  for (const d of ['config', 'data', 'cache', 'state', 'runtime', 'home', 'etc', 'share']) {
    dirs[d] = path.join(root, d);
    fs.mkdirSync(dirs[d], { recursive: true, mode: 0o700 });
  }
  fs.chmodSync(dirs.runtime, 0o700);
  const env = {
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_STATE_HOME: dirs.state,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_CONFIG_DIRS: dirs.etc,
    // The system's shared data stays visible (the MIME database that image
    // loading needs); nothing of the user's is.
    XDG_DATA_DIRS: `${dirs.share}:/usr/local/share:/usr/share`,
    HOME: dirs.home,
  };
  return {
    root,
    dirs,
    env,
    logFile: path.join(dirs.config, 'Orvane', 'Logs', `${path.basename(PROGRAM || 'czlogin')}.zlg`),
    log() {
      try {
        return fs.readFileSync(this.logFile, 'utf8');
      } catch {
        return '';
      }
    },
    remove() {
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

let hookCount = 0;

// Starts czlogin with args under xvfb in home. Resolves to { client, hook,
// stop() } once the channel is up and the test hook answers. options.env
// lays further variables over the environment; options.connect false
// starts without the handshake (a program that ends early); options.hook
// false starts without the test hook.
async function startLogin({ xvfb, home, args = [], env = {}, connect = true, hook = true, client } = {}) {
  if (!PROGRAM) throw new Error('CZLOGIN names the program');
  const sock = path.join(home.root, `hook-${process.pid}-${++hookCount}.sock`);
  const c = client || new DesktopClient({ kind: 'login' });
  const fullEnv = { ...(xvfb ? xvfb.env : {}), ...home.env, ...env };
  if (hook) fullEnv.GANTRY_TEST_HOOK = sock;
  await c.start(PROGRAM, args, { env: fullEnv, connect });
  const app = { client: c, hook: null };
  if (hook && connect) app.hook = await HookClient.connect(sock);
  app.stop = async () => {
    if (app.hook) app.hook.end();
    await c.stop();
  };
  return app;
}

// The log lines of a home's log file whose text contains what.
function logLines(home, what) {
  return home.log().split('\n').filter((l) => l.includes(what));
}

// The thread id of a log line ("<date> <time> <thread id> L<level> ...").
function threadOf(line) {
  return line.split(' ')[2];
}

// A screenshot of a window once it is visible and the X server shows it
// whole (a window just mapped may not be drawn yet).
async function screenshotDrawn(hook, name, { timeoutMs = 10000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  await hook.waitFor((ws) => ws.some((w) => w.name === name && w.visible),
                     { timeoutMs, what: `window ${name} to be visible` });
  return hook.screenshotDrawn(name, { timeoutMs: Math.max(0, deadline - Date.now()) });
}

// Every file below a folder.
function filesBelow(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesBelow(p));
    else if (entry.isFile()) out.push(p);
  }
  return out;
}

// Fails when any secret appears in any file below the folders or in any of
// the texts (the program's output). A secret is { text } (searched as UTF-8
// and UTF-16) or { hex } (searched as lower- and upper-case text and as its
// bytes).
function assertNoSecrets({ folders = [], texts = {} }, secrets) {
  const needles = [];
  for (const s of secrets) {
    if (s.hex) {
      needles.push({ what: `${s.name} (hex)`, bytes: Buffer.from(s.hex.toLowerCase()) });
      needles.push({ what: `${s.name} (HEX)`, bytes: Buffer.from(s.hex.toUpperCase()) });
      needles.push({ what: `${s.name} (bytes)`, bytes: Buffer.from(s.hex, 'hex') });
    } else {
      needles.push({ what: s.name, bytes: Buffer.from(s.text, 'utf8') });
      needles.push({ what: `${s.name} (UTF-16)`, bytes: Buffer.from(s.text, 'utf16le') });
    }
  }
  const hay = [];
  for (const folder of folders) {
    for (const file of filesBelow(folder)) hay.push({ where: file, bytes: fs.readFileSync(file) });
  }
  for (const [where, text] of Object.entries(texts)) hay.push({ where, bytes: Buffer.from(text, 'utf8') });
  const found = [];
  for (const h of hay) {
    for (const n of needles) {
      if (n.bytes.length >= 4 && h.bytes.includes(n.bytes)) found.push(`${n.what} in ${h.where}`);
    }
  }
  if (found.length) throw new Error(`secrets written in the clear: ${found.join('; ')}`);
  return hay.length;
}

module.exports = { PROGRAM, makeHome, startLogin, logLines, threadOf, screenshotDrawn, filesBelow, assertNoSecrets };
