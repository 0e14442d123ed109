'use strict';
// The loopback services as child processes (child_service.js through each
// service's main.js): the port line, the three ways to stop, and a failed
// start.
const test = require('node:test');
const assert = require('node:assert');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');

const top = path.resolve(__dirname, '../../..');
const services = [
  { name: 'drive_service', args: [path.join(top, 'testing/drive_service/main.js'),
    '--proto', path.join(top, 'proto/cirrola_lite_message.proto')] },
  { name: 'sso_service', args: [path.join(top, 'testing/sso_service/main.js')] },
];

function start(args) {
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, err })));
  const port = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      const m = /^PORT (\d+)\n/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    ended.then((e) => reject(new Error(`ended before its port: ${JSON.stringify(e)}`)));
  });
  return { child, port, ended };
}

function connects(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

const stops = [
  ['standard input closes', (c) => c.stdin.end()],
  ['SIGTERM', (c) => c.kill('SIGTERM')],
  ['SIGINT', (c) => c.kill('SIGINT')],
];

for (const service of services) {
  test(`${service.name}: listens on its port and ends with 0 when ${stops.map((s) => s[0]).join(', ')}`, { timeout: 60000 }, async () => {
    for (const [how, stop] of stops) {
      const run = start(service.args);
      const port = await run.port;
      assert.ok(await connects(port), `${how}: nothing listens on ${port}`);
      stop(run.child);
      const { code, signal } = await run.ended;
      assert.deepStrictEqual({ code, signal }, { code: 0, signal: null }, how);
      assert.strictEqual(await connects(port), false, `${how}: ${port} still answers`);
    }
  });

  test(`${service.name}: a port already taken is a failed start, said on standard error`, { timeout: 60000 }, async (t) => {
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
    t.after(() => holder.close());
    const run = start([...service.args, '--port', String(holder.address().port)]);
    run.port.catch(() => {});
    const { code, err } = await run.ended;
    assert.strictEqual(code, 1);
    assert.match(err, new RegExp(`^${service.name}: Error: listen EADDRINUSE`));
  });
}
