'use strict';
// EventMonitor's drag-out watches, seen from Node.js, over real inotify in a
// temporary folder tree (CIRROLA_WATCH_FOLDERS names the drop folders).
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { addonPath, load } = require('../../testing/addons');

const { EventMonitor } = load('watchnode');
const monitor = new EventMonitor();

const trees = [];
after(() => { for (const t of trees) fs.rmSync(t, { recursive: true, force: true }); });

// A tree of folders for one test: src/ and src2/ hold placeholders, Desktop/
// and Downloads/ are watched with their subfolders. The tests of this process
// share one registration, so their trees sit below the folders it watches.
const shared = fs.mkdtempSync(path.join(os.tmpdir(), 'watchnode-'));
trees.push(shared);
for (const d of ['Desktop', 'Downloads']) fs.mkdirSync(path.join(shared, d));
process.env.CIRROLA_WATCH_FOLDERS = `${shared}/Desktop:${shared}/Downloads`;
let treeCount = 0;

function makeTree() {
  const root = path.join(shared, `t${++treeCount}`);
  const dirs = { Desktop: path.join(shared, 'Desktop', `t${treeCount}`),
                 Downloads: path.join(shared, 'Downloads', `t${treeCount}`) };
  for (const d of ['src', 'src2', 'elsewhere']) fs.mkdirSync(path.join(root, d), { recursive: true });
  for (const d of Object.values(dirs)) fs.mkdirSync(path.join(d, 'sub'), { recursive: true });
  const at = (first, ...rest) => {
    const [top, ...more] = first.split('/');
    return top in dirs ? path.join(dirs[top], ...more, ...rest) : path.join(root, first, ...rest);
  };
  const placeholder = (rel, marker) => {
    fs.writeFileSync(at(rel), `cirrola-placeholder ${marker}`);
    return at(rel);
  };
  return { root, at, placeholder };
}

// Records the path function's calls; wait(n) resolves once n have come.
function recorder(tag = '') {
  const calls = [];
  let waiters = [];
  const fn = (name, dir) => {
    calls.push(tag ? [tag, name, dir] : [name, dir]);
    waiters = waiters.filter((w) => (calls.length >= w.n ? (w.resolve(), false) : true));
  };
  fn.calls = calls;
  fn.wait = (n, ms = 15000) => new Promise((resolve, reject) => {
    if (calls.length >= n) return resolve();
    const timer = setTimeout(() => reject(new Error(`only ${calls.length} of ${n} calls: ${JSON.stringify(calls)}`)), ms);
    waiters.push({ n, resolve: () => { clearTimeout(timer); resolve(); } });
  });
  return fn;
}

// Lets the loop run a few rounds, so that notifications that were due are in.
const settle = () => new Promise((r) => setTimeout(r, 100));
// The copy is deleted once the path function (and the promise jobs it queued)
// has returned: a turn of the loop later.
const turn = () => new Promise((r) => setImmediate(r));

// Runs a script in a Node.js of its own with the add-on loaded as `EventMonitor`
// (unless preload is false); its standard output lines come back.
function runScript(body, env = {}, { preload = true } = {}) {
  const script = preload ? `const { EventMonitor } = require(${JSON.stringify(addonPath('watchnode'))});\n${body}` : body;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', script], { env: { ...process.env, ...env } });
    let out = '', err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const timer = setTimeout(() => { child.kill(); reject(new Error(`timed out: ${out} ${err}`)); }, 30000);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, lines: out.split('\n').filter(Boolean), err });
    });
  });
}

test('EventMonitor called as a plain function returns a new EventMonitor', () => {
  const made = EventMonitor();
  assert.ok(made instanceof EventMonitor);
  assert.notEqual(made, EventMonitor());
  assert.deepEqual(Object.getOwnPropertyNames(EventMonitor.prototype).filter((n) => n !== 'constructor'), [
    'notifyChangeStart', 'notifyChangeEnd', 'notifyChangeTargetPath', 'logTrace',
    'browserWindowPrepareStart', 'browserWindowPrepareFinished']);
  assert.throws(() => EventMonitor.prototype.notifyChangeStart.call({}, '/tmp/x'), TypeError);
});

