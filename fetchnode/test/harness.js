'use strict';
// Test side of fetchnode's node tests: a loopback nginx (testing/fetch's
// launcher as a program) and script processes running driver.js.
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { buildDir } = require('../../testing/addons');

// Folders and script processes of a test file go with it, also when a test fails.
const made = [];
const scripts = new Set();
process.on('exit', () => {
  for (const s of scripts) s.child.kill('SIGKILL');
  for (const d of made) fs.rmSync(d, { recursive: true, force: true });
});

function makeDir(tag) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `fetchnode-${tag}-`));
  made.push(dir);
  return dir;
}

// Deterministic bytes of |size|.
function bytes(size, seed = 7) {
  const out = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

const sha256 = (buffer) => crypto.createHash('sha256').update(buffer).digest('hex');

// nginx serving |root| on 127.0.0.1 (and under /slow/ at |rate|).
async function startNginx(root, rate = '') {
  const bin = path.join(buildDir, 'bin', 'fetch_nginx_serve');
  const child = spawn(bin, rate ? [root, rate] : [root], { stdio: ['pipe', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.split('\n')[0]);
    });
    child.on('exit', (code) => reject(new Error(`nginx launcher exited with ${code}`)));
  });
  const [port, accessLog] = line.split(' ');
  return {
    url: (p) => `http://127.0.0.1:${port}${p}`,
    accessLog: () => fs.readFileSync(accessLog, 'utf8').split('\n').filter(Boolean).map((l) => {
      const [uri, range, status, sent] = l.split('|');
      return { uri, range, status: Number(status), bytes: Number(sent) };
    }),
    stop: () => new Promise((resolve) => {
      child.on('exit', resolve);
      child.stdin.end();
    }),
  };
}

// A closed loopback port: reports and speed tests of the scripts fail there
// at once and never leave the machine.
const deadHost = '127.0.0.1:9';

// One script process running driver.js.
class Script {
  constructor({ gc = false } = {}) {
    const args = gc ? ['--expose-gc', path.join(__dirname, 'driver.js')] : [path.join(__dirname, 'driver.js')];
    this.child = spawn(process.execPath, args, {
      stdio: ['pipe', 'ignore', 'inherit', 'pipe'],
      env: {
        ...process.env,
        BUILD_DIR: buildDir,
        CIRROLA_FETCH_REPORT_HOST: deadHost,
        CIRROLA_FETCH_SPEEDTEST_HOST: deadHost,
      },
    });
    this.events = [];
    this.waiters = [];
    this.seq = 0;
    let buf = '';
    this.child.stdio[3].on('data', (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const ev = JSON.parse(buf.slice(0, nl));
        buf = buf.slice(nl + 1);
        this.events.push(ev);
        this.check();
      }
    });
    scripts.add(this);
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => {
      scripts.delete(this);
      resolve({ code, signal });
    }));
  }

  check() {
    this.waiters = this.waiters.filter((w) => {
      const ev = this.events.find(w.pred);
      if (ev) w.resolve(ev);
      return !ev;
    });
  }

  // The first event (past or future) that matches.
  waitFor(pred) {
    return new Promise((resolve) => {
      this.waiters.push({ pred, resolve });
      this.check();
    });
  }

  async call(op, fields = {}) {
    const seq = ++this.seq;
    this.child.stdin.write(JSON.stringify({ op, seq, ...fields }) + '\n');
    const done = await this.waitFor((e) => e.ev === 'done' && e.seq === seq);
    if (done.error) throw new Error(done.error);
    return done.result;
  }

  finishOf(id) {
    return this.waitFor((e) => e.ev === 'finish' && e.id === id);
  }

  // Closes standard input: the script ends once nothing is outstanding.
  end() {
    this.child.stdin.end();
    return this.exited;
  }

  kill() {
    this.child.kill('SIGKILL');
    return this.exited;
  }
}

// createDownloadTask arguments: user, size, name, folder, key, url, ip, sha, baseline, high.
function taskArgs({ size, name, dir, key, url, high = false }) {
  return [1001, size, name, dir, key, url, '127.0.0.1', '', 0, high];
}

module.exports = { makeDir, bytes, sha256, startNginx, Script, taskArgs };
