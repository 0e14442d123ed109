'use strict';
// Set-up shared by the safe box tests: the loopback service with the ordinary
// in-memory drive and the safe box behind it, one CirrolaSDKV8 object over the
// loopback context, message builders and a way into the box.
const crypto = require('node:crypto');
const { hooks, skip, call, callThrowing, sent, driveSuite, hex } = require('./drive_fixture');

const b64 = (h) => Buffer.from(h, 'hex').toString('base64');
const hexOf = hex;
// The length of a repeated field of a decoded body (absent when empty).
const len = (list) => (list || []).length;
const md5 = (text) => crypto.createHash('md5').update(text, 'utf8').digest('hex');

// Sets up a test file's safe box round trips over SDK instance |id|:
// |ready| gets the environment (the service, the in-memory drive, the box
// as |safe|, the instance as |sdk|); before each test the service, the drive
// and the box start over, then |reset| runs (it may return a promise).
function safeBoxSuite(id, ready, reset) {
  let env;
  driveSuite({
    id,
    install: (service, drive) => require('../../testing/drive_service/handlers_safebox')(service, drive),
    ready: (s) => {
      env = Object.assign(s.env, { safe: s.state, sdk: s.sdk, id });
      ready(env);
    },
    reset: async () => {
      env.drive.reset();
      env.safe.reset();
      if (reset) await reset();
    },
  });
}

// A message of class |name| made from the plain object |fields|.
function msg(name, fields = {}) {
  return new hooks[name](fields);
}

// The body of the last request of |command| the service saw (bytes as base64).
function lastBody(env, command) {
  const b = sent(env.service, command);
  if (!b.length) return null;
  return Object.entries(b[b.length - 1]).find(([k]) => k.endsWith('_body'))[1];
}

// Sets the safe box password |keyHex| and returns the token (hex).
async function openBox(env, keyHex = 'a1b2c3') {
  const [code, rsp] = await call(env.sdk, 'setupSafeBoxPassword', msg('SafeBoxPasswordSetMsgReq', { safe_key: keyHex }));
  if (code !== 0) throw new Error(`setupSafeBoxPassword gave ${code}`);
  return rsp.safe_token();
}

const dirItem = (key, parent = '', name = '') => msg('DirItem', { dir_key: key, pdir_key: parent, dir_name: name });
const fileItem = (id, parent = '', name = '') => msg('FileItem', { file_id: id, pdir_key: parent, filename: name });

module.exports = { hooks, skip, call, callThrowing, sent, safeBoxSuite, msg, lastBody, openBox, dirItem, fileItem, b64, hexOf, md5, len };
