'use strict';
// Drive answers that must fail, 100 MB by default: how long `fetchDir`
// through CirrolaSDKV8 (script -> cirrolanode -> SDK -> transport -> HTTP ->
// loopback drive service -> back) takes to come back with its failure,
// against a plain Node.js HTTP client that sends the same request bytes and
// applies the same rules to the answer (a status other than 200 fails, a
// body beyond 64 MiB fails), each as soon as the answer shows it.
//
//   BUILD_DIR=build bench/drive/run big-answer [megabytes]
//   BUILD_DIR=build ROUNDS=7 node bench/drive/big_answer.js [megabytes]
//
// The service sends zero bytes (its scripted "bulk" answer), in three cases:
//   announced  200 with a Content-Length beyond the limit: bad at the headers
//   chunked    200 with no Content-Length: bad once 64 MiB have come
//   status     500 with a Content-Length of the same size: bad at the status line
// Each side runs in a process of its own (side.js), the service in a third.
// Per case both sides get one unmeasured call (warm-up), then ROUNDS measured
// calls each, one at a time, alternating which side goes first. Printed per
// side: the median time to the failure with the lowest and highest call, the
// median CPU time of a call (all threads of the side's process) and the code
// the call failed with; then the ratio of the medians and the peak memory.
const fs = require('node:fs');
const path = require('node:path');
const session = require('../../testing/demo/session');
const { startChild, cpusAllowed, placement, placeSides, placementLine } = require('../child');
const { median } = require('../stats');
const { commandLine } = require('./command_line');

const megabytes = Number(process.argv[2] || 100);
const rounds = Number(process.env.ROUNDS || 7);
const out = (line) => fs.writeSync(1, `${line}\n`);
const bytes = megabytes * 1000 * 1000;
if (!(bytes > 64 * 1024 * 1024)) {
  process.stderr.write('usage: big_answer.js [megabytes beyond the 64 MiB limit, 68 or more]\n');
  process.exit(2);
}

const cases = [
  { name: 'announced', bulk: { bytes } },
  { name: 'chunked', bulk: { bytes, chunked: true } },
  { name: 'status', bulk: { bytes, status: 500 } },
];

function startSide(name) {
  const devNull = fs.openSync('/dev/null', 'w');
  const side = startChild(name, path.join(__dirname, 'side.js'), [], { stdio: ['ignore', devNull, 'inherit', 'ipc'] });
  fs.closeSync(devNull);
  return side;
}

async function main() {
  const allowed = cpusAllowed();
  const where = placement(allowed);
  const service = await session.startDriveService();
  const addon = startSide('cirrolanode');
  const plain = startSide('plain');
  try {
    const { request } = await addon.ask({ op: 'setup', side: 'cirrolanode', port: service.port });
    await plain.ask({ op: 'setup', side: 'plain', port: service.port, request, maxSockets: 1 });
    placeSides(where, [addon.pid, plain.pid]);

    const cmd = process.env.BENCH_COMMAND || `node bench/drive/big_answer.js ${megabytes}`;
    out(commandLine(cmd, `ROUNDS=${rounds}`));
    out(`request: ${request.name}, answered with ${bytes} zero bytes by the loopback service`);
    out('peer: plain Node.js http client, same bytes, path and headers, failing a status other than 200 or a body ' +
        'beyond 64 MiB as soon as it shows');
    out(placementLine(allowed, where, 'the service'));
    out(`each case: 1 warm-up call + ${rounds} measured calls per side, one at a time, alternating`);
    for (const c of cases) {
      await session.control(service.port, '/test/reset', {});
      await session.control(service.port, '/test/script', { command: '*', action: 'bulk', times: 0, ...c.bulk });
      await addon.ask({ op: 'fail' });
      await plain.ask({ op: 'fail' });
      const got = { cirrolanode: [], plain: [] };
      for (let r = 0; r < rounds; r++) {
        const order = r % 2 ? [plain, addon] : [addon, plain];
        for (const side of order) got[side.name].push(await side.ask({ op: 'fail' }));
      }
      const line = (name) => {
        const ms = got[name].map((g) => g.ms);
        const codes = [...new Set(got[name].map((g) => g.code))].join(',');
        return { ms: median(ms), low: Math.min(...ms), high: Math.max(...ms),
          cpu: median(got[name].map((g) => g.cpuMs)), codes };
      };
      const a = line('cirrolanode');
      const p = line('plain');
      const f = (v) => (v < 10 ? v.toFixed(2) : v.toFixed(0));
      out(`${c.name.padEnd(9)}: cirrolanode ${f(a.ms)} ms [${f(a.low)}-${f(a.high)}] CPU ${f(a.cpu)} ms, code ${a.codes} | ` +
          `plain ${f(p.ms)} ms [${f(p.low)}-${f(p.high)}] CPU ${f(p.cpu)} ms, ${p.codes} | ` +
          `ratio ${(a.ms / p.ms).toFixed(2)} time, ${(a.cpu / p.cpu).toFixed(2)} CPU`);
    }
    await session.control(service.port, '/test/reset', {});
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
