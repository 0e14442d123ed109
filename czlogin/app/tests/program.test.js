'use strict';
// The login program as whoever starts it meets it: --help, an option it does
// not know, a start without a display, what stands where its secure edit
// module belongs (anything but the module is refused, never a crash or a
// hang), the end by SIGTERM or SIGINT (a launcher, a log-out, Ctrl-C) or by
// SIGKILL, a flood of connections and requests against its log, and what
// the program users run carries: no test hook, no test commands.
//
//   CZLOGIN          the program users run
//   CZLOGIN_TESTING  the tests' build (test hook and test commands)
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startXvfb, HookClient } = require('../../../testing/gui');
const { DesktopClient } = require('../../../testing/desktop_client');
const { makeHome: makeProgramHome, run, floodAndCheckLog } = require('../../../testing/desktop_client/program_run');
const { startService, passwordDigest } = require('../../../testing/sso_service/client');

const PROGRAM = process.env.CZLOGIN;
const TESTING = process.env.CZLOGIN_TESTING;
const BIN = path.dirname(PROGRAM || '.');
const BUILD = path.dirname(BIN);
// E_FAIL as a process's exit status.
const EFAIL_STATUS = 0x80004005 & 0xff;
// The variables that switch the hooks on, and the names of the hooks' code
// (the build keeps its symbols).
const HOOK_NAMES = ['GANTRY_TEST_HOOK', 'CZLOGIN_TEST_COMMANDS', 'StartTestHook', 'TestCommands'];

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
  const home = makeProgramHome('czlogin-program-');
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
    assert.match(r.stdout, /^czlogin is the login window of the Cirrola desktop client\. /);
    for (const text of ['The desktop client starts it', '"install"', '"reinstall"', '"uninstall"', '"switch"',
                        'DISPLAY', 'Env_UpLoad_FilePath', 'XDG_CONFIG_HOME', 'XDG_RUNTIME_DIR',
                        `Its log goes to ${home.logFile(PROGRAM)} `])
      assert.ok(r.stdout.includes(text), `${text} in: ${r.stdout}`);
  }
  // Nothing was started: no log, no settings.
  assert.deepStrictEqual(fs.readdirSync(home.config), []);
});

test('without a display the program says so in one line and ends with E_FAIL; an option it does not know is named',
     async () => {
  const cases = [
    { name: 'no DISPLAY', args: [], env: {},
      expect: [/^czlogin: no display \(DISPLAY is not set\); the window needs an X display$/] },
    { name: 'a display that is not there', args: ['switch'], env: { DISPLAY: ':65001' },
      expect: [/^czlogin: cannot open the display ":65001"; the window needs an X display$/] },
    { name: 'an unknown option', args: ['--version'], env: {},
      expect: [/^czlogin: unknown option "--version": starting without a start command \(see czlogin --help\)$/,
               /^czlogin: no display \(DISPLAY is not set\)/] },
  ];
  for (const c of cases) {
    const home = makeHome();
    const r = await run(PROGRAM, c.args, { ...home.env, ...c.env });
    assert.deepStrictEqual([r.code, r.signal], [EFAIL_STATUS, null], `${c.name}: ${r.stderr}`);
    assert.strictEqual(r.stdout, '', c.name);
    const got = lines(r.stderr);
    assert.strictEqual(got.length, c.expect.length, `${c.name}: ${r.stderr}`);
    c.expect.forEach((re, i) => assert.match(got[i], re, c.name));
  }
});

test('an unknown option with a display: the line, and the program starts as without a start command', async (t) => {
  const home = makeHome();
  const client = new DesktopClient({ kind: 'login' });
  t.after(() => client.stop());
  await client.start(PROGRAM, ['--verbose'], { env: { ...home.env, ...xvfb.env } });
  assert.match(client.stderr, /^czlogin: unknown option "--verbose": starting without a start command/m);
  assert.strictEqual(await client.login.queryNetProxy(), 0);
  await client.waitFor('netProxy');
});

