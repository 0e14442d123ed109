'use strict';
// scripts/setup as a newcomer meets it: a Node.js that cannot build the
// add-ons is told in one line before anything is installed or built, and two
// setups on one build folder never run their build tools at the same time.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { top } = require('../testing/addons');

const setup = path.join(top, 'scripts', 'setup');
const realNode = process.execPath;
const realHeaders = path.resolve(realNode, '..', '..', 'include', 'node');

function tempDir(t, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `${name}-`));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A Node.js installation under |root| (bin/node, and bin/npm and
// include/node when asked for) that answers as Node.js |version| installed
// there would: the machine's node with its version and its own path
// replaced before any script runs.
function fakeNode(root, { version, npm = true, headers = true }) {
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const self = path.join(bin, 'node');
  const pretend = path.join(root, 'pretend.js');
  fs.writeFileSync(pretend, [
    `Object.defineProperty(process, 'version', { value: 'v${version}' });`,
    `Object.defineProperty(process, 'versions', { value: { ...process.versions, node: '${version}' } });`,
    `process.execPath = ${JSON.stringify(self)};`,
  ].join('\n'));
  fs.writeFileSync(self, [
    '#!/bin/sh',
    `case "$1" in -v|--version) echo v${version}; exit 0 ;; esac`,
    `exec ${JSON.stringify(realNode)} --require ${JSON.stringify(pretend)} "$@"`,
  ].join('\n') + '\n', { mode: 0o755 });
  if (npm) fs.writeFileSync(path.join(bin, 'npm'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  if (headers) {
    fs.mkdirSync(path.join(root, 'include'));
    fs.symlinkSync(realHeaders, path.join(root, 'include', 'node'));
  }
  return bin;
}

// A folder holding only the system tools the setup uses before it looks at
// Node.js, so that the machine's own node and npm stay out of PATH.
function toolsOnly(root) {
  const dir = path.join(root, 'tools');
  fs.mkdirSync(dir);
  for (const tool of ['dirname']) {
    const found = spawnSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).stdout.trim();
    fs.symlinkSync(found, path.join(dir, tool));
  }
  return dir;
}

function refusingCmake(root) {
  const dir = path.join(root, 'refuse');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'cmake'), '#!/bin/sh\necho "cmake ran" >&2\nexit 3\n', { mode: 0o755 });
  return dir;
}

test('setup stops with one line when Node.js 20, npm or the headers are missing', (t) => {
  const how = 'install Node.js 20 from NodeSource (deb.nodesource.com, node_20.x: its nodejs package brings npm ' +
    'and the headers) or unpack the linux-x64 tarball of Node.js 20 from nodejs.org and put its bin/ first on PATH';
  const cases = [
    { name: 'no node', node: null, line: () => `Node.js 20 is needed and there is no node on PATH: ${how}` },
    { name: "Debian 12's node", node: { version: '18.19.0', npm: false, headers: false },
      line: (root) => `Node.js 20 is needed, but the node on PATH (${root}/bin/node) is 18.19.0: ${how}` },
    // Node.js 18 first on PATH, the machine's Node.js 20 with npm and headers
    // after it: the first is the one the build would use.
    { name: 'node 18 before node 20', node: { version: '18.19.0' }, machine: true,
      line: (root) => `Node.js 20 is needed, but the node on PATH (${root}/bin/node) is 18.19.0: ${how}` },
    { name: 'node 22', node: { version: '22.3.0' },
      line: (root) => `Node.js 20 is needed, but the node on PATH (${root}/bin/node) is 22.3.0: ${how}` },
    { name: 'no npm', node: { version: '20.11.1', npm: false },
      line: (root) => `the Node.js 20.11.1 at ${root}/bin/node lacks npm: ${how}` },
    { name: 'no headers', node: { version: '20.11.1', headers: false },
      line: (root) => `the Node.js 20.11.1 at ${root}/bin/node lacks its headers (${root}/include/node/node.h): ${how}` },
    { name: 'neither', node: { version: '20.11.1', npm: false, headers: false },
      line: (root) => `the Node.js 20.11.1 at ${root}/bin/node lacks npm and its headers ` +
        `(${root}/include/node/node.h): ${how}` },
  ];
  const dir = tempDir(t, 'setup-node');
  for (const [i, c] of cases.entries()) {
    const root = path.join(dir, String(i));
    fs.mkdirSync(root);
    const tools = toolsOnly(root);
    let PATH = c.node ? `${fakeNode(root, c.node)}:${tools}` : tools;
    // With the machine's PATH behind, a cmake that fails at once comes first,
    // so that a setup that went on past the check would end there.
    if (c.machine) PATH = `${refusingCmake(root)}:${PATH}:${process.env.PATH}`;
    const build = path.join(root, 'build');
    const r = spawnSync('/bin/bash', [setup], {
      encoding: 'utf8', timeout: 60000, env: { ...process.env, PATH, BUILD_DIR: build },
    });
    assert.equal(r.status, 1, `${c.name}: ${r.stderr}`);
    assert.equal(r.stdout, '', c.name);
    assert.deepEqual(r.stderr.split('\n'), [`setup: ${c.line(root)}`, ''], c.name);
    assert.equal(fs.existsSync(build), false, `${c.name}: the build folder was touched`);
  }
});

