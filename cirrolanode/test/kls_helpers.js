'use strict';
// Shared pieces of the network-service script tests: the add-on, a loopback
// drive service and waiting for what arrives asynchronously.
const { load } = require('../../testing/addons');
const { DriveService } = require('../../testing/drive_service/service');

const addon = load('cirrolanode');

// Resolves when |predicate| returns a truthy value (polled); rejects after a
// generous bound so that a lost event fails the test instead of hanging it.
async function waitFor(predicate, what, boundMs = 30000) {
  const start = Date.now();
  for (;;) {
    const value = predicate();
    if (value) return value;
    if (Date.now() - start > boundMs) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// A queue of calls made to script callbacks: next() resolves with the next one.
class Calls {
  constructor() { this.list = []; this.waiters = []; }
  fn(name) {
    const calls = this;
    return function recorded(...args) {
      calls.list.push({ name, args, self: this });
      const w = calls.waiters.shift();
      if (w) w();
    };
  }
  async next(what = 'a callback') {
    await waitFor(() => this.list.length > 0, what);
    return this.list.shift();
  }
}

async function startService() {
  const service = new DriveService();
  await service.start(0);
  return service;
}

// A network-service object pointed at |service|, initialised with |appInfo|
// (a fresh AppInfoObject unless given).
function connectedSdk(service, appInfo) {
  const sdk = new addon.KlsSDKJSObject();
  sdk.setDebugIP('127.0.0.1', service.port);
  sdk.init(appInfo || new addon.AppInfoObject());
  return sdk;
}

const received = (service, path) => service.received.filter((r) => r.path === path);

module.exports = { addon, waitFor, Calls, startService, connectedSdk, received };
