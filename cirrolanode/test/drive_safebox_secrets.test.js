'use strict';
// Safe box keys, tokens, disk passwords, their digests and signatures, and
// verification codes never reach a log. A child process starts up the shipped
// add-on in the front end's order against the loopback service (in its own
// process, with the safe box), registers a global context whose trace lines it
// prints, and runs every method that carries a secret, on success and failure
// paths. Everything the child writes - the transport's trace, the SDK's trace
// lines, the binding's lines - is searched for each secret in every form.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const session = require('../../testing/demo/session');

const built = fs.existsSync(addonPath('cirrolanode'));
const skip = built ? false : 'the cirrolanode add-on is not built';
const handlers = path.join(session.top, 'testing', 'drive_service', 'handlers_safebox.js');

// Secrets the script supplies.
const SAFE_KEY = '5ec2e7a11ce0b0b05ec2e7a11ce0b0b0';
const NEW_SAFE_KEY = 'c0ffeec0ffee1234c0ffeec0ffee5678';
const PASSWORD = 'Sekr1t-Pa55w0rd!';
const NEW_PASSWORD = 'An0ther-Sekr1t?';
const WRONG_CODE = '731946';
const md5 = (text) => crypto.createHash('md5').update(text, 'utf8').digest('hex');

const child = (port) => `
const addon = require(${JSON.stringify(addonPath('cirrolanode'))});
const s = require(${JSON.stringify(path.join(session.top, 'testing', 'demo', 'session.js'))});
const crypto = require('node:crypto');
const md5 = (t) => crypto.createHash('md5').update(t, 'utf8').digest('hex');
const app = s.startUp(addon, { port: ${port}, id: 11 });
const global = new addon.CirrolaGlobalContextV8();
global.traceLog((text, level) => console.log('SDK trace', level, text));
app.sdk.registerGlobalContext(global);
const M = (name, fields) => new addon[name](fields);
const ROOT = '5afe0001';
(async () => {
  const login = await s.signIn(app.kls, 'secrets');
  if (!login.ok) throw new Error('not signed in');
  const sdk = app.sdk;
  const seen = [];
  const codes = [];
  const run = async (method, ...args) => { const got = await s.call(sdk, method, ...args); codes.push([method, got[0]]); return got; };

  let [, set] = await run('setupSafeBoxPassword', M('SafeBoxPasswordSetMsgReq', { safe_key: ${JSON.stringify(SAFE_KEY)} }));
  seen.push(set.safe_token());
  await run('setupSafeBoxPassword', M('SafeBoxPasswordSetMsgReq', { safe_key: ${JSON.stringify(NEW_SAFE_KEY)} }));
  await run('verifySafeBoxPassword', M('SafeBoxPasswordVerifyMsgReq', { safe_key: ${JSON.stringify(NEW_SAFE_KEY)} }));
  let [, ok] = await run('verifySafeBoxPassword', M('SafeBoxPasswordVerifyMsgReq', { safe_key: ${JSON.stringify(SAFE_KEY)} }));
  seen.push(ok.safe_token());
  let [, fresh] = await run('safeBoxRefreshToken', M('SafeBoxRefreshTokenMsgReq', { local_safe_token: set.safe_token() }));
  const token = fresh.refresh_safe_token();
  seen.push(token);
  await run('fetchSafeBoxDirkey');
  await run('setSafeBoxRetrieveStrategy', M('SafeBoxSetSafeStrategyMsgReq', { safe_key: ${JSON.stringify(SAFE_KEY)}, key_type: 1 }));
  const [, dir] = await run('createSafeBoxDir', ROOT, 'inner', token);
  await run('fetchSafeBoxList', ROOT, token);
  await run('fetchSafeBoxListRecursively', ROOT, token);
  await run('modifySafeBoxDir', dir, M('DirItem', { dir_key: dir.dir_key(), dir_name: 'renamed' }), token);
  await run('moveSafeBoxDirFile', [], [], ROOT, ROOT, token);
  await run('deleteSafeBoxDirFile', [dir], [], token);
  await run('safeBoxCheckPreviewFile', M('SafeBoxFileDocPreviewMsgReq', { safe_req: { pdir_key: ROOT, file_id: 'x' }, safe_token: token }));
  await run('safeBoxMoveOut', M('SafeBoxMoveOutMsgReq', { safe_req: { dst_pdir_key: '01' }, safe_token: token }), [], []);
  await run('updateSafeBoxPassword', M('SafeBoxPasswordModMsgReq', { old_safe_key: ${JSON.stringify(SAFE_KEY)}, new_safe_key: ${JSON.stringify(NEW_SAFE_KEY)} }));
  await run('updateSafeBoxPassword', M('SafeBoxPasswordModMsgReq', { old_safe_key: ${JSON.stringify(SAFE_KEY)}, new_safe_key: ${JSON.stringify(NEW_SAFE_KEY)} }));
  await run('safeBoxLock', M('SafeBoxLockMsgReq', { safe_token: token }));
  await run('safeBoxLock', M('SafeBoxLockMsgReq', { safe_token: token }));
  await run('fetchSafeBoxList', ROOT, token);

  const [, sig] = await run('addPassword', ${JSON.stringify(PASSWORD)});
  seen.push(Buffer.from(sig, 'latin1').toString('hex'));
  const [, sigHex, pwdToken] = await run('verifyPassword', md5(${JSON.stringify(PASSWORD)}), Buffer.from(sig, 'latin1').toString('hex'));
  seen.push(pwdToken);
  await run('verifyPassword', md5(${JSON.stringify(NEW_PASSWORD)}), sigHex);
  const [, newSig] = await run('modifyPassword', md5(${JSON.stringify(PASSWORD)}), md5(${JSON.stringify(NEW_PASSWORD)}));
  seen.push(newSig);
  await run('modifyPassword', md5(${JSON.stringify(PASSWORD)}), md5(${JSON.stringify(NEW_PASSWORD)}));
  await run('deletePassword', ${JSON.stringify(PASSWORD)}, false);
  await run('deletePassword', ${JSON.stringify(NEW_PASSWORD)}, false);
  await run('getVerifyCode', M('GetVerifyCodeMsgReq', { business_id: 1, verify_id: 'someone' }));
  await run('checkVerifyCode', M('CheckVerifyCodeMsgReq', { business_id: 1, verify_id: 'someone', verify_code: ${JSON.stringify(WRONG_CODE)} }));
  for (const [, code] of codes) sdk.getErrCodeInfo(code);
  console.log('codes', JSON.stringify(codes));
  process.send({ seen }, () => { app.close(); process.disconnect(); });
})().catch((e) => { console.error(String(e && e.stack || e)); app.close(); process.exitCode = 1; process.disconnect(); });
`;

