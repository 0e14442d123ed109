'use strict';
// Peers the program must not serve, and peers that break the wire format:
// each gets a clear log line, and the program keeps serving the next.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { ChannelPeer, wire } = require('../../../testing/desktop_client');
const { startProbe, probePath, nextSlot } = require('./probe_helper');

const OTHER_USER = 65534;
const asOtherUser = ['--reuid=65534', '--regid=65534', '--clear-groups'];
const isRoot = process.geteuid() === 0;
const canSwitchUser = isRoot && spawnSync('setpriv', [...asOtherUser, 'true']).status === 0;
const probeReachable = canSwitchUser
  && spawnSync('setpriv', [...asOtherUser, 'test', '-x', probePath]).status === 0;

function onceClosed(socket) {
  return new Promise((resolve) => {
    if (socket.destroyed) resolve();
    else socket.once('close', resolve);
  });
}

// Bytes that arrive before a socket closes (null when nothing came).
function collectUntilClose(socket) {
  const chunks = [];
  socket.on('data', (c) => chunks.push(c));
  return onceClosed(socket).then(() => (chunks.length ? Buffer.concat(chunks) : null));
}

async function provedPeer(client) {
  const socket = await client.openChannel();
  const peer = new ChannelPeer(socket, { kind: client.kind, token: client.token });
  await peer.handshake();
  return peer;
}

test('a peer that cannot prove the token is refused; the right client is served afterwards', async (t) => {
  const { client } = await startProbe(t, { kind: 'login', transport: 'endpoint' });
  await assert.rejects(client.connect({ token: 'a-token-of-another-launch-0000' }),
    /the program refused the connection: wrong token proof/);
  await client.waitForLine(/refused peer process \d+: wrong token proof/, { stream: 'stderr' });

  // A hello without any proof.
  const socket = await client.openChannel();
  const decoder = new wire.FrameDecoder();
  const frames = [];
  socket.on('data', (c) => frames.push(...decoder.push(c).map((f) => JSON.parse(f))));
  while (!frames.length) await new Promise((r) => setTimeout(r, 10));
  socket.write(wire.encodeFrame({ type: 'hello', version: 1, nonce: wire.newNonce() }));
  await onceClosed(socket);
  assert.deepEqual(frames[1], { type: 'refused', reason: 'the hello carries no token proof' });

  await client.connect();
  assert.equal(await client.login.startUp(), 0);
  assert.equal((await nextSlot(client)).slot, 'startUp', 'only the proved client reached a slot');
  assert.doesNotMatch(client.stdout + client.stderr, new RegExp(client.token));
});

test('peers that never finish their handshake do not lock the desktop client out', async (t) => {
  const { client } = await startProbe(t, { kind: 'login', transport: 'endpoint' });
  const idle = [];
  t.after(() => idle.forEach((p) => p.socket.destroy()));
  for (let i = 0; i < 8; ++i) {
    const socket = await client.openChannel();
    const decoder = new wire.FrameDecoder();
    const peer = { socket, frames: [], closed: onceClosed(socket) };
    socket.on('data', (c) => peer.frames.push(...decoder.push(c).map((f) => JSON.parse(f))));
    idle.push(peer);
    // Each holds a handshake place once the program has greeted it.
    for (let waited = 0; !peer.frames.length; waited += 10) {
      assert.ok(waited < 10000, `idle peer ${i + 1} was not greeted`);
      await new Promise((r) => setTimeout(r, 10));
    }
  }
  // The program gives a peer 10 s for its hello; the client is served
  // long before any of the idle peers runs out of time.
  await client.connect({ timeoutMs: 5000 });
  assert.equal(await client.login.startUp(), 0);
  assert.equal((await nextSlot(client)).slot, 'startUp');

  await idle[0].closed;
  assert.deepEqual(idle[0].frames[1],
    { type: 'refused', reason: 'too many peers in their handshake; the oldest is closed' });
  assert.deepEqual(idle.slice(1).map((p) => p.socket.destroyed), Array(7).fill(false),
    'only the oldest idle peer was closed');
  await client.waitForLine(/refused peer process \d+: too many peers in their handshake; the oldest is closed/,
    { stream: 'stderr' });
});