test('a wrong first argument throws its text and has no other effect', () => {
  const log = [];
  monitor.logTrace((line) => log.push(line));
  const cases = [
    ['notifyChangeStart', 42, 'invalid parameters: argument should be string'],
    ['notifyChangeStart', undefined, 'invalid parameters: argument should be string'],
    ['notifyChangeEnd', {}, 'invalid parameters: argument should be string'],
    ['notifyChangeTargetPath', 'f', 'invalid parameters: argument should be function'],
    ['logTrace', 'not a function', 'invalid parameters: argument should be function'],
    ['browserWindowPrepareStart', null, 'invalid parameters: argument should not be null or undefined'],
    ['browserWindowPrepareStart', undefined, 'invalid parameters: argument should not be null or undefined'],
    ['browserWindowPrepareFinished', undefined, 'invalid parameters: argument should not be null or undefined'],
    ['browserWindowPrepareFinished', null, 'invalid parameters: argument should not be null or undefined'],
  ];
  for (const [method, arg, text] of cases) {
    assert.throws(() => monitor[method](arg), (e) => e instanceof Error && e.message === text, `${method}(${arg})`);
  }
  // logTrace with a string left the log function in place; nothing was logged.
  assert.deepEqual(log, []);
  monitor.notifyChangeEnd('');
  assert.deepEqual(log, ['[INFO] Call NotifyChangeEnd']);
});

test('a start before any path function logs so and watches nothing', async () => {
  const r = await runScript(`
    const m = new EventMonitor();
    const fs = require('fs');
    fs.writeFileSync(process.env.P, 'x');
    m.notifyChangeStart(process.env.P);  // no log function yet: nothing seen
    m.logTrace((l) => console.log(l));
    m.notifyChangeStart(process.env.P);
    m.notifyChangeEnd(process.env.P + '.other');
    console.log(fs.existsSync(process.env.P) ? 'kept' : 'deleted');`,
  { P: path.join(makeTree().root, 'src', 'p.txt') });
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(r.lines, ['path callback has not been initialed', '[INFO] Call NotifyChangeEnd', 'kept']);
});

test('the first watch of the process logs the call, then the item count 0', async () => {
  const t = makeTree();
  const r = await runScript(`
    const m = new EventMonitor();
    m.logTrace((l) => console.log(l));
    m.notifyChangeTargetPath(() => {});
    m.notifyChangeStart(process.env.P);
    m.notifyChangeStart(process.env.P);
    m.notifyChangeEnd(process.env.P);`,
  { P: t.placeholder('src/p.txt', 'p'), CIRROLA_WATCH_FOLDERS: t.at('Desktop') });
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(r.lines, [
    '[INFO] Call NotifyChangeStart',
    '[WARNING]  0 items in monitor,if this isnot right,check your code!!!',
    '[INFO] Call NotifyChangeStart',
    '[WARNING]  1 items in monitor,if this isnot right,check your code!!!',
    '[WARNING] repeat add monitor file',
    '[INFO] Call NotifyChangeEnd',
  ]);
  assert.equal(fs.existsSync(t.at('src/p.txt')), false);
});

test('a placeholder copied into a watched folder is reported with its folder, and the copy deleted', async () => {
  const t = makeTree();
  const landed = recorder();
  monitor.notifyChangeTargetPath(landed);
  const p = t.placeholder('src/report.pdf', 'id-1');
  monitor.notifyChangeStart(p);
  fs.copyFileSync(p, t.at('Desktop/report.pdf'));
  await landed.wait(1);
  await turn();
  assert.deepEqual(landed.calls, [['report.pdf', t.at('Desktop')]]);
  assert.equal(fs.existsSync(t.at('Desktop/report.pdf')), false);
  assert.equal(fs.existsSync(p), true);
  monitor.notifyChangeEnd(p);
  assert.equal(fs.existsSync(p), false);
});

test('a path holding a NUL names no file: nothing is watched and nothing deleted', async () => {
  const t = makeTree();
  const keep = t.placeholder('src/keep.txt', 'keep');
  const log = [];
  monitor.logTrace((line) => log.push(line));
  const landed = recorder();
  monitor.notifyChangeTargetPath(landed);
  for (const p of [`${keep}\0.part`, `${keep}\0`]) {
    monitor.notifyChangeStart(p);
    monitor.notifyChangeEnd(p);
    assert.equal(fs.existsSync(keep), true, JSON.stringify(p));
  }
  assert.deepEqual(log.filter((l) => l.includes('NUL')), [
    '[WARNING] notifyChangeStart: the path holds a NUL character',
    '[WARNING] notifyChangeEnd: the path holds a NUL character',
    '[WARNING] notifyChangeStart: the path holds a NUL character',
    '[WARNING] notifyChangeEnd: the path holds a NUL character',
  ]);
  monitor.logTrace(() => {});
  // Not taken for a watch of the file before the NUL either.
  fs.copyFileSync(keep, t.at('Desktop/keep.txt'));
  await settle();
  assert.deepEqual(landed.calls, []);
  assert.equal(fs.existsSync(t.at('Desktop/keep.txt')), true);
});

test('a placeholder moved into a watched subfolder is reported there', async () => {
  const t = makeTree();
  const landed = recorder();
  monitor.notifyChangeTargetPath(landed);
  const p = t.placeholder('src/moved.txt', 'id-2');
  monitor.notifyChangeStart(p);
  fs.renameSync(p, t.at('Downloads/sub/moved.txt'));
  await landed.wait(1);
  await turn();
  assert.deepEqual(landed.calls, [['moved.txt', t.at('Downloads/sub')]]);
  assert.equal(fs.existsSync(t.at('Downloads/sub/moved.txt')), false);
  monitor.notifyChangeEnd(p);
});

