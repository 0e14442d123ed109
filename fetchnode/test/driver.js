'use strict';
// A script process that drives fetchnode: commands arrive as JSON lines on
// standard input, every engine event leaves as a JSON line on fd 3 (standard
// output carries the add-on's trace lines). The process ends by itself once
// standard input is closed and no started download is outstanding.
const fs = require('node:fs');
const readline = require('node:readline');
const { load } = require('../../testing/addons');

const fetchnode = load('fetchnode');
const out = fs.createWriteStream(null, { fd: 3 });
const emit = (event) => out.write(JSON.stringify(event) + '\n');

const kit = new fetchnode.FetchKitV8();
const delegate = new fetchnode.DownloadDelegateV8();
let logs = false;
delegate.downloadFinish((code, message, path, id) => emit({ ev: 'finish', code, message, path, id }));
delegate.downloadProgress((id, total, done, speed, exSpeed, adSpeed) =>
  emit({ ev: 'progress', id, total, done, speed, exSpeed, adSpeed }));
delegate.downloadCancelled((id) => emit({ ev: 'cancelled', id }));
delegate.traceLog((line) => { if (logs) emit({ ev: 'log', line }); });

const busy = (ms) => { const until = Date.now() + ms; while (Date.now() < until); };

const ops = {
  init: ({ cacheDir }) => kit.initSDK(cacheDir, 'linux term', 'test-os', '1.0', 'cirrola-test', 'fetchnode-test/1.0',
    undefined, undefined, delegate),
  create: ({ args }) => kit.createDownloadTask(...args, {}),
  start: ({ id }) => kit.startTask(id),
  stop: ({ id }) => kit.stopTask(id),
  // Keeps the script thread busy (engine events queue up meanwhile), then
  // stops the task or ends the engine in the same turn.
  busyThenStop: ({ id, ms }) => { busy(ms); kit.stopTask(id); },
  busyThenFini: ({ ms }) => { busy(ms); kit.fini(); },
  speedUp: () => kit.speedUp(),
  logs: ({ on }) => { logs = on; },
  gc: () => { global.gc(); },
  // A second delegate object that sets progress only, then is collected.
  strayDelegate: () => {
    let stray = new fetchnode.DownloadDelegateV8();
    stray.downloadProgress(() => emit({ ev: 'strayProgress' }));
    stray = null;
  },
  forceQuit: () => kit.forceQuit(),
};

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  const cmd = JSON.parse(line);
  let result;
  let error;
  try {
    result = ops[cmd.op](cmd);
  } catch (e) {
    error = e.message;
  }
  emit({ ev: 'done', seq: cmd.seq, result, error });
});