test('broken frames end that connection with a clear log line; the program serves the next one', async (t) => {
  const { client } = await startProbe(t, { kind: 'login', transport: 'endpoint' });
  const secret = 'TICKET-0A1B2C3D-SECRET';
  const header = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };
  const cases = [
    {
      name: 'malformed JSON',
      bytes: wire.encodeFrame(Buffer.from(`{"type":"request","st":"${secret}",`)),
      log: /peer process \d+: malformed JSON frame of \d+ bytes \(.*\); connection dropped/,
    },
    {
      name: 'not an object',
      bytes: wire.encodeFrame(Buffer.from(`["${secret}"]`)),
      log: /malformed JSON frame of \d+ bytes \(the frame is not a JSON object\)/,
    },
    {
      name: 'not UTF-8',
      bytes: wire.encodeFrame(Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d])),
      log: /frame of 6 bytes is not UTF-8 text; connection dropped/,
    },
    {
      name: 'oversized',
      bytes: Buffer.concat([header(2 * 1024 * 1024), Buffer.from(secret)]),
      log: /sent a bad frame: frame of 2097152 bytes exceeds the limit of 1048576 bytes; connection dropped/,
    },
    {
      name: 'empty',
      bytes: header(0),
      log: /sent a bad frame: empty frame \(length 0\); connection dropped/,
    },
    {
      name: 'closed mid-frame',
      bytes: Buffer.concat([header(100), Buffer.from(secret)]),
      end: true,
      log: new RegExp(`closed the connection in the middle of a frame \\(${secret.length} of 100 payload bytes arrived\\); dropped`),
    },
    {
      name: 'closed inside the header',
      bytes: Buffer.from([0, 0]),
      end: true,
      log: /closed the connection in the middle of a frame \(2 of 4 header bytes arrived\)/,
    },
  ];
  for (const c of cases) {
    const peer = await provedPeer(client);
    const closed = onceClosed(peer.socket);
    const before = client.stderr.length;
    if (c.end) peer.socket.end(c.bytes);
    else peer.socket.write(c.bytes);
    await closed;
    await client.waitForLine(c.log, { stream: 'stderr' });
    assert.ok(client.stderr.length > before, c.name);
  }
  // A peer that has proved nothing may not send large frames at all.
  const raw = await client.openChannel();
  const rawDone = collectUntilClose(raw);
  raw.write(Buffer.concat([header(5000), Buffer.alloc(5000, 0x20)]));
  await rawDone;
  await client.waitForLine(/sent a bad frame: frame of 5000 bytes exceeds the limit of 4096 bytes/, { stream: 'stderr' });

  assert.doesNotMatch(client.stderr, new RegExp(secret), 'frame content never reaches the log');
  await client.connect();
  assert.equal(await client.login.refreshToken(), 0);
  assert.equal((await nextSlot(client)).slot, 'refreshToken');
});

test('a broken frame on the handed-down socket ends it; the program keeps running', async (t) => {
  const { client } = await startProbe(t, { kind: 'login' });
  await client.connect();
  client.peer.socket.write(wire.encodeFrame(Buffer.from('{oops')));
  await client.waitForLine(/launcher connection \(process \d+\): malformed JSON frame/, { stream: 'stderr' });
  await client.waitForLine(/the launcher's connection has ended; no other client can reach this channel/,
    { stream: 'stderr' });
  client.writeLine({ cmd: 'loginSuccess', msg: {} });
  const done = await client.waitForJson((e) => e.event === 'done');
  assert.equal(done.rc, 0, 'the program still runs and queues');
  assert.equal(client.exitInfo, null);
});

