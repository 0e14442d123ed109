'use strict';
// What the desktop client's end checks before it trusts a program: the
// endpoint's folder and socket, the announced kind and the program's proof
// of the token. The "program" here is a small Node process that gets one of
// them wrong.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { DesktopClient, wire } = require('../../../testing/desktop_client');

const wirePath = require.resolve('../../../testing/desktop_client/wire');

// Listens at the login endpoint like a program would, then misbehaves as
// FAKE_MODE says: 'kind' announces the player's kind, 'proof' answers with a
// proof of another token, 'open-folder' leaves its folder open to others.
const fakeProgram = `
const fs = require('fs');
const net = require('net');
const wire = require(${JSON.stringify(wirePath)});
const mode = process.env.FAKE_MODE;
const token = process.env.CIRROLA_DUCT_TOKEN;
const folder = wire.endpointFolder(process.env.XDG_RUNTIME_DIR);
fs.mkdirSync(folder, { mode: 0o700 });
if (mode === 'open-folder') fs.chmodSync(folder, 0o755);
const server = net.createServer((socket) => {
  const decoder = new wire.FrameDecoder();
  const kind = mode === 'kind' ? 4098 : 4097;
  const nonce = wire.newNonce();
  socket.write(wire.encodeFrame({ type: 'hello', version: 1, kind, nonce }));
  socket.on('data', (chunk) => {
    for (const f of decoder.push(chunk)) {
      const hello = JSON.parse(f);
      const key = mode === 'proof' ? 'not-the-launch-token-0000' : token;
      socket.write(wire.encodeFrame({ type: 'welcome', proof: wire.makeProof(key, 'program', kind, nonce, hello.nonce) }));
    }
  });
});
server.listen(wire.endpointPath(process.env.XDG_RUNTIME_DIR, 4097), () => console.log('listening'));
`;

async function startFake(t, mode) {
  const client = new DesktopClient({ kind: 'login', transport: 'endpoint' });
  t.after(() => client.stop());
  await client.start(process.execPath, ['-e', fakeProgram], { connect: false, env: { FAKE_MODE: mode } });
  await client.waitForLine('listening');
  return client;
}

test('a program that cannot prove the token is not trusted', async (t) => {
  const client = await startFake(t, 'proof');
  await assert.rejects(client.connect(), /the program could not prove the token; connection closed/);
  assert.equal(client.peer, null);
});

test('a program that announces another channel kind is not used', async (t) => {
  const client = await startFake(t, 'kind');
  await assert.rejects(client.connect(), /the program serves channel kind 4098, not 4097/);
});

test('the same program with the right proof is trusted (the fake is otherwise sound)', async (t) => {
  const client = await startFake(t, 'good');
  await client.connect();
  assert.ok(client.peer.proved);
});

test('an endpoint folder open to others is refused before connecting', async (t) => {
  const client = await startFake(t, 'open-folder');
  await assert.rejects(client.connect(), /the channel folder .*cirrola-duct has mode 755; expected no access for group and others/);
});

test('an endpoint socket of another user is refused before connecting', { skip: process.geteuid() !== 0 && 'needs root' },
  async (t) => {
    const client = await startFake(t, 'good');
    fs.chownSync(client.endpoint, 65534, 65534);
    await assert.rejects(client.connect(), /the socket .*channel-4097\.sock belongs to user 65534, not to user 0/);
    // A folder that is a symbolic link to a private folder is refused too.
    const link = path.join(client.runtimeDir, 'linked');
    fs.symlinkSync(path.dirname(client.endpoint), link);
    assert.throws(() => wire.checkEndpoint(path.join(link, 'channel-4097.sock')), /is not a directory \(or is a symbolic link\)/);
  });
