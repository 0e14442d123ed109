'use strict';
// The program's notifications, from a real program (duct_probe) to the
// desktop-client stand-in, and the completions that wait for its answers.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startProbe, nextSlot } = require('./probe_helper');

const loginMsg = {
  uin: '18446744073709551615',
  st: '0A1B2C3D4E5F60718293A4B5C6D7E8F9',
  stKey: '00112233445566778899AABBCCDDEEFF',
  webSt: '',
  code: '',
  loginType: 0,
};

test('login results arrive with every field unchanged', async (t) => {
  const { client } = await startProbe(t, { kind: 'login' });
  await client.connect();
  client.writeLine({ cmd: 'loginSuccess', msg: loginMsg, completion: true });
  const success = await client.waitFor('loginSuccess');
  assert.deepEqual(success.body, loginMsg);
  const answered = await client.waitForJson((e) => e.event === 'answered');
  assert.equal(answered.name, 'loginSuccess');
  assert.equal(answered.result, 0);
  assert.equal(answered.thread, 'duct-reader');

  const codeLogin = { uin: '', st: '', stKey: '', webSt: '', code: '代码-🙂-"x"', loginType: 1 };
  client.writeLine({ cmd: 'refreshTokenOk', msg: codeLogin });
  assert.deepEqual((await client.waitFor('refreshTokenOk')).body, codeLogin);

  const proxy = { kind: 1, options: { type: 1, address: 'p.example', port: '3128', account: 'a', password: 'pw' } };
  client.writeLine({ cmd: 'netProxy', ...proxy });
  assert.deepEqual((await client.waitFor('netProxy')).body, proxy);
});

test('the player asks the client to open a page', async (t) => {
  const { client } = await startProbe(t, { kind: 'player' });
  await client.connect();
  const url = 'https://www.example/vip?aid=cz_electron_video&x=%E4%BD%A0';
  client.writeLine({ cmd: 'videoOpenUrl', url });
  assert.deepEqual((await client.waitFor('videoOpenUrl')).body, { url });
});

test('the completion of clientClosed runs only once the client has answered', async (t) => {
  await t.test('answered at once', async (t) => {
    const { client } = await startProbe(t, { kind: 'login' });
    await client.connect();
    client.writeLine({ cmd: 'clientClosed' });
    const note = await client.waitFor('clientClosed');
    const answered = await client.waitForJson((e) => e.event === 'answered');
    assert.equal(answered.name, 'clientClosed');
    assert.ok(note.answeredAt !== null);
  });

  await t.test('answered after a delay', async (t) => {
    const { client } = await startProbe(t, { kind: 'login', clientClosedAnswer: 400 });
    await client.connect();
    client.writeLine({ cmd: 'clientClosed' });
    const note = await client.waitFor('clientClosed');
    assert.equal(note.answeredAt, null);
    await client.waitForJson((e) => e.event === 'answered' && e.name === 'clientClosed');
    assert.ok(note.answeredAt !== null, 'the program heard back only after the answer was sent');
    assert.ok(note.answeredAt >= note.receivedAt + 400);
  });

  await t.test('never answered: no completion, the program keeps serving, a late answer still completes', async (t) => {
    const { client } = await startProbe(t, { kind: 'login', clientClosedAnswer: 'never' });
    await client.connect();
    client.writeLine({ cmd: 'clientClosed' });
    const note = await client.waitFor('clientClosed');
    await assert.rejects(client.waitForJson((e) => e.event === 'answered', { timeoutMs: 1000 }), /timed out/);
    assert.equal(await client.login.showLoginView(), 0);
    await nextSlot(client, 'showLoginView');
    client.answer(note, 3);
    const answered = await client.waitForJson((e) => e.event === 'answered');
    assert.equal(answered.result, 3);
  });
});

test('notifications sent before the client connects are delivered after its handshake, in order', async (t) => {
  const { client, ready } = await startProbe(t, { kind: 'login', transport: 'endpoint' });
  assert.equal(ready.listen, 0);
  client.writeLine({ cmd: 'loginSuccess', msg: loginMsg });
  client.writeLine({ cmd: 'netProxy', kind: 0, options: {} });
  await client.waitForJson((e) => e.event === 'done' && e.cmd === 'netProxy');
  assert.equal(client.notifications.length, 0);
  await client.connect();
  await client.waitFor('netProxy');
  assert.deepEqual(client.notifications.map((n) => n.name), ['loginSuccess', 'netProxy']);
});

test('UnInit closes the channel and removes the endpoint; listening again serves a new connection', async (t) => {
  const { client } = await startProbe(t, { kind: 'login', transport: 'endpoint' });
  await client.connect();
  const endpoint = client.endpoint;
  assert.equal(fs.statSync(endpoint).mode & 0o777, 0o600);
  const gone = new Promise((resolve) => client.once('disconnect', resolve));
  client.writeLine({ cmd: 'uninit' });
  await gone;
  assert.equal(fs.existsSync(endpoint), false);

  client.writeLine({ cmd: 'loginSuccess', msg: loginMsg });
  const refused = await client.waitForJson((e) => e.event === 'done' && e.cmd === 'loginSuccess');
  assert.equal(refused.rc, -1, 'a notification after UnInit is refused');
  await client.waitForLine(/"loginSuccess" not sent: the channel is closed/, { stream: 'stderr' });

  client.writeLine({ cmd: 'listen' });
  assert.equal((await client.waitForJson((e) => e.event === 'done' && e.cmd === 'listen')).rc, 0);
  await client.connect();
  assert.equal(await client.login.startUp(), 0);
});
