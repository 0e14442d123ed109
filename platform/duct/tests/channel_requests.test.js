'use strict';
// The desktop client's requests, from the stand-in to the registered client
// object of a real program (duct_probe).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startProbe, nextSlot } = require('./probe_helper');

const proxyOptions = {
  type: 1,
  address: '代理.example',
  port: '08080',
  account: 'user "quoted" \\ name',
  password: 'pässwörd 🙂',
};

test('login requests reach the object in slot order, on the channel thread, and the token leaves the environment', async (t) => {
  const { client, ready } = await startProbe(t, { kind: 'login' });
  assert.equal(ready.listen, 0);
  assert.equal(ready.tokenLeftInEnvironment, false);
  // Not even the process's original environment block still holds it.
  const environ = fs.readFileSync(`/proc/${client.child.pid}/environ`);
  assert.equal(environ.includes(Buffer.from(client.token)), false);
  await client.connect();

  // All nine sent at once, without waiting for replies.
  const codes = await Promise.all([
    client.login.startUp(),
    client.login.logOut(),
    client.login.refreshToken(),
    client.login.reserved3(),
    client.login.exit(),
    client.login.reserved5(-2147483648, 2147483647),
    client.login.queryNetProxy(),
    client.login.showLoginView(),
    client.login.netProxyChanged(7, proxyOptions),
  ]);
  assert.deepEqual(codes, [0, 0, 0, 0, 0, 0, 0, 0, 0]);

  const order = ['startUp', 'logOut', 'refreshToken', 'reserved3', 'exit', 'reserved5', 'queryNetProxy',
    'showLoginView', 'netProxyChanged'];
  const seen = [];
  for (let i = 0; i < order.length; i++) seen.push(await nextSlot(client));
  assert.deepEqual(seen.map((e) => e.slot), order);
  for (const e of seen) {
    assert.equal(e.client, 'login');
    assert.equal(e.onMainThread, false);
    assert.equal(e.thread, 'duct-reader');
  }
  assert.equal(seen[5].first, -2147483648);
  assert.equal(seen[5].second, 2147483647);
  assert.equal(seen[8].kind, 7);
  assert.deepEqual(seen[8].options, proxyOptions);
});

test('proxy settings sent with netProxyChanged come back unchanged on queryNetProxy', async (t) => {
  const { client } = await startProbe(t, { kind: 'login' });
  await client.connect();
  await client.login.queryNetProxy();
  const empty = await client.waitFor('netProxy');
  assert.deepEqual(empty.body, { kind: 0, options: { type: 0, address: '', port: '', account: '', password: '' } });

  await client.login.netProxyChanged(1, proxyOptions);
  await client.login.queryNetProxy();
  const back = await client.waitFor('netProxy');
  assert.deepEqual(back.body, { kind: 1, options: proxyOptions });
});

test('play requests keep every field, the 64-bit account number intact', async (t) => {
  const { client } = await startProbe(t, { kind: 'player' });
  await client.connect();
  const request = {
    fileId: 'file-0001',
    reservedText: 'kept',
    title: '视频 "clip" \\ 🙂.mp4',
    sourceUrl: 'https://media.example/v.mp4?sig=a%2Fb&e=1',
    hdUrl: 'https://media.example/v_hd.mp4',
    cookie: 'session=abc; path=/; x="y"',
    reservedInts: [-2147483648, -1, 0, 1, 2, 2147483647],
    vipLevel: 2,
    uin: 18446744073709551615n,
  };
  assert.equal(await client.player.play(request), 1, 'the slot result is the reply code');
  const e = await nextSlot(client, 'play');
  assert.equal(e.thread, 'duct-reader');
  assert.equal(e.onMainThread, false);
  for (const key of ['fileId', 'reservedText', 'title', 'sourceUrl', 'hdUrl', 'cookie', 'reservedInts', 'vipLevel']) {
    assert.deepEqual(e[key], request[key], key);
  }
  assert.equal(e.uin, '18446744073709551615');

  await client.player.play({ uin: '9007199254740993' });  // 2^53 + 1: no rounding through a double
  assert.equal((await nextSlot(client, 'play')).uin, '9007199254740993');
  await client.player.play({});
  const defaults = await nextSlot(client, 'play');
  assert.equal(defaults.uin, '0');
  assert.deepEqual(defaults.reservedInts, [0, 0, 0, 0, 0, 0]);

  assert.equal(await client.player.exit(), 1);
  assert.equal((await nextSlot(client)).slot, 'exit');
});

test('a request the program cannot serve is answered with a reason and the connection stays', async (t) => {
  const { client } = await startProbe(t, { kind: 'player' });
  await client.connect();
  const cases = [
    [['video', 'play', { uin: 12345 }], /"uin" is not an unsigned 64-bit number in decimal text/],
    [['video', 'play', { uin: '18446744073709551616' }], /"uin" is not an unsigned 64-bit number/],
    [['video', 'play', { vipLevel: 'gold' }], /"vipLevel" is not a 32-bit integer/],
    [['video', 'play', { reservedInts: [1, 2] }], /"reservedInts" is not an array of 6 integers/],
    [['video', 'rewind', {}], /unknown video slot "rewind"/],
    [['login', 'startUp', {}], /no login client is registered/],
    [['desk', 'startUp', {}], /unknown client "desk"/],
    [['video', `slot\n${'x'.repeat(95)}`, {}], /unknown video slot \(a name of 100 bytes\)/],
  ];
  for (const [args, message] of cases) {
    await assert.rejects(client.request(...args), message);
  }
  assert.equal(await client.player.play({ fileId: 'after' }), 1);
  const e = await nextSlot(client, 'play');
  assert.equal(e.fileId, 'after', 'no refused request reached the object');
  await client.waitForLine(/request \d+ not served: "uin" is not an unsigned 64-bit number/, { stream: 'stderr' });
});
