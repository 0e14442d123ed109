'use strict';
// The start-up order of the front end, in the shipped add-on: the network
// service object, a CirrolaContextV8 bound to it, a CirrolaSDKV8 with the
// context and a global context registered; then drive calls reach the
// loopback drive service through them, and the setters reach the context.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { addonPath } = require('../../testing/addons');

const serviceFile = path.join(__dirname, '..', '..', 'testing', 'drive_service', 'service.js');
const addon = fs.existsSync(addonPath('cirrolanode')) ? require(addonPath('cirrolanode')) : {};
const ready = addon.CirrolaSDKV8 && addon.CirrolaSDKV8.prototype.registerContext && fs.existsSync(serviceFile);
const skip = ready ? false : 'the drive class with its contexts is not built';

const call = (obj, method, ...args) => new Promise((resolve) => obj[method](...args, (...got) => resolve(got)));

let service;
let drive;
let kls;
test.before(async () => {
  if (skip) return;
  const { DriveService } = require(serviceFile);
  service = new DriveService();
  drive = require('../../testing/drive_service/memory_drive').install(service);
  const port = await service.start();
  kls = new addon.KlsSDKJSObject();
  kls.setDebugIP('127.0.0.1', port);
  kls.init(new addon.AppInfoObject());
});
test.after(async () => {
  if (kls) kls.destroy();
  if (service) await service.stop();
});

test('drive calls travel through the registered CirrolaContextV8', { skip }, async () => {
  const context = new addon.CirrolaContextV8();
  context.SetKlsSDK(kls);
  const sdk = new addon.CirrolaSDKV8(61);
  assert.deepStrictEqual(await call(sdk, 'fetchDir', '01'), [510005], 'no context registered yet');
  assert.strictEqual(sdk.registerContext(), undefined, 'nothing to register');
  sdk.registerContext(context);
  sdk.registerGlobalContext(new addon.CirrolaGlobalContextV8());
  sdk.setBuzzType(4);
  sdk.setUin(99);

  const [code, dir] = await call(sdk, 'createDir', '01', 'docs');
  assert.strictEqual(code, 0);
  assert.ok(dir instanceof addon.DirItem);
  drive.addFile(dir.dir_key(), 'a.txt', 3);
  const [c2, dirs, files, finished, from] = await call(sdk, 'fetchDirFileList', dir.dir_key());
  assert.deepStrictEqual([c2, dirs, finished, from], [0, [], true, 0]);
  assert.deepStrictEqual(files.map((f) => f.filename()), ['a.txt']);
  const seen = service.received.filter((e) => e.command === 2222).pop();
  assert.strictEqual(seen.name, 'cirrola.disk_get.2222');
  assert.strictEqual(seen.envelope.reqmsg_body.ext_req_head.buss_type, 4, 'the setter reached the context');

  // The team switch in its threaded form answers 0 and the instance works on.
  assert.deepStrictEqual(await new Promise((resolve) => sdk.setTeamUin(5, (...a) => resolve(a))), [0]);
  assert.deepStrictEqual((await call(sdk, 'fetchDirSubItemCount', '01'))[0], 0);

  // Error texts: a transport code has its text, an unknown one none.
  assert.notStrictEqual(sdk.getErrCodeInfo(510004), '');
  assert.strictEqual(sdk.getErrCodeInfo(12345), '');
  assert.throws(() => sdk.getErrCodeInfo('x'), { message: 'invalid param.param must be int32' });
});
