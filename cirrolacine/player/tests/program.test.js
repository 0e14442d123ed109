'use strict';
// The player as whoever starts it meets it: --help, an argument it does not
// take, a start without a display, the end by SIGTERM or SIGINT (a launcher,
// a log-out, Ctrl-C), a flood of connections and requests against its log,
// and what the program users run carries: no test hook.
//
//   CIRROLACINE          the program users run
//   CIRROLACINE_TESTING  the tests' build (test hook, test-only settings)
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startXvfb, HookClient } = require('../../../testing/gui');
const { DesktopClient } = require('../../../testing/desktop_client');

const PROGRAM = process.env.CIRROLACINE;
const TESTING = process.env.CIRROLACINE_TESTING;
const BUILD = path.dirname(path.dirname(PROGRAM || '.'));
// E_FAIL as a process's exit status.
const EFAIL_STATUS = 0x80004005 & 0xff;

let xvfb;
const homes = [];
before(async () => {
  xvfb = await startXvfb();
});
after(async () => {
  if (xvfb) await xvfb.stop();
  for (const h of homes) fs.rmSync(h.root, { recursive: true, force: true });
});

// Private XDG folders and HOME; env is this process's environment without
// any display, with them laid over it.
function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-program-'));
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
  homes.push(home);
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

const lines = (text) => text.split('\n').filter((l) => l !== '');

test('--help answers one paragraph: what it is, who starts it, what it reads, where its log goes', async () => {
  const home = makeHome();
  for (const arg of ['--help', '-h']) {
    const r = await run(PROGRAM, [arg], home.env);
    assert.deepStrictEqual([r.code, r.signal, r.stderr], [0, null, ''], arg);
    assert.strictEqual(lines(r.stdout).length, 1, r.stdout);
    assert.match(r.stdout, /^cirrolacine is the video player of the Cirrola desktop client\. /);
    for (const text of ['The desktop client starts it without arguments', 'DISPLAY', 'XDG_CONFIG_HOME',
                        'XDG_RUNTIME_DIR', 'SSL_CERT_FILE', `Its log goes to ${home.logFile(PROGRAM)} `])
      assert.ok(r.stdout.includes(text), `${text} in: ${r.stdout}`);
  }
  assert.deepStrictEqual(fs.readdirSync(home.config), [], 'nothing was started');
});

test('an argument, or no display: one line, and the player does not start', async () => {
  const cases = [
    { name: 'an argument', args: ['movie.mp4'], env: {}, code: 2,
      expect: /^cirrolacine: unexpected argument "movie\.mp4": the player takes none \(see cirrolacine --help\)$/ },
    { name: 'no DISPLAY', args: [], env: {}, code: EFAIL_STATUS,
      expect: /^cirrolacine: no display \(DISPLAY is not set\); the window needs an X display$/ },
    { name: 'a display that is not there', args: [], env: { DISPLAY: ':65001' }, code: EFAIL_STATUS,
      expect: /^cirrolacine: cannot open the display ":65001"; the window needs an X display$/ },
  ];
  for (const c of cases) {
    const home = makeHome();
    const r = await run(PROGRAM, c.args, { ...home.env, ...c.env });
    assert.deepStrictEqual([r.code, r.signal], [c.code, null], `${c.name}: ${r.stderr}`);
    assert.strictEqual(r.stdout, '', c.name);
    assert.strictEqual(lines(r.stderr).length, 1, `${c.name}: ${r.stderr}`);
    assert.match(lines(r.stderr)[0], c.expect, c.name);
  }
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  test(`${signal} ends the player in order: status 0, the channel closed, every line in the log`, async (t) => {
    const home = makeHome();
    const sock = path.join(home.root, 'hook.sock');
    const client = new DesktopClient({ kind: 'player' });
    t.after(() => client.stop());
    await client.start(TESTING, [], { env: { ...home.env, ...xvfb.env, GANTRY_TEST_HOOK: sock } });
    const hook = await HookClient.connect(sock);
    t.after(() => hook.end());
    await hook.waitFor((ws) => ws.find((w) => w.name === 'VideoPlayerWnd' && w.visible), { what: 'the window' });
    // A play whose address libvlc cannot open: the window logs it, and it
    // stays up.
    assert.strictEqual(await client.player.play({ fileId: '', sourceUrl: '' }), 1);
    await hook.waitFor((ws) => ws.some((w) => w.name === 'OperatorFloatWnd'), { what: 'the controls' });
    const disconnected = new Promise((resolve) => client.once('disconnect', resolve));

    client.child.kill(signal);
    assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    await disconnected;
    const log = fs.readFileSync(home.logFile(TESTING), 'utf8');
    assert.match(log, /\[VIDEO_PLAYER_LOG\] .*Play url: /, log);
    assert.match(log, new RegExp(`\\[CAppModule\\] .*CAppModule::Run: ${signal}: the program ends$`, 'm'), log);
  });
}

// A local process floods the player: connections that never prove the
// token, then (as the desktop client) requests for a slot there is none of,
// each of which the channel logs beside the logger. The refused connections
// make at most a line a second, and a count says how many were held back;
// the log file stays within its size limit ("LogFileSize" of log.ini) and is
// rotated into one copy ("LogFileNum=1"). The program users run, at its
// endpoint.
test('a flood of unproved connections and of requests: a line a second with a count, the log within its bound',
     { timeout: 120000 }, async (t) => {
  const home = makeHome();
  const limit = 20000;
  const product = path.join(home.config, 'Orvane', 'CirrolaDisk');
  fs.mkdirSync(product, { recursive: true });
  fs.writeFileSync(path.join(product, 'log.ini'), `[LogConfig]\r\nLogFileSize=${limit}\r\nLogFileNum=1\r\n`);
  const client = new DesktopClient({ kind: 'player', transport: 'endpoint' });
  t.after(() => client.stop());
  await client.start(PROGRAM, [], { env: { ...home.env, ...xvfb.env } });
  const logFile = home.logFile(PROGRAM);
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
    await assert.rejects(client.request('video', 'noSuchSlot'), /unknown video slot/);
  await client.stop();
  const files = fs.readdirSync(path.dirname(logFile)).sort();
  assert.deepStrictEqual(files, ['cirrolacine.zlg', 'cirrolacine.zlg.1']);
  const longest = Math.max(...files.flatMap((f) => read(path.join(path.dirname(logFile), f)).split('\n'))
    .map((l) => Buffer.byteLength(l) + 1));
  for (const f of files) {
    const size = fs.statSync(path.join(path.dirname(logFile), f)).size;
    assert.ok(size <= limit + longest, `${f}: ${size} bytes, over ${limit} and a line of ${longest}`);
  }
  assert.match(read(logFile), /request \d+ not served: .*"noSuchSlot"/);
});

// The program users run, and every library in the build's library folder
// (all it loads), hold no hook name; the tests' build does.
test('the program users run carries no test hook', () => {
  const libs = path.join(BUILD, 'lib');
  const files = [PROGRAM, ...fs.readdirSync(libs).filter((f) => f.endsWith('.so')).map((f) => path.join(libs, f))];
  assert.ok(files.some((f) => path.basename(f) === 'libgantry_gtk.so'), files.join(' '));
  for (const file of files) assert.ok(!fs.readFileSync(file).includes('GANTRY_TEST_HOOK'), `the hook in ${file}`);
  assert.ok(fs.readFileSync(TESTING).includes('GANTRY_TEST_HOOK'), 'the hook in the tests\' build');
});
