'use strict';
// Set-up shared by the safe box tests: the loopback service with the ordinary
// in-memory drive and the safe box behind it, one CirrolaSDKV8 object over the
// loopback context, message builders and a way into the box.
const crypto = require('node:crypto');
const { hooks, skip, call, callThrowing, sent, startService } = require('./drive_fixture');

const b64 = (h) => Buffer.from(h, 'hex').toString('base64');
const hexOf = (b64text) => Buffer.from(b64text || '', 'base64').toString('hex');
// The length of a repeated field of a decoded body (absent when empty).
const len = (list) => (list || []).length;
const md5 = (text) => crypto.createHash('md5').update(text, 'utf8').digest('hex');

// Starts everything for SDK instance |id|; returns the environment.
async function setUp(id) {
  const env = await startService();
  env.safe = require('../../testing/drive_service/handlers_safebox')(env.service, env.drive);
  hooks.useLoopback(id, env.port);
  env.sdk = new hooks.CirrolaSDKV8(id);
  env.id = id;
  return env;
}

function resetAll(env) {
  env.service.received.length = 0;
  env.service.cases.length = 0;
  env.drive.reset();
  env.safe.reset();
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

module.exports = { hooks, skip, call, callThrowing, sent, setUp, resetAll, msg, lastBody, openBox, dirItem, fileItem, b64, hexOf, md5, len };
