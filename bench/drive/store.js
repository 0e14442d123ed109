'use strict';
// A file list stored in the local store: updateFileListToDatbase of N files
// through CirrolaSDKV8 (script -> cirrolanode -> the SDK's worker -> SQLite
// file), with a page read (fetchFileListFromDBByPage) queued right behind it,
// against the sqlite3 shell storing the same rows (same table, same item
// bytes) in one transaction from a SQL script.
//
//   BUILD_DIR=build bench/drive/run store [files]
//   BUILD_DIR=build ROUNDS=7 node bench/drive/store.js [files]
//
// The add-on runs in a process of its own (this script with --side), so the
// CPU time and peak memory printed are its own; the shell is timed by
// /usr/bin/time. Each round stores the list into a new store file in a
// temporary folder (TMPDIR); the add-on's store is opened, with its tables,
// before the clock starts. One unmeasured round of each side first, then
// ROUNDS measured rounds, alternating which side goes first. Printed: the
// median time to store the list with the lowest and highest round, the time
// until the read queued behind it was answered, the CPU time of a round and
// the peak memory of each side.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { median } = require('../stats');
const { commandLine } = require('./command_line');

const asSide = process.argv[2] === '--side';
const files = Number(process.argv[asSide ? 3 : 2] || 5000);
const rounds = Number(process.env.ROUNDS || 7);
const out = (line) => fs.writeSync(1, `${line}\n`);

// One file of the list: the same fields for both sides.
function fileFields(n) {
  const id = `f${String(n).padStart(7, '0')}`;
  return {
    file_id: id,
    pdir_key: Buffer.from('0102030405060708090a0b0c0d0e0f10', 'hex'),
    filename: `holiday photo ${id}.jpg`,
    file_size: 100000 + n,
    file_sha: Buffer.alloc(20, n & 0x7f),
    file_mtime: 1700000000 + n,
  };
}

// ---- the add-on's side, in a process of its own ----

// |folder|: where the store files go (made and removed by the run).
async function side(folder) {
  const { addonPath } = require('../../testing/addons');
  const session = require('../../testing/demo/session');
  const addon = require(addonPath('cirrolanode'));
  const app = session.startUp(addon, { id: 5000 });
  let nextId = 5001;
  const list = Array.from({ length: files }, (_, n) => {
    const f = fileFields(n);
    const item = new addon.FileItem();
    item.set_file_id(f.file_id);
    item.set_pdir_key(f.pdir_key.toString('hex'));
    item.set_filename(f.filename);
    item.set_file_size(f.file_size);
    item.set_file_sha(f.file_sha.toString('hex'));
    item.set_file_mtime(f.file_mtime);
    return item;
  });
  const round = async () => {
    // A new instance each round: a new, empty store file.
    const sdk = new addon.CirrolaSDKV8(nextId++);
    sdk.registerContext(app.context);
    sdk.setCachePath(folder);
    const [opened] = await session.call(sdk, 'checkDatabaseAndReportStatus');
    if (opened !== 0) throw new Error(`the store did not open (${opened})`);
    const cpu0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    const stored = session.call(sdk, 'updateFileListToDatbase', list).then(([code]) => {
      if (code !== 0) throw new Error(`updateFileListToDatbase answered ${code}`);
      return process.hrtime.bigint();
    });
    const read = session.call(sdk, 'fetchFileListFromDBByPage', 0).then(([code, page]) => {
      if (code !== 0 || page.length !== Math.min(100, files)) throw new Error(`the page read answered ${code}`);
      return process.hrtime.bigint();
    });
    const [t1, t2] = await Promise.all([stored, read]);
    const cpu = process.cpuUsage(cpu0);
    return { storeMs: Number(t1 - t0) / 1e6, readMs: Number(t2 - t0) / 1e6, cpuMs: (cpu.user + cpu.system) / 1000 };
  };
  process.on('message', (m) => {
    const reply = m.op === 'round' ? round()
      : Promise.resolve({ maxRssKb: process.resourceUsage().maxRSS });
    reply.then((r) => {
      process.send(r);
      if (m.op === 'end') {
        app.close();
        process.disconnect();
      }
    }, (e) => process.send({ error: String(e.stack || e) }));
  });
  process.send({ ready: true });
}

// ---- the peer: the sqlite3 shell ----