// A program folder of the test's own: a copy of the tests' build, beside it
// what makeModule(path) puts where the secure edit module belongs, with the
// build's platform package, service list and libraries.
function programFolder(home, makeModule) {
  const bin = path.join(home.root, 'app', 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const program = path.join(bin, path.basename(TESTING));
  fs.copyFileSync(TESTING, program);
  fs.chmodSync(program, 0o755);
  makeModule(path.join(bin, 'KSSafeEdit.dat'));
  for (const name of ['platform.zpc', 'kernel.xml', 'lib'])
    fs.symlinkSync(path.join(BUILD, name), path.join(home.root, 'app', name));
  return program;
}

// What a local party can leave where the secure edit module belongs, and
// the reason the password control gives when it refuses it.
const MODULES = {
  'a file that is not a module': {
    make: (p) => fs.writeFileSync(p, 'not a module'), refusal: 'the module file is not signed',
  },
  'a directory': { make: (p) => fs.mkdirSync(p), refusal: 'the module file does not load' },
  // Opened for reading, a FIFO waits for a writer unless told not to.
  'a FIFO': { make: (p) => execFileSync('mkfifo', [p]), refusal: 'the module file does not load' },
};

// The program started with the given module and asked by the client to
// start up, its login window shown (so the password control has tried the
// module).
async function startWithModule(t, module) {
  const home = makeHome();
  const program = programFolder(home, MODULES[module].make);
  const sock = path.join(home.root, 'hook.sock');
  const client = new DesktopClient({ kind: 'login' });
  t.after(() => client.stop());
  await client.start(program, [], { env: { ...home.env, ...xvfb.env, GANTRY_TEST_HOOK: sock } });
  const hook = await HookClient.connect(sock);
  t.after(() => hook.end());
  assert.strictEqual(await client.login.startUp(), 0);
  await hook.waitFor((ws) => ws.find((w) => w.name === 'Cirrola_login' && w.visible), { what: 'the login window' });
  const refusal = new RegExp(`\\[PwdSafeEdit\\] .*secure edit module refused: ${MODULES[module].refusal}$`, 'm');
  return { client, logFile: home.logFile(program), refusal };
}

const ENDINGS = [
  { signal: 'SIGTERM', module: 'a file that is not a module' },
  { signal: 'SIGINT', module: 'a directory' },
  { signal: 'SIGTERM', module: 'a FIFO' },
  // A session or terminal that ends.
  { signal: 'SIGHUP', module: 'a directory' },
];
for (const { signal, module } of ENDINGS) {
  // A limit of its own: a program that hangs on the module must fail the
  // test, not hold it (the hook answers nothing while the UI thread waits).
  test(`${module} as the module is refused; ${signal} then ends the program in order: status 0, the channel ` +
       'closed, every line in the log', { timeout: 60000 }, async (t) => {
    const { client, logFile, refusal } = await startWithModule(t, module);
    const disconnected = new Promise((resolve) => client.once('disconnect', resolve));

    client.child.kill(signal);
    assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    await disconnected;
    const log = fs.readFileSync(logFile, 'utf8');
    assert.match(log, refusal, log);
    assert.match(log, new RegExp(`\\[CAppModule\\] .*CAppModule::Run: ${signal}: the program ends$`, 'm'), log);
    assert.match(log, /\[LOGIN\] .*The login process starts$/m, log);
  });
}

// A modal notice runs a loop of its own inside the UI loop, which cannot
// stop before that loop does: a signal ends the notice as its close button
// would, and then the program, in order.
test('SIGTERM while a modal notice is shown: the notice goes, the program ends in order with status 0',
     { timeout: 60000 }, async (t) => {
  const svc = await startService();
  t.after(() => svc.stop());
  const bob = { account: 'bob@cirrola.example', password: 'bob-pass-1', uin: '5000000002' };
  await svc.client.post('/test/config', { iterations: 1000 });
  await svc.client.post('/test/accounts', bob);
  const home = makeHome();
  const sock = path.join(home.root, 'hook.sock');
  const client = new DesktopClient({ kind: 'login' });
  t.after(() => client.stop());
  await client.start(TESTING, [], {
    env: { ...home.env, ...xvfb.env, GANTRY_TEST_HOOK: sock, CZLOGIN_TEST_COMMANDS: '1', PASSGATE_SERVICE_URL: svc.url },
  });
  const hook = await HookClient.connect(sock);
  t.after(() => hook.end());
  assert.strictEqual(await client.login.startUp(), 0);
  await hook.waitFor((ws) => ws.find((w) => w.name === 'Cirrola_login' && w.visible), { what: 'the login window' });
  // A wrong password: the service's answer comes as a modal notice.
  client.writeLine({ op: 'passwordLogin', id: 1, account: bob.account,
                     digest: passwordDigest('not-the-password').toString('hex') });
  assert.strictEqual((await client.waitForJson((j) => j.id === 1)).result, 0);
  await hook.waitFor((ws) => ws.find((w) => w.name === 'MessageWnd' && w.visible && w.modal),
                     { what: 'the modal notice', timeoutMs: 15000 });
  const disconnected = new Promise((resolve) => client.once('disconnect', resolve));

  client.child.kill('SIGTERM');
  assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
  await disconnected;
  const log = fs.readFileSync(home.logFile(TESTING), 'utf8');
  assert.match(log, /\[CAppModule\] .*CAppModule::Run: SIGTERM: the program ends$/m, log);
});

// A warning is in the file once it is logged, not only after an orderly
// end: SIGKILL, which no program can catch, leaves the refusal's line.
test('the refusal line is in the log however the program ends: SIGKILL right after it', { timeout: 60000 },
     async (t) => {
  const { client, logFile, refusal } = await startWithModule(t, 'a file that is not a module');
  client.child.kill('SIGKILL');
  assert.deepStrictEqual(await client.exited, { code: null, signal: 'SIGKILL' });
  const log = fs.readFileSync(logFile, 'utf8');
  assert.match(log, refusal, log);
});

// A local process floods the program users run at its endpoint; see
// floodAndCheckLog for what its log must keep of it.
test('a flood of unproved connections and of requests: a line a second with a count, the log within its bound',
     { timeout: 120000 }, async (t) => {
  const home = makeHome();
  const client = new DesktopClient({ kind: 'login', transport: 'endpoint' });
  t.after(() => client.stop());
  await floodAndCheckLog({ client, program: PROGRAM, home, env: { ...home.env, ...xvfb.env }, slotKind: 'login' });
});

// The program users run, and every library in the build's library folder
// (all it loads, the sign-on control included) and its secure edit module,
// hold none of the names; the tests' build holds them all.
test('the program users run carries no test hook and no test commands', () => {
  const libs = path.join(BUILD, 'lib');
  const files = [PROGRAM, path.join(BIN, 'KSSafeEdit.dat'),
                 ...fs.readdirSync(libs).filter((f) => f.endsWith('.so')).map((f) => path.join(libs, f))];
  assert.ok(files.some((f) => path.basename(f) === 'libgantry_gtk.so'), files.join(' '));
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    for (const name of HOOK_NAMES) assert.ok(!bytes.includes(name), `${name} in ${file}`);
  }
  const testing = fs.readFileSync(TESTING);
  for (const name of HOOK_NAMES) assert.ok(testing.includes(name), `${name} in the tests' build`);
});
