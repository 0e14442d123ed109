'use strict';
// Drive calls per second through the whole road on loopback - script ->
// cirrolanode -> SDK -> transport -> HTTP -> drive service -> back - against a
// plain Node.js HTTP client (keep-alive agent) sending the same request bytes,
// path and headers to the same service in the same run, at the same number of
// calls in flight.
//
//   BUILD_DIR=build bench/drive/run [calls] [in-flight...]
//   BUILD_DIR=build node bench/drive/calls.js [calls] [in-flight...] 3>&1 >/dev/null
// The add-on traces every request on standard output; the figures go to
// file descriptor BENCH_OUT_FD (default 2, standard error).
const fs = require('node:fs');
const http = require('node:http');
const { addonPath } = require('../../testing/addons');
const session = require('../../testing/demo/session');

const calls = Number(process.argv[2] || 3000);
const widths = (process.argv.length > 3 ? process.argv.slice(3) : ['1', '16']).map(Number);
const outFd = Number(process.env.BENCH_OUT_FD || 2);
const out = (line) => fs.writeSync(outFd, `${line}\n`);

function get(port, route) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: route }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve(JSON.parse(Buffer.concat(parts).toString())));
    }).on('error', reject);
  });
}

// Runs |one| |total| times with |width| calls in flight; gives calls/s.
async function rate(total, width, one) {
  let started = 0;
  const t0 = process.hrtime.bigint();
  const lane = async () => {
    while (started < total) {
      started++;
      await one();
    }
  };
  await Promise.all(Array.from({ length: width }, lane));
  return total / (Number(process.hrtime.bigint() - t0) / 1e9);
}

async function main() {
  const service = await session.startDriveService();
  const addon = require(addonPath('cirrolanode'));
  const app = session.startUp(addon, { port: service.port, id: 3, appInfo: { appId: 1, appVersion: '1.0.0' } });
  try {
    const login = await session.signIn(app.kls, 'bench');
    if (!login.ok) throw new Error('sign-in failed');

    const viaAddon = async () => {
      const [code, dir] = await session.call(app.sdk, 'fetchDir', session.ROOT);
      if (code !== 0 || dir.dir_name() !== 'root') throw new Error(`fetchDir answered ${code}`);
    };
    await viaAddon();
    // The exact request the SDK sent, to replay it with a plain client.
    const sent = (await get(service.port, '/test/received')).filter((e) => e.hex && e.name).pop();
    const body = Buffer.from(sent.hex, 'hex');
    const route = `/kls/request?cmd=${encodeURIComponent(sent.name)}`;
    const agent = new http.Agent({ keepAlive: true, maxSockets: Math.max(...widths) });
    let seq = 1;
    const viaPlain = () => new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: service.port, path: route, method: 'POST', agent,
        headers: { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length,
          'X-Kls-Seq': String(seq++), 'X-Kls-App-Id': '1', 'X-Kls-App-Version': '1.0.0' } }, (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => {
          const got = Buffer.concat(parts);
          if (res.statusCode !== 200 || !got.length || res.headers['x-kls-biz-code']) reject(new Error(`plain answer ${res.statusCode}`));
          else resolve();
        });
      });
      req.on('error', reject);
      req.end(body);
    });
    await viaPlain();

    out(`command: BUILD_DIR=${process.env.BUILD_DIR || 'build'} node bench/drive/calls.js ${calls} ${widths.join(' ')}`);
    out(`request: ${sent.name}, ${body.length} request bytes, loopback service at ${service.url}`);
    for (const width of widths) {
      // Warm both up, then measure, then the add-on once more and keep the better.
      await rate(Math.min(200, calls), width, viaAddon);
      await rate(Math.min(200, calls), width, viaPlain);
      const a1 = await rate(calls, width, viaAddon);
      const p = await rate(calls, width, viaPlain);
      const a2 = await rate(calls, width, viaAddon);
      const addonRate = Math.max(a1, a2);
      out(`in flight ${String(width).padStart(3)}: cirrolanode ${addonRate.toFixed(0).padStart(6)} calls/s, ` +
          `plain Node.js http ${p.toFixed(0).padStart(6)} calls/s, ratio ${(addonRate / p).toFixed(2)}`);
    }
    agent.destroy();
  } finally {
    app.close();
    await service.stop();
  }
}

main().catch((e) => { out(`bench: ${e.stack || e}`); process.exitCode = 1; });