// The SQL script that stores the same rows as the add-on's store does: its
// table, and every file's columns with the same serialised item bytes.
function peerScript(folder) {
  const protobuf = require('protobufjs');
  const root = new protobuf.Root().loadSync(path.join(__dirname, '..', '..', 'proto', 'cirrola_lite_message.proto'),
    { keepCase: true });
  const FileItem = root.lookupType('cirrola.FileItem');
  const lines = ['CREATE TABLE files (file_id TEXT PRIMARY KEY, pdir_key BLOB, size INTEGER, sha BLOB, star INTEGER,' +
                 ' star_time INTEGER, item BLOB);', 'BEGIN;'];
  let itemBytes = 0;
  for (let n = 0; n < files; n++) {
    const f = fileFields(n);
    const item = Buffer.from(FileItem.encode(FileItem.fromObject(f)).finish());
    itemBytes += item.length;
    lines.push(`INSERT OR REPLACE INTO files VALUES ('${f.file_id}', x'${f.pdir_key.toString('hex')}', ${f.file_size},` +
               ` x'${f.file_sha.toString('hex')}', 0, 0, x'${item.toString('hex')}');`);
  }
  lines.push('COMMIT;');
  const script = path.join(folder, 'store.sql');
  fs.writeFileSync(script, `${lines.join('\n')}\n`);
  return { script, itemBytes: itemBytes / files };
}

function peerRound(folder, script, n) {
  const db = path.join(folder, `peer_${n}.db`);
  const input = fs.openSync(script, 'r');
  const t0 = process.hrtime.bigint();
  try {
    // /usr/bin/time writes its figures last on standard error.
    const run = spawnSync('/usr/bin/time', ['-f', 'TIME %e %U %S %M', 'sqlite3', '-batch', db],
      { stdio: [input, 'ignore', 'pipe'] });
    const storeMs = Number(process.hrtime.bigint() - t0) / 1e6;
    const err = run.stderr.toString();
    if (run.status !== 0) throw new Error(`sqlite3 failed: ${err}`);
    const [, user, sys, rssKb] = /TIME \S+ (\S+) (\S+) (\S+)/.exec(err).map(Number);
    return { storeMs, cpuMs: (user + sys) * 1000, maxRssKb: rssKb };
  } finally {
    fs.closeSync(input);
    fs.rmSync(db, { force: true });
  }
}

// ---- the run ----

async function main() {
  const { startChild } = require('../child');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drive_store_bench_'));
  const addonFolder = path.join(folder, 'cirrolanode');
  fs.mkdirSync(addonFolder);
  const addonSide = startChild('cirrolanode', __filename, ['--side', String(files), addonFolder],
    { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
  try {
    await addonSide.next();
    const { script, itemBytes } = peerScript(folder);
    const version = execFileSync('sqlite3', ['-version']).toString().split(' ')[0];
    const cmd = process.env.BENCH_COMMAND || `node bench/drive/store.js ${files}`;
    out(commandLine(cmd, `ROUNDS=${rounds}`));
    const fsType = execFileSync('stat', ['-f', '-c', '%T', folder]).toString().trim();
    out(`list: ${files} files, items of ${itemBytes.toFixed(0)} bytes, each round into a new store file under TMPDIR ` +
        `(file system ${fsType})`);
    out(`peer: sqlite3 shell ${version}, the same rows (same table and item bytes) in one transaction from a SQL script`);
    out(`1 warm-up round + ${rounds} measured rounds per side, alternating`);
    await addonSide.ask({ op: 'round' });  // warm-up, same for both
    let n = 0;
    peerRound(folder, script, n++);
    const got = { cirrolanode: [], sqlite3: [] };
    for (let r = 0; r < rounds; r++) {
      const order = r % 2 ? ['sqlite3', 'cirrolanode'] : ['cirrolanode', 'sqlite3'];
      for (const name of order) {
        got[name].push(name === 'cirrolanode' ? await addonSide.ask({ op: 'round' }) : peerRound(folder, script, n++));
      }
    }
    const span = (rows, key) => {
      const v = rows.map((x) => x[key]);
      return `${median(v).toFixed(1)} ms [${Math.min(...v).toFixed(1)}-${Math.max(...v).toFixed(1)}]`;
    };
    const a = got.cirrolanode;
    const p = got.sqlite3;
    out(`cirrolanode: list stored in ${span(a, 'storeMs')}, the read queued behind it answered after ` +
        `${span(a, 'readMs')}, CPU ${span(a, 'cpuMs')}`);
    out(`sqlite3:     list stored in ${span(p, 'storeMs')} (process start included), CPU ${span(p, 'cpuMs')} ` +
        '(counted in 10 ms steps)');
    out(`ratio of the medians, stored: ${(median(a.map((x) => x.storeMs)) / median(p.map((x) => x.storeMs))).toFixed(2)}`);
    const end = await addonSide.ask({ op: 'end' });
    out(`peak memory: cirrolanode ${(end.maxRssKb / 1024).toFixed(1)} MiB (the whole process), ` +
        `sqlite3 ${(Math.max(...p.map((x) => x.maxRssKb)) / 1024).toFixed(1)} MiB`);
    await addonSide.ended;
  } finally {
    addonSide.kill();
    await addonSide.ended;
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

if (asSide) {
  side(process.argv[4]).catch((e) => {
    process.stderr.write(`${e.stack || e}\n`);
    process.exit(1);
  });
} else {
  main().catch((e) => {
    out(`bench: ${e.stack || e}`);
    process.exitCode = 1;
  });
}
