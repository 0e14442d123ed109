'use strict';
// The loopback sign-on service on its own, driven by the script client.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { SsoService } = require('../service');
const { SsoClient } = require('../client');
const pg = require('../crypto');

const SID = 549000910;

async function withService(fn) {
  const service = new SsoService();
  const port = await service.start(0);
  const client = new SsoClient(`http://127.0.0.1:${port}`);
  try {
    await fn(client, service, port);
  } finally {
    await service.stop();
  }
}

test('a password login proves the digest and both sides check each other', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'alice', password: 'pw', uin: '18446744073709551615', nickName: '阿丽' });
  const r = await c.login({ account: 'alice', password: 'pw', serviceId: SID, remember: true });
  assert.equal(r.status, 200);
  assert.equal(r.serverVerified, true);
  assert.deepEqual(r.body.account, { uin: '18446744073709551615', account: 'alice', nickName: '阿丽', accountType: 1 });
  assert.equal(r.session.sessionKey.length, 32);
  assert.equal(r.serviceTicketKey.length, 16);
  // The key in the answer is hidden: only the exchange's keys reveal it.
  const tickets = await c.get('/test/tickets');
  assert.equal(r.serviceTicketKey.toString('hex'), tickets[0].serviceTicketKey);
  assert.notEqual(r.body.tickets.serviceTicketKeyWrapped, tickets[0].serviceTicketKey);
  assert.equal(r.body.tickets.serviceTicket, tickets[0].serviceTicket);
  const check = await c.post('/sso/v1/ticket/check', { serviceTicket: tickets[0].serviceTicket.toUpperCase() });
  assert.deepEqual([check.valid, check.uin, check.serviceId], [true, '18446744073709551615', SID]);
  const web = await c.post('/sso/v1/ticket/check', { httpTicket: tickets[0].httpTicket });
  assert.equal(web.valid, true);
  assert.equal((await c.post('/sso/v1/ticket/check', { serviceTicket: 'ab' })).valid, false);

  // Nothing the client sent is the digest or the password.
  const digest = pg.passwordDigest('pw').toString('hex');
  for (const req of await c.get('/test/requests')) {
    const text = JSON.stringify(req.body);
    assert.ok(!text.includes(digest) && !text.includes('"pw"'));
  }
  // The same proof is good once.
  const replay = await c.request('/sso/v1/auth/finish', r.finishRequest);
  assert.equal(replay.status, 401);
  assert.equal(replay.body.error.type, 8);
}));

test('refusals come with their error types, restrictions only after the password', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'bob', password: 'pw' });
  const type = async (opts) => (await c.login({ serviceId: SID, ...opts })).body.error.type;
  assert.equal(await type({ account: 'bob', password: 'nope' }), 3);
  assert.equal(await type({ account: 'nobody', password: 'pw' }), 78);
  await c.post('/test/accounts/update', { account: 'bob', locked: true });
  assert.equal(await type({ account: 'bob', password: 'nope' }), 3);
  assert.equal(await type({ account: 'bob', password: 'pw' }), 51);
  await c.post('/test/accounts/update', { account: 'bob', locked: 54 });
  assert.equal(await type({ account: 'bob', password: 'pw' }), 54);
  await c.post('/test/accounts/update', { account: 'bob', locked: false, verify: '请先验证' });
  const v = await c.login({ account: 'bob', password: 'pw', serviceId: SID });
  assert.deepEqual([v.status, v.body.error.type, v.body.error.reason], [403, 6, '请先验证']);
  await c.post('/test/accounts/update', { account: 'bob', verify: false, password: 'new' });
  assert.equal((await c.login({ account: 'bob', password: 'new', serviceId: SID })).status, 200);
  // An attempt finished too late counts as timed out.
  await c.post('/test/config', { authTimeout: 0 });
  assert.equal(await type({ account: 'bob', password: 'new' }), 1);
}));