test('an unrelated file with the same name is left alone', async () => {
  const t = makeTree();
  const landed = recorder();
  monitor.notifyChangeTargetPath(landed);
  const p = t.placeholder('src/notes.txt', 'marker-AAAA');
  monitor.notifyChangeStart(p);
  const others = [
    ['Desktop/notes.txt', 'cirrola-placeholder marker-BBBB'],  // same size, other marker
    ['Downloads/notes.txt', 'the user\'s own notes'],
    ['Downloads/sub/notes.txt', ''],
  ];
  for (const [rel, content] of others) fs.writeFileSync(t.at(rel), content);
  // Then the real drop, so that the unrelated ones had their turn before it.
  fs.copyFileSync(p, t.at('Downloads/sub/other-name.txt'));
  fs.mkdirSync(t.at('Desktop/real'));
  await settle();
  fs.copyFileSync(p, t.at('Desktop/real/notes.txt'));
  await landed.wait(1);
  assert.deepEqual(landed.calls, [['notes.txt', t.at('Desktop/real')]]);
  for (const [rel, content] of others) assert.equal(fs.readFileSync(t.at(rel), 'utf8'), content, rel);
  assert.equal(fs.existsSync(t.at('Downloads/sub/other-name.txt')), true);
  monitor.notifyChangeEnd(p);
});

test('several watches at once each learn where their own placeholder landed', async () => {
  const t = makeTree();
  const landed = recorder();
  monitor.notifyChangeTargetPath(landed);
  const drops = [
    ['src/one.txt', 'Desktop'],
    ['src/two.txt', 'Downloads'],
    ['src2/one.txt', 'Downloads/sub'],  // same name as the first, other marker
    ['src/three.txt', 'Desktop'],
  ];
  for (const [rel] of drops) monitor.notifyChangeStart(t.placeholder(rel, rel));
  for (const [rel, dir] of drops.slice().reverse()) fs.copyFileSync(t.at(rel), t.at(dir, path.basename(rel)));
  await landed.wait(drops.length);
  await turn();
  assert.deepEqual(landed.calls.slice().sort(), drops.map(([rel, dir]) => [path.basename(rel), t.at(dir)]).sort());
  for (const [rel, dir] of drops) assert.equal(fs.existsSync(t.at(dir, path.basename(rel))), false);
  for (const [rel] of drops) monitor.notifyChangeEnd(t.at(rel));
  for (const [rel] of drops) assert.equal(fs.existsSync(t.at(rel)), false);
});

test('notifyChangeEnd with a path that is not watched deletes nothing', async () => {
  const t = makeTree();
  const keep = t.placeholder('src/keep.txt', 'keep');
  const p = t.placeholder('src/p.txt', 'p');
  monitor.notifyChangeTargetPath(() => {});
  monitor.notifyChangeStart(p);
  monitor.notifyChangeEnd(keep);
  assert.equal(fs.existsSync(keep), true);
  monitor.notifyChangeEnd(p);
  assert.equal(fs.existsSync(p), false);
});

test('a watch keeps the path function it started with; two objects share one state', async () => {
  const t = makeTree();
  const other = new EventMonitor();
  const first = recorder('first');
  const second = recorder('second');
  other.notifyChangeTargetPath(first);
  const a = t.placeholder('src/a.txt', 'a');
  monitor.notifyChangeStart(a);  // takes the function set through the other object
  monitor.notifyChangeTargetPath(second);
  const b = t.placeholder('src/b.txt', 'b');
  other.notifyChangeStart(b);
  fs.copyFileSync(a, t.at('Desktop/a.txt'));
  await first.wait(1);
  fs.copyFileSync(b, t.at('Downloads/b.txt'));
  await second.wait(1);
  assert.deepEqual(first.calls, [['first', 'a.txt', t.at('Desktop')]]);
  assert.deepEqual(second.calls, [['second', 'b.txt', t.at('Downloads')]]);
  monitor.notifyChangeEnd(a);
  monitor.notifyChangeEnd(b);
});

test('the path function may end its own watch from inside the landing call', async () => {
  const t = makeTree();
  const p = t.placeholder('src/self.txt', 'self');
  let resolve;
  const done = new Promise((r) => { resolve = r; });
  monitor.notifyChangeTargetPath((name, dir) => {
    monitor.notifyChangeEnd(p);
    resolve([name, dir]);
  });
  monitor.notifyChangeStart(p);
  fs.copyFileSync(p, t.at('Desktop/self.txt'));
  assert.deepEqual(await done, ['self.txt', t.at('Desktop')]);
  await turn();
  assert.equal(fs.existsSync(t.at('Desktop/self.txt')), false);
  assert.equal(fs.existsSync(p), false);
});

