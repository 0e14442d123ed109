'use strict';
// The lite schema as protobufjs reads it: the test servers of the request
// transport speak to the add-on through this reader, so it must agree with the
// bytes the generated classes write.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const net = require('node:net');
const protobuf = require('protobufjs');

const protoFile = path.join(__dirname, '..', '..', 'proto', 'cirrola_lite_message.proto');
const root = new protobuf.Root();
root.loadSync(protoFile, { keepCase: true });
root.resolveAll();
const ns = root.lookup('cirrola');
const T = (name) => root.lookupType('cirrola.' + name);
const hex = (buf) => Buffer.from(buf).toString('hex').toUpperCase().match(/../g)?.join(' ') ?? '';
const bytes = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');

test('704 messages and 33 enumerations', () => {
  const messages = [];
  const enums = [];
  const walk = (obj) => {
    for (const nested of obj.nestedArray) {
      if (nested instanceof protobuf.Type) messages.push(nested);
      if (nested instanceof protobuf.Enum) enums.push(nested);
      if (nested.nestedArray) walk(nested);
    }
  };
  walk(ns);
  assert.equal(messages.length, 704);
  assert.equal(enums.length, 33);
  assert.equal(messages[0].name, 'MsgHead');
  assert.equal(messages[703].name, 'AppealList');
});

test('command bodies sit under their ids in both envelopes', () => {
  const req = T('ReqMsgBody');
  const rsp = T('RspMsgBody');
  assert.equal(req.fieldsArray.length, 261);
  assert.equal(rsp.fieldsArray.length, 260);
  for (const field of rsp.fieldsArray) {
    const twin = req.fieldsById[field.id];
    assert.ok(twin, `request field for ${field.id}`);
    // The response name is the request name with its last "req" turned into "rsp".
    assert.equal(twin.name.replace(/req(?!.*req)/, 'rsp'), field.name);
  }
  const body = req.encode(req.fromObject({ diskuserinfogetmsgreq_body: {} })).finish();
  assert.equal(hex(body), 'CA 89 01 00');
  const inbox = rsp.encode(rsp.fromObject({ cirrolainboxaccesspolicydeletemsgrsp_body: {} })).finish();
  assert.equal(hex(inbox), '8A 97 7C 00');
  const team = req.decode(bytes('F2 93 7B 02 28 07'));
  assert.equal(team.cirrolateamdirfileinfolistmsgreq_body.count, 7);
});

test('byte examples of the heads decode as written', () => {
  const head = T('ExtReqHead').decode(bytes('C0 02 FF FF FF FF FF FF FF FF FF 01 F2 01 00'));
  assert.equal(head.buss_type, -1);
  assert.ok(head.group_info);
  const msgHead = T('MsgHead').decode(bytes('08 FF FF FF FF FF FF FF FF FF 01 18 02'));
  assert.equal(msgHead.type, 2);
  const verify = T('CheckVerifyCodeMsgReq').decode(bytes('08 01 A2 01 01 61'));
  assert.equal(verify.business_id, 1);
  assert.equal(verify.verify_id, 'a');
  assert.equal(verify.verify_way, 1); // the default when absent
  const ret = T('RetMsg').encode({ note_id: 'abc', retcode: 0 }).finish();
  assert.equal(hex(ret), '0A 03 61 62 63 10 00');
});

test('inside_upload_ip defaults to a private address and is never sent', () => {
  const type = T('ShareDirFileUploadMsgRsp');
  const field = type.fields.inside_upload_ip;
  const ip = field.typeDefault;
  assert.equal(net.isIPv4(ip), true);
  const [a, b] = ip.split('.').map(Number);
  assert.ok(a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168), ip);
  const decoded = type.decode(bytes('0A 01 66'));
  assert.equal(Object.prototype.hasOwnProperty.call(decoded, 'inside_upload_ip'), false);
  assert.equal(type.encode(type.create({ file_id: 'f' })).finish().length, 3);
});