function runChild(port) {
  return new Promise((resolve) => {
    const p = spawn(process.execPath, ['-e', child(port)], { stdio: ['ignore', 'pipe', 'pipe', 'ipc'] });
    const out = [];
    let message = null;
    p.stdout.on('data', (d) => out.push(d));
    p.stderr.on('data', (d) => out.push(d));
    p.on('message', (m) => { message = m; });
    p.on('close', (status) => resolve({ status, output: Buffer.concat(out), message }));
  });
}

// Every form in which |hexText| (bytes) might show up in text.
function forms(hexText) {
  const b = Buffer.from(hexText, 'hex');
  return [hexText.toLowerCase(), hexText.toUpperCase(), b.toString('base64'), b.toString('base64url'), b];
}

test('no secret that passes a safe box or password method reaches any log or trace line', { skip, timeout: 120000 }, async () => {
  const service = await session.startDriveService({ handlers: [handlers] });
  let result;
  try {
    result = await runChild(service.port);
  } finally {
    await service.stop();
  }
  const text = result.output.toString('utf8');
  assert.strictEqual(result.status, 0, text);
  assert.ok(result.message && result.message.seen.length === 6, 'the service handed out its secrets');
  const codes = JSON.parse(/^codes (.*)$/m.exec(text)[1]);
  const byMethod = codes.map(([m, c]) => `${m}:${c}`);
  // Both roads were taken: answers and failures.
  for (const expected of ['setupSafeBoxPassword:0', 'setupSafeBoxPassword:1021', 'verifySafeBoxPassword:0',
    'updateSafeBoxPassword:0', 'updateSafeBoxPassword:1030', 'safeBoxLock:0', 'safeBoxLock:1031',
    'fetchSafeBoxList:0', 'fetchSafeBoxList:1031', 'addPassword:0', 'verifyPassword:0', 'verifyPassword:1030',
    'modifyPassword:0', 'modifyPassword:1030', 'deletePassword:1030', 'deletePassword:0', 'checkVerifyCode:1034']) {
    assert.ok(byMethod.includes(expected), `${expected} in ${byMethod.join(' ')}`);
  }
  // The traces were written: the transport's lines name each command.
  assert.ok(text.includes('cirrola.safe_box.28405'), 'the transport traced the requests');
  assert.ok(text.includes('cirrola.disk_pwd.11005'));
  const secrets = [SAFE_KEY, NEW_SAFE_KEY, md5(PASSWORD), md5(NEW_PASSWORD),
    Buffer.from(PASSWORD).toString('hex'), Buffer.from(NEW_PASSWORD).toString('hex'),
    Buffer.from(WRONG_CODE).toString('hex'), ...result.message.seen];
  for (const secret of secrets) {
    for (const form of forms(secret)) {
      const found = Buffer.isBuffer(form) ? result.output.indexOf(form) : text.indexOf(form);
      assert.strictEqual(found, -1, `a secret (${secret.slice(0, 4)}...) shows up in the output`);
    }
  }
});
