'use strict';
// The network-service script classes on their own: registration, the
// description and push objects, the error-information object and every
// wrong-argument text. No server needed.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { addon } = require('./kls_helpers');

const names = ['KlsSDKJSObject', 'AppInfoObject', 'KlsPushInfoObject', 'KlsErrorInfoJS', 'KlsLoginManagerJS'];

test('the five classes are the last exports, in registration order', () => {
  const keys = Object.keys(addon);
  assert.deepEqual(keys.slice(-5), names);
});

test('each class builds instances with and without new', () => {
  for (const name of names) {
    const C = addon[name];
    assert.ok(new C() instanceof C, name);
    assert.ok(C() instanceof C, `${name} called as a function`);
  }
  assert.equal(addon.KlsErrorInfoJS.name, 'AppInfo');
  assert.equal(new addon.KlsErrorInfoJS().constructor.name, 'AppInfo');
});

test('prototype methods come in their fixed order', () => {
  const methods = (C) => Object.getOwnPropertyNames(C.prototype).filter((n) => n !== 'constructor');
  assert.deepEqual(methods(addon.KlsSDKJSObject), ['init', 'destroy', 'reset', 'sendRequest', 'cancelRequest',
    'setPushCallback', 'registerPush', 'getConfigFromLocal', 'clearConfigCookie', 'setDebugIP', 'setHttpProxy',
    'setLoginType', 'getLoginManager']);
  assert.deepEqual(methods(addon.AppInfoObject), ['SetAppId', 'SetAppType', 'SetAppKey', 'SetAppName',
    'SetAppVersion', 'SetMua', 'SetReleaseVersion', 'SetBuildVersion', 'SetDeviceInfo', 'SetChannel',
    'SetEnableAutoSaveBussinessConfig', 'SetDisableRunmodeSwitch']);
  assert.deepEqual(methods(addon.KlsPushInfoObject), ['SetRegisterSence', 'SetDeviceToken', 'SetPushTemplate',
    'SetEnablePush', 'SetDisableDetail']);
  assert.deepEqual(methods(addon.KlsErrorInfoJS), ['GetSdkCode', 'GetKlsCode', 'GetBizCode', 'GetSdkDesc',
    'GetKlsDesc', 'GetBizDesc', 'GetcloudKlsCode', 'GetcloudKlsSubCode', 'GetCloudKlsDesc', 'GetCloudKlsSubDesc']);
  assert.deepEqual(methods(addon.KlsLoginManagerJS), ['setLoginInfoByType', 'login', 'loginMap', 'getLoginInfoByType']);
});

test('a script-made error-information object shows an empty record', () => {
  const e = new addon.KlsErrorInfoJS();
  for (const g of ['GetSdkCode', 'GetKlsCode', 'GetBizCode', 'GetcloudKlsCode', 'GetcloudKlsSubCode']) assert.equal(e[g](), 0, g);
  for (const g of ['GetSdkDesc', 'GetKlsDesc', 'GetBizDesc', 'GetCloudKlsDesc', 'GetCloudKlsSubDesc']) assert.equal(e[g](), '', g);
});

test('methods called on an object of another class are rejected by the host', () => {
  const sdk = new addon.KlsSDKJSObject();
  assert.throws(() => addon.AppInfoObject.prototype.SetAppId.call(sdk, 1), TypeError);
  assert.throws(() => addon.KlsSDKJSObject.prototype.reset.call({}, true), TypeError);
  assert.throws(() => addon.KlsErrorInfoJS.prototype.GetSdkCode.call(new addon.AppInfoObject()), TypeError);
});

const noop = () => {};
const f4 = [noop, noop, noop, noop];