test('sessions: remembered logins replace them, ticket requests use them, sign-out revokes them', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'carol', password: 'pw', uin: '42' });
  const first = await c.login({ account: 'carol', password: 'pw', serviceId: SID, remember: true });
  const ticket = await c.login({ account: '42', session: first.session, purpose: 'ticket', serviceId: 1234 });
  assert.equal(ticket.status, 200);
  assert.equal(ticket.body.session, undefined);
  assert.equal((await c.get('/test/tickets')).pop().serviceId, 1234);

  const again = await c.login({ account: 'carol', session: first.session, serviceId: SID, remember: true });
  assert.equal(again.status, 200);
  assert.notEqual(again.session.sessionId, first.session.sessionId);
  const stale = await c.login({ account: 'carol', session: first.session, purpose: 'ticket', serviceId: SID });
  assert.equal(stale.body.error.type, 8);
  // A session belongs to its account.
  await c.post('/test/accounts', { account: 'dave', password: 'pw' });
  const other = await c.login({ account: 'dave', session: again.session, purpose: 'ticket', serviceId: SID });
  assert.equal(other.body.error.type, 8);
  // A wrong key proves nothing.
  const forged = await c.login({ account: 'carol', session: { sessionId: again.session.sessionId, sessionKey: Buffer.alloc(32) }, purpose: 'ticket', serviceId: SID });
  assert.equal(forged.body.error.type, 8);

  const out = await c.login({ account: 'carol', session: again.session, purpose: 'logout', serviceId: SID });
  assert.equal(out.body.revoked, true);
  const after = await c.login({ account: 'carol', session: again.session, purpose: 'ticket', serviceId: SID });
  assert.equal(after.body.error.type, 8);
  const sessions = await c.get('/test/sessions');
  assert.ok(sessions.every((s) => s.revoked));
  assert.ok(sessions.every((s) => !('key' in s) && !('storedKey' in s)));
}));

test('a QR task walks waiting, scanned, confirmed and signs in once', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'erin', password: 'pw', uin: '5000000001' });
  const task = await c.qrCreate(SID, 'riruzovizer');
  assert.equal(task.picture.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  assert.equal(task.timeoutSeconds, 120);
  const [listed] = await c.get('/test/qr/tasks');
  assert.equal(listed.state, 'waiting');
  assert.equal(listed.appName, 'riruzovizer');

  // A long poll returns as soon as the phone scans.
  const waiting = c.qrPoll(task.qrId, 0, 5000);
  const scan = await c.post('/test/qr/scan', { code: listed.code, account: 'erin' });
  assert.equal(scan.state, 'scanned');
  const polled = await waiting;
  assert.deepEqual([polled.state, polled.account], ['scanned', 'erin']);
  // A poll that saw the latest version waits, and answers the same when nothing moved.
  const idle = await c.qrPoll(task.qrId, polled.version, 100);
  assert.equal(idle.version, polled.version);

  // Logging in before the confirmation is refused.
  assert.equal((await c.login({ account: 'erin', qr: task, serviceId: SID })).body.error.type, 8);
  await c.post('/test/qr/confirm', {});
  const done = await c.qrPoll(task.qrId, polled.version, 1000);
  assert.deepEqual([done.state, done.uin], ['confirmed', '5000000001']);
  // The QR secret never came from the service: the client made it.
  const r = await c.login({ account: 'erin', qr: task, serviceId: SID });
  assert.equal(r.status, 200);
  assert.equal(r.serverVerified, true);
  assert.equal((await c.login({ account: 'erin', qr: task, serviceId: SID })).body.error.type, 8);
  // Steps that do not fit the state are refused.
  const late = await c.request('/test/qr/scan', { code: listed.code, account: 'erin' });
  assert.equal(late.status, 400);
}));

test('QR codes expire, can be refused, and scanners must exist', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'frank', password: 'pw' });
  await c.post('/test/config', { qrTimeout: 1 });
  const t1 = await c.qrCreate(SID);
  const expired = await c.qrPoll(t1.qrId, 0, 3000);
  assert.equal(expired.state, 'expired');
  assert.equal((await c.login({ account: 'frank', qr: t1, serviceId: SID })).body.error.type, 1);

  await c.post('/test/config', { qrTimeout: 120 });
  const t2 = await c.qrCreate(SID);
  assert.equal((await c.request('/test/qr/scan', { account: 'nobody' })).body.error.type, 78);
  await c.post('/test/qr/scan', { account: 'frank' });
  await c.post('/test/qr/refuse', {});
  assert.equal((await c.qrPoll(t2.qrId, 1, 1000)).state, 'refused');
  await c.qrCreate(SID);
  await c.post('/test/qr/expire', {});
  const tasks = await c.get('/test/qr/tasks');
  assert.deepEqual(tasks.map((t) => t.state), ['expired', 'refused', 'expired']);
}));

test('failure switches: network, time-out and service errors, counted and scoped by path', () => withService(async (c, service, port) => {
  await c.post('/test/accounts', { account: 'gina', password: 'pw' });
  await c.post('/test/fail', { kind: 'network', count: 2 });
  await assert.rejects(c.request('/sso/v1/auth/start', {}));
  await assert.rejects(c.request('/sso/v1/auth/start', {}));
  assert.equal((await c.login({ account: 'gina', password: 'pw', serviceId: SID })).status, 200);

  await c.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/finish' });
  const r = await c.login({ account: 'gina', password: 'pw', serviceId: SID });
  assert.deepEqual([r.step, r.status, r.body.error.type], ['finish', 500, 7]);

  await c.post('/test/fail', { kind: 'timeout' });
  const held = await new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, path: '/sso/v1/auth/start', method: 'POST' }, () => resolve('answered'));
    req.on('error', () => resolve('closed'));
    req.setTimeout(400, async () => {
      const paths = await c.get('/test/held');
      req.destroy();
      resolve(`no answer, held: ${paths}`);
    });
    req.end('{}');
  });
  assert.equal(held, 'no answer, held: /sso/v1/auth/start');
  assert.equal((await c.request('/test/fail', { kind: 'bogus' })).status, 400);
}));