test('names outside ASCII and paths of thousands of characters reach the notifier whole', async () => {
  const t = makeTree();
  const landed = recorder();
  monitor.notifyChangeTargetPath(landed);
  const name = '报告 📄.txt';
  const p = t.placeholder(`src/${name}`, 'cjk');
  monitor.notifyChangeStart(p);
  fs.copyFileSync(p, t.at('Downloads', name));
  await landed.wait(1);
  assert.deepEqual(landed.calls, [[name, t.at('Downloads')]]);
  monitor.notifyChangeEnd(p);

  let deep = t.at('src');
  while (deep.length < 3000) deep = path.join(deep, 'a-rather-long-folder-name-'.padEnd(200, 'x'));
  fs.mkdirSync(deep, { recursive: true });
  const long = path.join(deep, 'long.txt');
  fs.writeFileSync(long, 'long');
  monitor.notifyChangeStart(long);
  monitor.notifyChangeEnd(long);
  assert.equal(fs.existsSync(long), false);
});

test('each watch times out on its own: its function gets the name and an empty folder', async () => {
  const t = makeTree();
  const r = await runScript(`
    const fs = require('fs');
    const m = new EventMonitor();
    const started = Date.now();
    m.notifyChangeTargetPath((name, dir) => {
      console.log(JSON.stringify([name, dir, fs.existsSync(process.env.A), fs.existsSync(process.env.B)]));
    });
    m.notifyChangeStart(process.env.A);
    setTimeout(() => m.notifyChangeStart(process.env.B), 250);
    // Nothing else keeps the process alive: the pending watches do, until both have ended.`,
  { A: t.placeholder('src/a.txt', 'a'), B: t.placeholder('src/b.txt', 'b'),
    CIRROLA_WATCH_FOLDERS: t.at('Desktop'), CIRROLA_WATCH_TIMEOUT_MS: '500' });
  assert.equal(r.code, 0, r.err);
  // a ends at its own time, while b still waits; then b.
  assert.deepEqual(r.lines.map(JSON.parse), [['a.txt', '', true, true], ['b.txt', '', false, true]]);
  assert.equal(fs.existsSync(t.at('src/a.txt')), false);
  assert.equal(fs.existsSync(t.at('src/b.txt')), false);
});

test('exceptions of script functions are not swallowed', async () => {
  const t = makeTree();
  const r = await runScript(`
    const fs = require('fs');
    const m = new EventMonitor();
    process.on('uncaughtException', (e) => { console.log('uncaught ' + e.message); m.notifyChangeEnd(process.env.P); });
    m.logTrace(() => { throw new Error('from log'); });
    try { m.notifyChangeEnd('/nowhere'); } catch (e) { console.log('thrown ' + e.message); }
    m.logTrace(() => {});
    m.notifyChangeTargetPath(() => { throw new Error('from path'); });
    m.notifyChangeStart(process.env.P);
    fs.copyFileSync(process.env.P, process.env.D + '/p.txt');`,
  { P: t.placeholder('src/p.txt', 'p'), D: t.at('Desktop'), CIRROLA_WATCH_FOLDERS: t.at('Desktop') });
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(r.lines, ['thrown from log', 'uncaught from path']);
  assert.equal(fs.existsSync(t.at('Desktop/p.txt')), false);
});

test('a Worker that loads the add-on first is refused, and no watch of it reaches the main thread', async () => {
  const t = makeTree();
  const r = await runScript(`
    const { Worker } = require('worker_threads');
    const w = new Worker(\`
      const { parentPort } = require('worker_threads');
      const fs = require('fs');
      try {
        const { EventMonitor } = require(process.env.ADDON);
        const m = new EventMonitor();
        m.notifyChangeTargetPath(() => {});
        m.notifyChangeStart(process.env.P);
        fs.copyFileSync(process.env.P, process.env.D + '/p.txt');
        parentPort.postMessage('loaded');
      } catch (e) {
        parentPort.postMessage('refused ' + e.message);
      }\`, { eval: true });
    w.on('message', (m) => console.log(m));
    w.on('exit', () => setTimeout(() => console.log('main goes on'), 300));`,
  { ADDON: addonPath('watchnode'), P: t.placeholder('src/p.txt', 'p'), D: t.at('Desktop'),
    CIRROLA_WATCH_FOLDERS: t.at('Desktop') },
  { preload: false });
  assert.equal(r.code, 0, r.err);
  assert.deepEqual(r.lines, ['refused watchnode: the add-on runs on the main thread only', 'main goes on']);
  assert.equal(fs.existsSync(t.at('src/p.txt')), true);
});