// Runs the setup with a stand-in for cmake first on PATH that logs
// "<tag> start <first argument>" and "<tag> end ...", and waits between the
// two until the gate file exists: each setup's build tools then take as long
// as the test wants.
function startSetup(tag, build, env, out) {
  const child = spawn('/bin/bash', [setup], {
    env: { ...env, BUILD_DIR: build, SETUP_TAG: tag }, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
  });
  const run = { tag, child, stderr: '', exited: null };
  child.stderr.on('data', (d) => { run.stderr += d; });
  child.stdout.resume();
  run.done = new Promise((resolve) => child.on('exit', (code, signal) => { run.exited = signal || code; resolve(); }));
  out.push(run);
  return run;
}

async function until(what, check) {
  for (let i = 0; i < 1200; i++) {  // a minute
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`gave up waiting for ${what}`);
}

test('a second setup of the same build folder waits for the first; another folder does not', async (t) => {
  const dir = tempDir(t, 'setup-lock');
  const fakes = path.join(dir, 'bin');
  fs.mkdirSync(fakes);
  const log = path.join(dir, 'cmake.log');
  const gate = path.join(dir, 'gate');
  fs.writeFileSync(log, '');
  fs.writeFileSync(path.join(fakes, 'cmake'), [
    '#!/bin/sh',
    'echo "$SETUP_TAG start $1" >> "$CMAKE_LOG"',
    'while [ ! -e "$CMAKE_GATE" ]; do sleep 0.05; done',
    'echo "$SETUP_TAG end $1" >> "$CMAKE_LOG"',
  ].join('\n') + '\n', { mode: 0o755 });
  const env = { ...process.env, PATH: `${fakes}:${process.env.PATH}`, CMAKE_LOG: log, CMAKE_GATE: gate };
  const lines = () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean);
  const shared = path.join(dir, 'build');
  const runs = [];
  try {
    const first = startSetup('first', shared, env, runs);
    await until('the first setup to start cmake', () => lines().includes('first start -S') || first.exited !== null);
    assert.deepEqual(lines(), ['first start -S'], first.stderr);

    const second = startSetup('second', shared, env, runs);
    const other = startSetup('other', path.join(dir, 'other-build'), env, runs);
    const waiting = `setup: another setup is working in ${shared}; waiting for it to finish\n`;
    await until('the second setup to wait or to start cmake',
      () => second.stderr.includes(waiting) || lines().some((l) => l.startsWith('second')) || second.exited !== null);
    await until('the setup of the other folder to start cmake',
      () => lines().includes('other start -S') || other.exited !== null);
    assert.equal(second.stderr, waiting);
    assert.deepEqual(lines().filter((l) => !l.startsWith('other')), ['first start -S'],
      'the second setup ran cmake while the first was building');
    assert.equal(other.stderr, '', 'the setup of another build folder waited');

    fs.writeFileSync(gate, '');
    await Promise.all(runs.map((r) => r.done));
    for (const r of runs) assert.equal(r.exited, 0, `${r.tag}: ${r.stderr}`);
    // The second setup's build tools ran only after the first's had ended.
    const order = lines().filter((l) => !l.startsWith('other'));
    assert.deepEqual(order, ['first start -S', 'first end -S', 'first start --build', 'first end --build',
      'second start -S', 'second end -S', 'second start --build', 'second end --build']);
  } finally {
    // Whatever happened, every setup started here ends before its folder goes.
    fs.writeFileSync(gate, '');
    for (const r of runs) {
      let timer;
      const ended = await Promise.race([r.done.then(() => true),
        new Promise((resolve) => { timer = setTimeout(() => resolve(false), 30000); })]);
      clearTimeout(timer);
      if (!ended) process.kill(-r.child.pid, 'SIGKILL');
    }
  }
});