test('the pending failure switches are listed in the order requests take them, with what is left of each', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'gina', password: 'pw' });
  await c.post('/test/fail', { kind: 'network', count: 2, path: '/sso/v1/auth/' });
  await c.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/finish' });
  const listed = await c.get('/test/failures');
  assert.deepEqual(listed.map((f) => [f.kind, f.count, f.path]),
                   [['network', 2, '/sso/v1/auth/'], ['service_error', 1, '/sso/v1/auth/finish']]);
  assert.notEqual(listed[0].id, listed[1].id);
  // A finish is under both paths: it takes the first switch, not its own.
  await assert.rejects(c.request('/sso/v1/auth/finish', {}));
  assert.deepEqual((await c.get('/test/failures')).map((f) => [f.id, f.count]), [[listed[0].id, 1], [listed[1].id, 1]]);
  await assert.rejects(c.request('/sso/v1/auth/start', {}));
  const r = await c.login({ account: 'gina', password: 'pw', serviceId: SID });
  assert.deepEqual([r.step, r.status], ['finish', 500]);
  assert.deepEqual(await c.get('/test/failures'), []);
}));

test('failure switches are dropped by path: the service answers there again, elsewhere the switches stay', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'hana', password: 'pw' });
  await c.post('/test/fail', { kind: 'network', count: 1000, path: '/sso/v1/qr/' });
  await c.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/finish' });
  await assert.rejects(c.request('/sso/v1/qr/create', {}));
  const cases = [
    { path: '/sso/v1/qr/', cleared: 1, left: [['service_error', '/sso/v1/auth/finish']] },
    { path: '/sso/v1/qr/', cleared: 0, left: [['service_error', '/sso/v1/auth/finish']] },
    { path: undefined, cleared: 1, left: [] },
  ];
  for (const { path, cleared, left } of cases) {
    const r = await c.post('/test/fail/clear', path === undefined ? {} : { path });
    assert.deepEqual([r.cleared, r.pending], [cleared, left.length], `cleared under ${path}`);
    assert.deepEqual((await c.get('/test/failures')).map((f) => [f.kind, f.path]), left);
  }
  // Nothing armed any more: a QR code is made, and a login signs in.
  assert.ok((await c.qrCreate(1)).qrId);
  const r = await c.login({ account: 'hana', password: 'pw', serviceId: SID });
  assert.equal(r.status, 200);
}));

test('head images of accounts, with failures for the retry road', () => withService(async (c) => {
  await c.post('/test/accounts', { account: 'hank@example', password: 'pw', uin: '777' });
  const accounts = await c.get('/test/accounts');
  assert.equal(accounts[0].headImage, '/g?b=mimo&nk=hank%40example&s=100&t=0');
  const img = await c.request(accounts[0].headImage, null);
  assert.equal(img.status, 200);
  assert.equal(img.raw.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  assert.equal(img.raw.readUInt32BE(16), 100);  // width from IHDR
  const byNumber = await c.request('/g?b=mimo&nk=777&s=40&t=0', null);
  assert.equal(byNumber.raw.readUInt32BE(16), 40);
  assert.equal((await c.request('/g?b=mimo&nk=nobody&s=100&t=0', null)).status, 404);

  await c.post('/test/avatar/fail', { account: 'hank@example', count: 3 });
  const statuses = [];
  for (let i = 0; i < 4; i++) statuses.push((await c.request(accounts[0].headImage, null)).status);
  assert.deepEqual(statuses, [500, 500, 500, 200]);
  assert.equal((await c.get('/test/avatar/requests')).length, 7);
}));

test('bad requests are answered as errors of type 7', () => withService(async (c) => {
  for (const body of [{}, { method: 'password' }, { method: 'magic', account: 'x', serviceId: 1, clientNonce: '00'.repeat(32) }]) {
    const r = await c.request('/sso/v1/auth/start', body);
    assert.equal(r.status, 400);
    assert.equal(r.body.error.type, 7);
  }
  assert.equal((await c.request('/sso/v1/unknown', {})).status, 404);
  const raw = await new Promise((resolve) => {
    const req = http.request({ host: c.base.hostname, port: c.base.port, path: '/sso/v1/auth/start', method: 'POST' }, (res) => resolve(res.statusCode));
    req.end('not json');
  });
  assert.equal(raw, 400);
}));
