'use strict';
// The drive service on its own: envelope decoding, the handler table, scripted
// failures and the refused port, spoken to over real HTTP on 127.0.0.1.
const test = require('node:test');
const assert = require('node:assert');
const http = require('node:http');
const net = require('node:net');
const { DriveService, numberOfName } = require('../service');

function post(port, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, method: 'POST', agent: false, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('drive service', async (t) => {
  const service = new DriveService();
  const port = await service.start(0);
  t.after(() => service.stop());
  const { MsgBody } = service;
  const envelope = (fields) => Buffer.from(MsgBody.encode(MsgBody.fromObject({ reqmsg_body: fields })).finish());

  await t.test('command number of a name', () => {
    assert.strictEqual(numberOfName('cirrola.disk_get.2201'), 2201);
    assert.strictEqual(numberOfName(' x . y . 2301'), 2301);
    assert.strictEqual(numberOfName('a..b.7'), 7);
    assert.strictEqual(numberOfName('a.b'), 0);
    assert.strictEqual(numberOfName('a.b.c.d'), 0);
  });

  await t.test('decodes the envelope and answers an empty body of the same command', async () => {
    await post(port, '/test/reset', '');
    const body = envelope({ ext_req_head: { device_id: 'd1' }, diskuserinfogetmsgreq_body: { flash_image_width: 9 } });
    const res = await post(port, '/kls/request?cmd=cirrola.disk_get.2201', body);
    assert.strictEqual(res.status, 200);
    const answer = MsgBody.toObject(MsgBody.decode(res.body), { defaults: false });
    assert.deepStrictEqual(answer, { rspmsg_body: { diskuserinfogetmsgrsp_body: {} } });
    const [seen] = service.received;
    assert.strictEqual(seen.command, 2201);
    assert.strictEqual(seen.hex, body.toString('hex'));
    assert.strictEqual(seen.envelope.reqmsg_body.ext_req_head.device_id, 'd1');
  });

  await t.test('a registered handler gets the request body and answers it', async () => {
    await post(port, '/test/reset', '');
    const seen = [];
    service.register(2201, async (req) => { seen.push(req.flash_image_width); return {}; });
    const res = await post(port, '/kls/request?cmd=x', envelope({ diskuserinfogetmsgreq_body: { flash_image_width: 33 } }));
    assert.strictEqual(res.status, 200);
    assert.deepStrictEqual(seen, [33]);
    service.register(2201, () => ({ bizCode: 1010, bizDesc: '1010|满' }));
    const fail = await post(port, '/kls/request?cmd=x', envelope({ diskuserinfogetmsgreq_body: {} }));
    assert.strictEqual(fail.headers['x-kls-biz-code'], '1010');
    assert.strictEqual(decodeURIComponent(fail.headers['x-kls-biz-desc']), '1010|满');
    service.handlers.delete(2201);
  });

  await t.test('scripted cases are taken once, in order', async () => {
    await post(port, '/test/reset', '');
    await post(port, '/test/script', JSON.stringify([
      { command: 2201, action: 'kls', klsCode: 7, klsDesc: 'no' },
      { command: '*', action: 'raw', hex: 'abcd' },
    ]));
    const body = envelope({ diskuserinfogetmsgreq_body: {} });
    const a = await post(port, '/kls/request?cmd=q', body);
    assert.strictEqual(a.headers['x-kls-code'], '7');
    const b = await post(port, '/kls/request?cmd=q', body);
    assert.strictEqual(b.body.toString('hex'), 'abcd');
    const c = await post(port, '/kls/request?cmd=q', body);
    assert.ok(c.body.length > 0);
    assert.deepStrictEqual(service.received.map((r) => r.outcome), ['kls', 'raw', 'handler']);
  });

  await t.test('bulk answers send that many zero or counting bytes, announced or chunked, with their status', async () => {
    await post(port, '/test/reset', '');
    const cases = [
      { case: { bytes: 3 << 20 }, status: 200, length: String(3 << 20) },
      { case: { bytes: (1 << 20) + 5, chunked: true }, status: 200, length: undefined },
      { case: { bytes: 10, status: 500 }, status: 500, length: '10' },
      { case: { bytes: 0 }, status: 200, length: '0' },
      // Counting across the service's 1 MiB pieces, announced and chunked.
      { case: { bytes: (2 << 20) + 7, counting: true }, status: 200, length: String((2 << 20) + 7) },
      { case: { bytes: (1 << 20) + 300, counting: true, chunked: true }, status: 200, length: undefined },
    ];
    await post(port, '/test/script', JSON.stringify(cases.map((c) => ({ command: '*', action: 'bulk', ...c.case }))));
    const body = envelope({ diskuserinfogetmsgreq_body: {} });
    for (const c of cases) {
      const res = await post(port, '/kls/request?cmd=q', body);
      assert.strictEqual(res.status, c.status);
      assert.strictEqual(res.headers['content-length'], c.length);
      assert.strictEqual(res.headers['transfer-encoding'], c.length === undefined ? 'chunked' : undefined);
      assert.strictEqual(res.body.length, c.case.bytes);
      assert.ok(res.body.every((b, i) => b === (c.case.counting ? i % 251 : 0)));
    }
    // A held answer: its head with the headers asked for, and no body.
    await post(port, '/test/script', JSON.stringify(
      { command: '*', action: 'bulk', bytes: 5000, status: 503, headers: { 'X-Kls-Code': '7' }, hold: true }));
    const head = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, path: '/kls/request?cmd=q', method: 'POST', agent: false },
        (res) => {
          let bodyBytes = 0;
          res.on('data', (d) => { bodyBytes += d.length; });
          // The service answers the next request on another connection at once: the held one got nothing since.
          post(port, '/test/reset', '').then(() => {
            req.destroy();
            resolve({ status: res.statusCode, headers: res.headers, bodyBytes });
          }, reject);
        });
      req.on('error', () => {});
      req.end(body);
    });
    assert.strictEqual(head.status, 503);
    assert.strictEqual(head.headers['x-kls-code'], '7');
    assert.strictEqual(head.headers['content-length'], '5000');
    assert.strictEqual(head.bodyBytes, 0);
  });

  await t.test('a tree case lists folders from its table, a chain on demand, and stops at its limit', async () => {
    await post(port, '/test/reset', '');
    await post(port, '/test/script', JSON.stringify({
      command: '*', times: 0, action: 'tree', folders: { aa: ['aa', 'bb'] }, files: { aa: 2 }, chain: 3, limit: 4 }));
    const list = async (fields) => {
      const res = await post(port, '/kls/request?cmd=x', envelope(fields));
      if (res.headers['x-kls-biz-code']) return Number(res.headers['x-kls-biz-code']);
      return MsgBody.toObject(MsgBody.decode(res.body), { defaults: false }).rspmsg_body;
    };
    const hexes = (items) => (items || []).map((d) => Buffer.from(d.dir_key).toString('hex'));
    const own = (await list({ diskdirfileinfolistmsgreq_body: { dir_key: Buffer.from('aa', 'hex') } }))
      .diskdirfileinfolistmsgrsp_body;
    assert.deepStrictEqual(hexes(own.diritem_items), ['aa', 'bb']);
    assert.strictEqual(own.fileitem_items.length, 2);
    const chain = (await list({ diskdirfileinfolistmsgreq_body: { dir_key: Buffer.from('00000001', 'hex') } }))
      .diskdirfileinfolistmsgrsp_body;
    assert.deepStrictEqual(hexes(chain.diritem_items), ['00000002']);
    const safe = (await list({ safeboxdirfileinfolistmsgreq_body: {
      safe_token: Buffer.from('0102', 'hex'), safe_req: { dir_key: Buffer.from('00000002', 'hex') } } }))
      .safeboxdirfileinfolistmsgrsp_body;
    assert.deepStrictEqual(hexes(safe.safe_rsp.diritem_items), []);  // the chain ends at 3 folders
    assert.strictEqual(Buffer.from(safe.safe_token).toString('hex'), '0102');
    await list({ diskdirfileinfolistmsgreq_body: { dir_key: Buffer.from('bb', 'hex') } });
    assert.strictEqual(await list({ diskdirfileinfolistmsgreq_body: { dir_key: Buffer.from('bb', 'hex') } }), 1050);
  });

  await t.test('bytes that are no envelope get a business failure', async () => {
    const res = await post(port, '/kls/request?cmd=q', Buffer.from([0x0a, 0x05, 0x01]));
    assert.strictEqual(res.headers['x-kls-biz-code'], '400');
  });

  await t.test('refuse closes the port for a while, then it listens again', async () => {
    await post(port, '/test/refuse', JSON.stringify({ ms: 3000 }));
    let refused = false;
    for (let i = 0; i < 40 && !refused; i++) {
      refused = await post(port, '/test/reset', '').then(() => false, (e) => e.code === 'ECONNREFUSED');
      if (!refused) await new Promise((r) => setTimeout(r, 25));
    }
    assert.ok(refused);
    let back = false;
    for (let i = 0; i < 200 && !back; i++) {
      await new Promise((r) => setTimeout(r, 50));
      back = await post(port, '/test/reset', '').then(() => true, () => false);
    }
    assert.ok(back);
  });

  await t.test('a port someone else holds when the refusal ends is taken once it is free', async () => {
    await post(port, '/test/refuse', JSON.stringify({ ms: 100 }));
    const squatter = net.createServer();
    for (let i = 0; i < 40 && !squatter.listening; i++) {
      await new Promise((resolve) => {
        squatter.once('error', () => setTimeout(resolve, 25));
        squatter.listen(port, '127.0.0.1', resolve);
      });
    }
    assert.ok(squatter.listening);
    await new Promise((r) => setTimeout(r, 400));  // the service's listen fails meanwhile
    await new Promise((r) => squatter.close(r));
    let back = false;
    for (let i = 0; i < 100 && !back; i++) {
      await new Promise((r) => setTimeout(r, 20));
      back = await post(port, '/test/reset', '').then((res) => res.status === 200, () => false);
    }
    assert.ok(back);
  });
});
