'use strict';
// Round trips of the disk password and verification-code methods through the
// loopback service: asking, setting, deleting, changing and verifying the
// password, and having a code sent and checking it. The password the script
// gives as text reaches the service only as its digest.
const test = require('node:test');
const assert = require('node:assert');
const F = require('./drive_safebox_fixture');

const { skip, call, callThrowing, msg, lastBody, b64, hexOf, md5 } = F;
const ID = 73;
const PASSWORD = 'Pässwörd 1';
let env;
let sdk;
let M;

F.safeBoxSuite(ID, (e) => {
  env = e;
  sdk = env.sdk;
  M = F.hooks;
});

const state = () => env.safe.state;
// The signature bytes the service handed out, as text and as hexadecimal text.
const signature = () => ({ text: Buffer.from(state().signature, 'hex').toString('latin1'), hex: state().signature });

test('queryPassword gives whether the password is on', { skip }, async () => {
  assert.deepStrictEqual(await call(sdk, 'queryPassword'), [0, false]);
  await call(sdk, 'addPassword', PASSWORD);
  assert.deepStrictEqual(await call(sdk, 'queryPassword'), [0, true]);
  assert.strictEqual(F.sent(env.service, 11001).length, 2);
});

test('addPassword sends the digest of the text, never the text, and gives the signature unchanged', { skip }, async () => {
  const [code, sig] = await call(sdk, 'addPassword', PASSWORD);
  assert.deepStrictEqual([code, sig], [0, signature().text]);
  assert.strictEqual(state().diskPassword, md5(PASSWORD));
  const entry = env.service.received.find((e) => e.command === 11002);
  assert.strictEqual(entry.envelope.reqmsg_body.pwdaddmsgreq_body.pwd_md5, b64(md5(PASSWORD)));
  assert.ok(!entry.hex.includes(Buffer.from(PASSWORD).toString('hex')), 'the clear text is not on the wire');
  assert.deepStrictEqual(await call(sdk, 'addPassword', 'again'), [1021], 'on already');
  F.hooks.scriptAnswer(ID, 'addPassword', 0);
  assert.deepStrictEqual(await call(sdk, 'addPassword', PASSWORD), [0, 's\0ig']);
});

test('deletePassword sends the digest and the flag and gives the code alone', { skip }, async () => {
  await call(sdk, 'addPassword', PASSWORD);
  // A flag that is not a boolean throws and false goes.
  assert.deepStrictEqual(await callThrowing(sdk, 'deletePassword', 'invalid param.param must be bool', 'wrong', 'yes'), [1030]);
  assert.deepStrictEqual([lastBody(env, 11003).force, lastBody(env, 11003).pwd_md5], [false, b64(md5('wrong'))]);
  assert.deepStrictEqual(await call(sdk, 'deletePassword', PASSWORD, false), [0]);
  assert.strictEqual(state().diskPassword, null);
  await call(sdk, 'addPassword', PASSWORD);
  // Forced, without a password: no digest goes.
  assert.deepStrictEqual(await call(sdk, 'deletePassword', '', true), [0]);
  assert.deepStrictEqual([lastBody(env, 11003).force, lastBody(env, 11003).pwd_md5], [true, undefined]);
  assert.deepStrictEqual(await call(sdk, 'deletePassword', PASSWORD, false), [1032], 'no password any more');
});

test('modifyPassword sends the two digests as bytes and gives the new signature as hexadecimal text', { skip }, async () => {
  await call(sdk, 'addPassword', PASSWORD);
  const [code, sig] = await call(sdk, 'modifyPassword', md5(PASSWORD), md5('new one'));
  assert.deepStrictEqual([code, sig], [0, signature().hex]);
  assert.strictEqual(state().diskPassword, md5('new one'));
  const body = lastBody(env, 11004);
  assert.deepStrictEqual([body.old_pwd_md5, body.new_pwd_md5], [b64(md5(PASSWORD)), b64(md5('new one'))]);
  // Four hexadecimal digits are two bytes; empty texts are empty bytes.
  assert.deepStrictEqual(await call(sdk, 'modifyPassword', 'abcd', ''), [1030]);
  assert.deepStrictEqual([hexOf(lastBody(env, 11004).old_pwd_md5), hexOf(lastBody(env, 11004).new_pwd_md5)], ['abcd', '']);
  assert.deepStrictEqual(await call(sdk, 'modifyPassword', '', ''), [1030]);
  assert.deepStrictEqual([lastBody(env, 11004).old_pwd_md5, lastBody(env, 11004).new_pwd_md5], ['', '']);
});