test('without the launcher token the channel stays closed', async (t) => {
  const { client, ready } = await startProbe(t, { kind: 'login', transport: 'endpoint', token: null });
  assert.equal(ready.listen, -1);
  await client.waitForLine(
    /the launcher gave no usable token \(CIRROLA_DUCT_TOKEN is not set\); the channel stays closed/, { stream: 'stderr' });
  assert.equal(fs.existsSync(client.endpoint), false);

  const short = await startProbe(t, { kind: 'login', token: 'short' });
  assert.equal(short.ready.listen, -1);
  await short.client.waitForLine(/CIRROLA_DUCT_TOKEN is shorter than 16 bytes/, { stream: 'stderr' });
});

test('a channel folder that others could reach is not used', async (t) => {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'duct-open-'));
  t.after(() => fs.rmSync(runtime, { recursive: true, force: true }));
  fs.mkdirSync(path.join(runtime, 'cirrola-duct'), { mode: 0o700 });
  fs.chmodSync(path.join(runtime, 'cirrola-duct'), 0o755);
  const { client, ready } = await startProbe(t, {
    kind: 'login', transport: 'endpoint', env: { XDG_RUNTIME_DIR: runtime },
  });
  assert.equal(ready.listen, -1);
  await client.waitForLine(/the channel folder .*cirrola-duct has mode 0755; group and others must have no access \(0700\); the channel stays closed/,
    { stream: 'stderr' });
});

test('peers of another user', { skip: !canSwitchUser && 'needs root and setpriv' }, async (t) => {
  await t.test('cannot reach the endpoint in the private folder', async (t) => {
    const { client } = await startProbe(t, { kind: 'login', transport: 'endpoint' });
    const script = `require('net').createConnection(${JSON.stringify(client.endpoint)})
      .on('connect', () => { console.log('connected'); process.exit(0); })
      .on('error', (e) => { console.log(e.code); process.exit(0); });`;
    const r = spawnSync('setpriv', [...asOtherUser, process.execPath, '-e', script], { encoding: 'utf8' });
    assert.equal(r.stdout.trim(), 'EACCES');
  });

  await t.test('a program of another user refuses the launcher\'s handed-down socket (SO_PEERCRED)',
    { skip: !probeReachable && 'the probe is not executable by the other user' }, async (t) => {
      const { client, ready } = await startProbe(t, {
        kind: 'login', program: 'setpriv', args: [...asOtherUser, probePath, '--kind', '4097'],
      });
      assert.equal(ready.listen, 0);
      await client.waitForLine(new RegExp(`refused a handed-down connection: peer process ${process.pid} runs as user 0, not as this program's user ${OTHER_USER}`),
        { stream: 'stderr' });
      // The program closed its end without a hello.
      await assert.rejects(client.connect({ timeoutMs: 3000 }),
        /handed-down socket is closed|connection ended during the handshake/);
    });

  await t.test('a program of another user refuses this user\'s connection at its endpoint (SO_PEERCRED)',
    { skip: !probeReachable && 'the probe is not executable by the other user' }, async (t) => {
      // The other user's own private runtime folder; root can reach into it.
      const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'duct-other-'));
      t.after(() => fs.rmSync(runtime, { recursive: true, force: true }));
      fs.chownSync(runtime, OTHER_USER, OTHER_USER);
      fs.chmodSync(runtime, 0o700);
      const { client, ready } = await startProbe(t, {
        kind: 'login', transport: 'endpoint', env: { XDG_RUNTIME_DIR: runtime },
        program: 'setpriv', args: [...asOtherUser, probePath, '--kind', '4097'],
      });
      assert.equal(ready.listen, 0);
      // The stand-in's own check refuses a folder and socket of another user.
      await assert.rejects(client.connect(), /belongs to user 65534, not to user 0/);
      // Past that check, the program refuses by the peer's credentials and says nothing.
      const raw = await client.openChannel({ check: false });
      assert.equal(await collectUntilClose(raw), null, 'closed without a hello');
      await client.waitForLine(/refused a connection: peer process \d+ runs as user 0, not as this program's user 65534/,
        { stream: 'stderr' });
    });
});
