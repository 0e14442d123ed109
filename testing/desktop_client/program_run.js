'use strict';
// What the tests of a program as whoever starts it share: private folders to
// run it in, a run to its end, and a local flood against its log.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

// Private XDG folders and HOME under a new temporary folder named after
// |prefix|; env is this process's environment without any display, with them
// laid over it. logFile(program) is where the program writes its log.
// remove() takes the folder away.
function makeHome(prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const home = { root };
  for (const d of ['config', 'data', 'cache', 'state', 'runtime', 'home']) {
    home[d] = path.join(root, d);
    fs.mkdirSync(home[d], { mode: 0o700 });
  }
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.XAUTHORITY;
  delete env.WAYLAND_DISPLAY;
  Object.assign(env, {
    XDG_CONFIG_HOME: home.config, XDG_DATA_HOME: home.data, XDG_CACHE_HOME: home.cache,
    XDG_STATE_HOME: home.state, XDG_RUNTIME_DIR: home.runtime, HOME: home.home,
  });
  home.env = env;
  home.logFile = (program) => path.join(home.config, 'Orvane', 'Logs', `${path.basename(program)}.zlg`);
  home.remove = () => fs.rmSync(root, { recursive: true, force: true });
  return home;
}

// Runs the program to its end (a generous limit: it must not wait for
// anything here); resolves to { code, signal, stdout, stderr }.
function run(program, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => { stdout += c; });
    child.stderr.on('data', (c) => { stderr += c; });
    const limit = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(limit);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// A local process floods the program at its endpoint: connections that never
// prove the token, then (as the desktop client) requests for a slot there is
// none of, each of which the channel logs beside the logger. The refused
// connections make at most a line a second, and a count says how many were
// held back; the log file stays within its size limit ("LogFileSize" of
// log.ini) and is rotated into one copy ("LogFileNum=1").
//
// |slotKind| is the kind of the program's slots ('login', 'video'); the
// DesktopClient must use the 'endpoint' transport and is started here with
// |env| (the home's and a display's). Ends with the client stopped.
async function floodAndCheckLog({ client, program, home, env, slotKind }) {
  const limit = 20000;
  const product = path.join(home.config, 'Orvane', 'CirrolaDisk');
  fs.mkdirSync(product, { recursive: true });
  fs.writeFileSync(path.join(product, 'log.ini'), `[LogConfig]\r\nLogFileSize=${limit}\r\nLogFileNum=1\r\n`);
  await client.start(program, [], { env });
  const logFile = home.logFile(program);
  const read = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');

  const unproved = 300;
  const began = Date.now();
  for (let i = 0; i < unproved; ++i) (await client.openChannel()).destroy();
  // Each is written or counted once; the count of the last ones comes on a
  // line of its own a second after the last line.
  const heldBack = 'more unproved connections refused or dropped since the last line';
  let accounted = 0;
  let refusals = [];
  for (const until = Date.now() + 30000; accounted < unproved && Date.now() < until;) {
    await new Promise((r) => setTimeout(r, 100));
    refusals = read(logFile).split('\n').filter((l) => /\[Duct\] .*Channel::Loop: /.test(l) && !/proved the token/.test(l));
    accounted = 0;
    for (const l of refusals) {
      const own = new RegExp(`: (\\d+) ${heldBack}$`).exec(l);
      const suffix = new RegExp(` \\(and (\\d+) ${heldBack}\\)$`).exec(l);
      accounted += own ? Number(own[1]) : 1 + (suffix ? Number(suffix[1]) : 0);
    }
  }
  const seconds = Math.floor((Date.now() - began) / 1000);
  assert.strictEqual(accounted, unproved, refusals.join('\n'));
  assert.ok(refusals.length >= 2 && refusals.length <= seconds + 1,
            `${refusals.length} lines in ${seconds} s:\n${refusals.join('\n')}`);

  // The proved client's requests are all logged, so they fill the file
  // several times over.
  for (let i = 0; i < 400; ++i)
    await assert.rejects(client.request(slotKind, 'noSuchSlot'), new RegExp(`unknown ${slotKind} slot`));
  await client.stop();
  const name = path.basename(logFile);
  const files = fs.readdirSync(path.dirname(logFile)).sort();
  assert.deepStrictEqual(files, [name, `${name}.1`]);
  const longest = Math.max(...files.flatMap((f) => read(path.join(path.dirname(logFile), f)).split('\n'))
    .map((l) => Buffer.byteLength(l) + 1));
  for (const f of files) {
    const size = fs.statSync(path.join(path.dirname(logFile), f)).size;
    assert.ok(size <= limit + longest, `${f}: ${size} bytes, over ${limit} and a line of ${longest}`);
  }
  assert.match(read(logFile), /request \d+ not served: .*"noSuchSlot"/);
}

module.exports = { makeHome, run, floodAndCheckLog };
