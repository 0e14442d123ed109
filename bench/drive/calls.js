'use strict';
// Drive calls per second through the whole road on loopback - script ->
// cirrolanode -> SDK -> transport -> HTTP -> drive service -> back - against a
// plain Node.js HTTP client (keep-alive agent) sending the same request bytes,
// path and headers to the same service in the same run, at the same number of
// calls in flight (the plain client gets as many sockets as calls in flight;
// the add-on's transfer library opens what it needs).
//
//   BUILD_DIR=build bench/drive/run [calls] [in-flight...]
//   BUILD_DIR=build ROUNDS=7 node bench/drive/calls.js [calls] [in-flight...]
//
// Each side runs in a process of its own (bench/drive/side.js), so the CPU
// time per call and the peak memory printed are that side's alone; the drive
// service runs in a third. At each number in flight both sides first run one
// unmeasured round of the same size (warm-up), then ROUNDS measured rounds,
// alternating which side goes first. Printed per side: the median calls/s
// with the lowest and highest round, and the median client CPU per call
// (user + system, all threads of the side's process); then the ratio of the
// medians. The add-on's trace lines go to /dev/null.
//
// Given four CPUs or more (taskset), both sides' script threads take turns on
// one CPU, their other threads on a second, the service on the others
// (bench/child.js `placement`; SPREAD=1 lets every process use every CPU).
const fs = require('node:fs');
const path = require('node:path');
const session = require('../../testing/demo/session');
const { startChild, cpusAllowed, placement, placeSides, placementLine } = require('../child');
const { median } = require('../stats');
const { commandLine } = require('./command_line');

const calls = Number(process.argv[2] || 3000);
const widths = (process.argv.length > 3 ? process.argv.slice(3) : ['1', '16', '64']).map(Number);
const rounds = Number(process.env.ROUNDS || 7);
const outFd = Number(process.env.BENCH_OUT_FD || 1);
const out = (line) => fs.writeSync(outFd, `${line}\n`);

// A side's process; its standard output (the add-on's trace lines) goes to /dev/null.
function startSide(name) {
  const devNull = fs.openSync('/dev/null', 'w');
  const side = startChild(name, path.join(__dirname, 'side.js'), [], { stdio: ['ignore', devNull, 'inherit', 'ipc'] });
  fs.closeSync(devNull);
  return side;
}

const f0 = (v) => v.toFixed(0);
const f1 = (v) => v.toFixed(1);

async function main() {
  const allowed = cpusAllowed();
  const where = placement(allowed);
  const service = await session.startDriveService();
  const addon = startSide('cirrolanode');
  const plain = startSide('plain');
  try {
    const { request } = await addon.ask({ op: 'setup', side: 'cirrolanode', port: service.port });
    await plain.ask({ op: 'setup', side: 'plain', port: service.port, request, maxSockets: Math.max(...widths) });
    placeSides(where, [addon.pid, plain.pid]);

    const cmd = process.env.BENCH_COMMAND || `node bench/drive/calls.js ${calls} ${widths.join(' ')}`;
    out(commandLine(cmd, `ROUNDS=${rounds}`));
    out(`request: ${request.name}, ${request.hex.length / 2} request bytes, loopback service at ${service.url}`);
    out(`peer: plain Node.js ${process.version} http client, keep-alive agent, same bytes, path and headers`);
    out(placementLine(allowed, where, 'the service'));
    out(`each number in flight: 1 warm-up round + ${rounds} measured rounds of ${calls} calls per side, alternating`);
    for (const width of widths) {
      const round = { calls, width, op: 'round' };
      await addon.ask(round);  // warm-up, same for both
      await plain.ask(round);
      const got = { cirrolanode: [], plain: [] };
      for (let r = 0; r < rounds; r++) {
        const order = r % 2 ? [plain, addon] : [addon, plain];
        for (const side of order) got[side.name].push(await side.ask(round));
      }
      const line = (name) => {
        const rates = got[name].map((g) => g.rate);
        const cpu = got[name].map((g) => g.cpuUs);
        return { rate: median(rates), low: Math.min(...rates), high: Math.max(...rates), cpu: median(cpu) };
      };
      const a = line('cirrolanode');
      const p = line('plain');
      out(`in flight ${String(width).padStart(2)}: ` +
          `cirrolanode ${f0(a.rate).padStart(6)} calls/s [${f0(a.low)}-${f0(a.high)}] ${f1(a.cpu)} us CPU/call | ` +
          `plain ${f0(p.rate).padStart(6)} calls/s [${f0(p.low)}-${f0(p.high)}] ${f1(p.cpu)} us CPU/call | ` +
          `ratio ${(a.rate / p.rate).toFixed(2)} calls/s, ${(a.cpu / p.cpu).toFixed(2)} CPU/call`);
    }
    const [ea, ep] = [await addon.ask({ op: 'end' }), await plain.ask({ op: 'end' })];
    out(`peak memory: cirrolanode ${(ea.maxRssKb / 1024).toFixed(1)} MiB, plain ${(ep.maxRssKb / 1024).toFixed(1)} MiB`);
    await Promise.all([addon.ended, plain.ended]);
  } finally {
    addon.kill();
    plain.kill();
    await service.stop();
  }
}

main().catch((e) => {
  out(`bench: ${e.stack || e}`);
  process.exitCode = 1;
});
