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

// Where a running process of ours holds any of the texts in its writable
// memory (heap, stacks, data of its libraries: the writable mappings of
// /proc/<pid>/maps), as UTF-8 and as UTF-16: ["<name> in <mapping>", ...].
// Only the pages the process has touched are read (the page map tells
// them): the rest of its reservations hold nothing, and reading them would
// stall the process. The process must be one this test started (reading
// another's memory needs the right to trace it).
function textsInMemory(pid, texts) {
  const needles = [];
  for (const [name, text] of Object.entries(texts)) {
    needles.push({ what: name, bytes: Buffer.from(text, 'utf8') });
    needles.push({ what: `${name} (UTF-16)`, bytes: Buffer.from(text, 'utf16le') });
  }
  const page = 4096;
  const found = new Set();
  // The resident size of each mapping, from smaps.
  const resident = new Map();
  let current = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+)/.exec(line);
    if (head) current = head[1];
    else if (current && line.startsWith('Rss:')) resident.set(current, Number(line.split(/\s+/)[1]));
  }
  const mem = fs.openSync(`/proc/${pid}/mem`, 'r');
  const pagemap = fs.openSync(`/proc/${pid}/pagemap`, 'r');
  try {
    for (const line of fs.readFileSync(`/proc/${pid}/maps`, 'utf8').trim().split('\n')) {
      const [range, perms, , , , ...rest] = line.split(/\s+/);
      const [from] = range.split('-');
      if (!perms.startsWith('rw') || !resident.get(from)) continue;
      const [start, end] = range.split('-').map((h) => Number(BigInt(`0x${h}`) / BigInt(page)));
      const where = rest.join(' ') || range;
      // Runs of touched pages (present or swapped), read as one piece each.
      const entries = Buffer.alloc((end - start) * 8);
      fs.readSync(pagemap, entries, 0, entries.length, BigInt(start) * 8n);
      const touched = (i) => (entries.readBigUInt64LE(i * 8) >> 62n) !== 0n;
      for (let i = 0; i < end - start;) {
        if (!touched(i)) { i++; continue; }
        let j = i;
        while (j < end - start && touched(j)) j++;
        const bytes = Buffer.alloc((j - i) * page);
        let got = 0;
        try {
          got = fs.readSync(mem, bytes, 0, bytes.length, BigInt(start + i) * BigInt(page));
        } catch {
          got = 0;  // a page that cannot be read (a guard page)
        }
        const view = bytes.subarray(0, got);
        for (const n of needles) if (view.includes(n.bytes)) found.add(`${n.what} in ${where}`);
        i = j;
      }
    }
  } finally {
    fs.closeSync(mem);
    fs.closeSync(pagemap);
  }
  return [...found];
}

// What the client gets from a password login of the account number uin
// signed in with the service's ticket (one of /test/tickets): the whole
// number, the tickets and key in upper-case hex, no code.
function passwordLoginResult(uin, ticket) {
  return {
    uin,
    st: ticket.serviceTicket.toUpperCase(),
    stKey: ticket.serviceTicketKey.toUpperCase(),
    webSt: ticket.httpTicket.toUpperCase(),
    code: '',
    loginType: 0,
  };
}

module.exports = {
  PROGRAM, makeHome, startLogin, logLines, threadOf, screenshotDrawn, filesBelow, assertNoSecrets, textsInMemory,
  passwordLoginResult,
};