// [object maker, method, arguments, error text]
const wrongArguments = [
  [() => new addon.AppInfoObject(), 'SetAppId', ['7'], 'the argument type must be a number'],
  [() => new addon.AppInfoObject(), 'SetAppType', [], 'the argument type must be a number'],
  [() => new addon.AppInfoObject(), 'SetAppKey', [12], 'the argument type must be a hex string'],
  [() => new addon.AppInfoObject(), 'SetChannel', [null], 'the argument type must be a hex string'],
  [() => new addon.AppInfoObject(), 'SetMua', [], 'the argument type must be a hex string'],
  [() => new addon.AppInfoObject(), 'SetEnableAutoSaveBussinessConfig', [1], 'the argument type must be a boolen'],
  [() => new addon.AppInfoObject(), 'SetDisableRunmodeSwitch', ['true'], 'the argument type must be a boolen'],
  [() => new addon.KlsPushInfoObject(), 'SetRegisterSence', [7.5], 'the argument type must be a Int32'],
  [() => new addon.KlsPushInfoObject(), 'SetRegisterSence', [2147483648], 'the argument type must be a Int32'],
  [() => new addon.KlsPushInfoObject(), 'SetDeviceToken', [5], 'the argument type must be a string'],
  [() => new addon.KlsPushInfoObject(), 'SetPushTemplate', [], 'the argument type must be a string'],
  [() => new addon.KlsPushInfoObject(), 'SetEnablePush', [0], 'the argument type must be a boolean'],
  [() => new addon.KlsPushInfoObject(), 'SetDisableDetail', [undefined], 'the argument type must be a boolean'],
  [() => new addon.KlsSDKJSObject(), 'reset', [1], 'the argument type must be a boolen'],
  [() => new addon.KlsSDKJSObject(), 'sendRequest', [5, Buffer.alloc(0), noop], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'sendRequest', ['a.b.1', Buffer.alloc(0), 'f'], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'sendRequest', ['a.b.1', 'not bytes', noop], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'sendRequest', ['a.b.1', { length: 3 }, noop], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'sendRequest', ['a.b.1', undefined, noop], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'cancelRequest', [2147483648], 'the argument type must be a bit int'],
  [() => new addon.KlsSDKJSObject(), 'cancelRequest', ['1'], 'the argument type must be a bit int'],
  [() => new addon.KlsSDKJSObject(), 'setPushCallback', [noop, noop, noop], 'the argument type must be a function'],
  [() => new addon.KlsSDKJSObject(), 'registerPush', [new addon.KlsPushInfoObject(), noop, noop, noop],
    'the argument type must be a function'],
  [() => new addon.KlsSDKJSObject(), 'registerPush', [5, ...f4], 'the argument type must be a function'],
  [() => new addon.KlsSDKJSObject(), 'registerPush', [{}, ...f4], 'the argument type must be a KlsPushInfoObject'],
  [() => new addon.KlsSDKJSObject(), 'registerPush', [new addon.AppInfoObject(), ...f4],
    'the argument type must be a KlsPushInfoObject'],
  [() => new addon.KlsSDKJSObject(), 'init', [{}], 'the argument type must be an AppInfoObject'],
  [() => new addon.KlsSDKJSObject(), 'init', [new addon.KlsPushInfoObject()], 'the argument type must be an AppInfoObject'],
  [() => new addon.KlsSDKJSObject(), 'setDebugIP', ['127.0.0.1', '80'], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'setDebugIP', [1, 80], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'setHttpProxy', ['h', 1, 'u'], "the arguments type don't match"],
  [() => new addon.KlsSDKJSObject(), 'setLoginType', [1.5], 'the argument type must be int'],
  [() => new addon.KlsSDKJSObject(), 'setLoginType', ['1'], 'the argument type must be int'],
  [() => new addon.KlsSDKJSObject().getLoginManager(), 'login', [5, ...f4], "The arguments type don't match"],
  [() => new addon.KlsSDKJSObject().getLoginManager(), 'login', ['t', noop, noop, noop], "The arguments type don't match"],
  [() => new addon.KlsSDKJSObject().getLoginManager(), 'loginMap', ['x', ...f4], "The arguments type don't match"],
  [() => new addon.KlsSDKJSObject().getLoginManager(), 'setLoginInfoByType', [1.5, 'aa'], "The arguments type don't match"],
  [() => new addon.KlsSDKJSObject().getLoginManager(), 'setLoginInfoByType', [1, 2], "The arguments type don't match"],
  [() => new addon.KlsSDKJSObject().getLoginManager(), 'getLoginInfoByType', ['1'], "The arguments type don't match"],
];

test('wrong argument types are answered with their texts', () => {
  for (const [make, method, args, text] of wrongArguments) {
    const object = make();
    assert.throws(() => object[method](...args), (e) => e instanceof Error && e.message === text,
      `${method}(${args.map((a) => typeof a).join(', ')})`);
  }
});

test('a login manager made by the script itself reaches no SDK', () => {
  const manager = new addon.KlsLoginManagerJS();
  const text = /no login manager/;
  assert.throws(() => manager.login('t', ...f4), text);
  assert.throws(() => manager.loginMap({}, ...f4), text);
  assert.throws(() => manager.setLoginInfoByType(1, 'aa'), text);
  assert.throws(() => manager.getLoginInfoByType(1), text);
});

test('loginMap lets the exception of a value without text form, or of a throwing getter, through', () => {
  const manager = new addon.KlsSDKJSObject().getLoginManager();
  assert.throws(() => manager.loginMap({ 5: Symbol('s') }, ...f4), TypeError);
  assert.throws(() => manager.loginMap({ get 5() { throw new Error('getter'); } }, ...f4), { message: 'getter' });
});

test('getLoginManager makes a new object each call; destroy keeps the object usable', () => {
  const sdk = new addon.KlsSDKJSObject();
  const a = sdk.getLoginManager();
  const b = sdk.getLoginManager();
  assert.ok(a instanceof addon.KlsLoginManagerJS);
  assert.notEqual(a, b);
  assert.equal(sdk.destroy(), undefined);
  assert.deepEqual(sdk.getConfigFromLocal(), {});
});

test('setLoginInfoByType decodes hexadecimal for every kind; getLoginInfoByType returns the text', () => {
  const manager = new addon.KlsSDKJSObject().getLoginManager();
  // [hex given, text read back]
  const cases = [['414243', 'ABC'], ['6a4B', 'jK'], ['414', 'A'], ['4z42', '@B'], ['', '']];
  for (const [hex, text] of cases) {
    manager.setLoginInfoByType(5, hex);
    assert.equal(manager.getLoginInfoByType(5), text, hex);
  }
  manager.setLoginInfoByType(23, '41004243');
  assert.equal(manager.getLoginInfoByType(23), 'A', 'read up to the first zero byte');
  assert.equal(manager.getLoginInfoByType(99), '');
});