test('verifyPassword gives (0, signature, password token) as hexadecimal text, the signature first', { skip }, async () => {
  await call(sdk, 'addPassword', PASSWORD);
  const got = await call(sdk, 'verifyPassword', md5(PASSWORD), signature().hex);
  assert.strictEqual(got.length, 3);
  assert.deepStrictEqual(got.slice(0, 2), [0, signature().hex]);
  assert.match(got[2], /^[0-9a-f]{24}$/);
  const body = lastBody(env, 11005);
  assert.deepStrictEqual([body.pwd_md5, hexOf(body.cs_sig), body.is_get_pwd_token], [b64(md5(PASSWORD)), signature().hex, true]);
  assert.deepStrictEqual(await call(sdk, 'verifyPassword', md5('guess'), ''), [1030]);
  assert.deepStrictEqual(await call(sdk, 'verifyPassword', md5(PASSWORD), 'ffff'), [1030], 'a stale signature');
  F.hooks.scriptAnswer(ID, 'verifyPassword', 0);
  assert.deepStrictEqual(await call(sdk, 'verifyPassword', '', ''), [0, '0102', 'fe']);
  F.hooks.scriptAnswer(ID, 'verifyPassword', 9);
  assert.deepStrictEqual(await call(sdk, 'verifyPassword', '', ''), [9]);
});

test('wrong argument types throw the frame errors and the defaults go', { skip }, async () => {
  assert.deepStrictEqual(await callThrowing(sdk, 'addPassword', 'invalid param.param must be string', 42), [0, signature().text]);
  assert.strictEqual(state().diskPassword, md5(''), 'the empty text went');
  const [code, sig, pwdToken] = await callThrowing(sdk, 'verifyPassword', 'invalid param.param must be string', md5(''), {});
  assert.deepStrictEqual([code, sig], [0, signature().hex]);
  assert.match(pwdToken, /^[0-9a-f]{24}$/);
  assert.strictEqual(lastBody(env, 11005).cs_sig, '', 'an empty signature went');
  assert.throws(() => sdk.queryPassword('fn'), { message: 'invalid param.param must be function' });
});

test('getVerifyCode has a code sent; checkVerifyCode with it gives the signature', { skip }, async () => {
  const req = { business_id: 3, verify_way: 2, verify_id: 'user@example.org' };
  const [code, rsp] = await call(sdk, 'getVerifyCode', msg('GetVerifyCodeMsgReq', req));
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.GetVerifyCodeMsgRsp);
  assert.deepStrictEqual(rsp.toJsObject(), {});
  const sentCode = state().codes.get('3/2/user@example.org');
  assert.match(sentCode, /^\d{6}$/);
  assert.deepStrictEqual(await call(sdk, 'checkVerifyCode', msg('CheckVerifyCodeMsgReq', { ...req, verify_code: '-' })), [1034]);
  const [c2, checked] = await call(sdk, 'checkVerifyCode', msg('CheckVerifyCodeMsgReq', { ...req, verify_code: sentCode }));
  assert.strictEqual(c2, 0);
  assert.ok(checked instanceof M.CheckVerifyCodeMsgRsp);
  assert.match(checked.code_signature(), /^[0-9a-f]{64}$/);
  const body = lastBody(env, 28601);
  assert.deepStrictEqual([body.business_id, body.verify_way, body.verify_id, body.verify_code], [3, 2, 'user@example.org', sentCode]);
  assert.deepStrictEqual(await call(sdk, 'getVerifyCode', msg('GetVerifyCodeMsgReq', { business_id: 3 })), [1040], 'no verify id');
});

test('the verification-code methods return at once without a request of their class', { skip }, async () => {
  let called = false;
  const fn = () => { called = true; };
  assert.strictEqual(sdk.getVerifyCode(null, fn), undefined);
  assert.strictEqual(sdk.checkVerifyCode(undefined, fn), undefined);
  assert.throws(() => sdk.checkVerifyCode(new M.GetVerifyCodeMsgReq(), fn), { message: 'invalid param.param must be object' });
  await call(sdk, 'queryPassword');
  assert.deepStrictEqual([called, env.service.received.map((e) => e.command)], [false, [11001]]);
});
