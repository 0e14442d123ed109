'use strict';
// One side of the drive-call benchmark, in a process of its own so that its
// CPU time and peak memory are its own: "cirrolanode" (the whole road through
// the add-on) or "plain" (a Node.js keep-alive HTTP client sending the same
// request bytes, path and headers). Driven by calls.js and big_answer.js over
// the IPC channel:
//   { op: 'setup', ... } -> { ready, request? }
//   { op: 'round', calls, width } -> { rate, cpuUs, calls }
//   { op: 'fail' } -> { ms, cpuMs, code }: one call whose answer must fail
//   { op: 'end' } -> { maxRssKb }
const http = require('node:http');
const { addonPath } = require('../../testing/addons');
const session = require('../../testing/demo/session');

// Runs |one| |total| times with |width| calls in flight.
async function run(total, width, one) {
  let started = 0;
  const lane = async () => {
    while (started < total) {
      started++;
      await one();
    }
  };
  await Promise.all(Array.from({ length: width }, lane));
}

function get(port, route) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: route }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve(JSON.parse(Buffer.concat(parts).toString())));
    }).on('error', reject);
  });
}

// The add-on's road: fetchDir of the root through CirrolaSDKV8.
async function addonSide({ port }) {
  const addon = require(addonPath('cirrolanode'));
  const app = session.startUp(addon, { port, id: 3, appInfo: { appId: 1, appVersion: '1.0.0' } });
  const login = await session.signIn(app.kls, 'bench');
  if (!login.ok) throw new Error('sign-in failed');
  const one = async () => {
    const [code, dir] = await session.call(app.sdk, 'fetchDir', session.ROOT);
    if (code !== 0 || dir.dir_name() !== 'root') throw new Error(`fetchDir answered ${code}`);
  };
  const failing = async () => {
    const [code] = await session.call(app.sdk, 'fetchDir', session.ROOT);
    if (code === 0) throw new Error('fetchDir succeeded where its answer must fail');
    return code;
  };
  await one();
  // The exact request the SDK sent, for the plain client to replay.
  const sent = (await get(port, '/test/received')).filter((e) => e.hex && e.name).pop();
  return { one, failing, request: { name: sent.name, hex: sent.hex }, close: () => app.close() };
}

// The plain client: the same bytes to the same route, one socket per call in flight.
async function plainSide({ port, request, maxSockets }) {
  const body = Buffer.from(request.hex, 'hex');
  const route = `/kls/request?cmd=${encodeURIComponent(request.name)}`;
  const agent = new http.Agent({ keepAlive: true, maxSockets });
  let seq = 1;
  const one = () => new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: route, method: 'POST', agent,
      headers: { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length,
        'X-Kls-Seq': String(seq++), 'X-Kls-App-Id': '1', 'X-Kls-App-Version': '1.0.0' } }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => {
        const got = Buffer.concat(parts);
        if (res.statusCode !== 200 || !got.length || res.headers['x-kls-biz-code']) {
          reject(new Error(`plain answer ${res.statusCode}`));
        } else {
          resolve();
        }
      });
    });
    req.on('error', reject);
    req.end(body);
  });
  // The same request with the network-service SDK's rules for an answer: a
  // status other than 200 fails, and so does a body beyond 64 MiB, each as
  // soon as it is known (the headers, or the byte beyond the limit).
  const failing = () => new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: route, method: 'POST', agent,
      headers: { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length,
        'X-Kls-Seq': String(seq++), 'X-Kls-App-Id': '1', 'X-Kls-App-Version': '1.0.0' } }, (res) => {
      const fail = (why) => {
        res.destroy();
        resolve(why);
      };
      if (res.statusCode !== 200) return fail(res.statusCode);
      if (Number(res.headers['content-length']) > MAX_ANSWER) return fail('too large');
      const parts = [];
      let size = 0;
      res.on('data', (d) => {
        size += d.length;
        if (size > MAX_ANSWER) fail('too large');
        else parts.push(d);
      });
      res.on('end', () => reject(new Error('the answer was taken whole')));
      return undefined;
    });
    req.on('error', reject);
    req.end(body);
  });
  await one();
  return { one, failing, close: () => agent.destroy() };
}

const MAX_ANSWER = 64 * 1024 * 1024;
let side = null;

async function handle(m) {
  switch (m.op) {
    case 'setup': {
      side = m.side === 'cirrolanode' ? await addonSide(m) : await plainSide(m);
      return { ready: true, request: side.request };
    }
    case 'round': {
      const cpu0 = process.cpuUsage();
      const t0 = process.hrtime.bigint();
      await run(m.calls, m.width, side.one);
      const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
      const cpu = process.cpuUsage(cpu0);
      return { rate: m.calls / seconds, cpuUs: (cpu.user + cpu.system) / m.calls };
    }
    case 'fail': {
      const cpu0 = process.cpuUsage();
      const t0 = process.hrtime.bigint();
      const code = await side.failing();
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      const cpu = process.cpuUsage(cpu0);
      return { ms, cpuMs: (cpu.user + cpu.system) / 1000, code };
    }
    case 'end': {
      if (side) side.close();
      return { maxRssKb: process.resourceUsage().maxRSS };
    }
    default:
      throw new Error(`unknown request ${m.op}`);
  }
}

process.on('message', (m) => {
  handle(m).then(
    (reply) => {
      process.send(reply);
      if (m.op === 'end') process.disconnect();
    },
    (e) => process.send({ error: String(e.stack || e) }));
});
