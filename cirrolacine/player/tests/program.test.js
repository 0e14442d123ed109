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
const path = require('node:path');
const { startXvfb, HookClient } = require('../../../testing/gui');
const { DesktopClient } = require('../../../testing/desktop_client');
const { makeHome: makeProgramHome, run, floodAndCheckLog } = require('../../../testing/desktop_client/program_run');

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
  for (const h of homes) h.remove();
});

// Private folders for one run, removed at the end.
function makeHome() {
  const home = makeProgramHome('cirrolacine-program-');
  homes.push(home);
  return home;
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

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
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

// A local process floods the program users run at its endpoint; see
// floodAndCheckLog for what its log must keep of it.
test('a flood of unproved connections and of requests: a line a second with a count, the log within its bound',
     { timeout: 120000 }, async (t) => {
  const home = makeHome();
  const client = new DesktopClient({ kind: 'player', transport: 'endpoint' });
  t.after(() => client.stop());
  await floodAndCheckLog({ client, program: PROGRAM, home, env: { ...home.env, ...xvfb.env }, slotKind: 'video' });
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
