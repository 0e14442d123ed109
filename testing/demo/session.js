'use strict';
// What the demo, the end-to-end tests and the drive benchmark share: the
// loopback drive service in its own process, and the start-up order the front
// end follows to reach it through the cirrolanode add-on.
//   const s = require('testing/demo/session');
//   const svc = await s.startDriveService();          // { port, url, stop() }
//   const c = s.startUp(addon, { host, port });         // { kls, context, sdk, close() }
//   const [code, dir] = await s.call(c.sdk, 'createDir', '01', 'name');
const path = require('node:path');
const http = require('node:http');
const { spawn } = require('node:child_process');

const top = path.resolve(__dirname, '..', '..');
const serviceMain = path.join(top, 'testing', 'drive_service', 'main.js');
const sampleDrive = path.join(__dirname, 'sample_drive.js');
const ROOT = '01';

// Starts the drive service with |handlers| (default: the sample drive) on a
// free loopback port. stop() closes its standard input and waits for its end.
function startDriveService({ handlers = [sampleDrive] } = {}) {
  const args = [serviceMain];
  for (const h of handlers) args.push('--handlers', h);
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let out = '';
    const onData = (d) => {
      out += d;
      const m = /PORT (\d+)/.exec(out);
      if (!m) return;
      child.stdout.off('data', onData);
      child.stdout.resume();
      const port = Number(m[1]);
      resolve({
        port,
        url: `http://127.0.0.1:${port}`,
        child,
        stop: () => { child.stdin.end(); return ended; },
      });
    };
    child.stdout.on('data', onData);
    child.once('error', reject);
    ended.then(({ code, signal }) => reject(new Error(`the drive service ended early (${signal || code})`)));
  });
}

// "http://host:port" -> { host, port }; only plain addresses, no paths.
function parseServer(text) {
  let u;
  try { u = new URL(text); } catch { throw new Error(`not a server address: ${text} (want http://HOST:PORT)`); }
  if (!/^https?:$/.test(u.protocol) || !u.hostname || (u.pathname !== '/' && u.pathname !== '')) {
    throw new Error(`not a server address: ${text} (want http://HOST:PORT)`);
  }
  const port = Number(u.port || (u.protocol === 'https:' ? 443 : 80));
  return { host: u.hostname.replace(/^\[|\]$/g, ''), port };
}

// The front end's start-up order: the network-service object described by an
// AppInfoObject; a CirrolaContextV8 bound to it; a CirrolaSDKV8 of the given
// id with that context and a global context registered.
function startUp(addon, { host = '127.0.0.1', port, id = 1, appInfo = {} } = {}) {
  const kls = new addon.KlsSDKJSObject();
  if (port !== undefined) kls.setDebugIP(host, port);
  const info = new addon.AppInfoObject();
  if (appInfo.appId !== undefined) info.SetAppId(appInfo.appId);
  if (appInfo.appVersion !== undefined) info.SetAppVersion(appInfo.appVersion);
  if (appInfo.channel !== undefined) info.SetChannel(appInfo.channel);
  kls.init(info);
  const context = new addon.CirrolaContextV8();
  context.SetKlsSDK(kls);
  const sdk = new addon.CirrolaSDKV8(id);
  sdk.registerContext(context);
  sdk.registerGlobalContext(new addon.CirrolaGlobalContextV8());
  return { kls, context, sdk, close: () => kls.destroy() };
}

// obj[method](...args, fn), resolved with what fn got.
function call(obj, method, ...args) {
  return new Promise((resolve) => obj[method](...args, (...got) => resolve(got)));
}

// Signs in with |ticket| through the login manager; resolves with
// { ok: true, value, info } or { ok: false, error } and the notices seen.
function signIn(kls, ticket) {
  return new Promise((resolve) => {
    const notices = [];
    const started = kls.getLoginManager().login(ticket,
      (value, info) => resolve({ ok: true, value, info, notices }),
      (error, info) => resolve({ ok: false, error, info, notices }),
      (text) => notices.push(text),
      (text, value) => notices.push(`${text} (${value})`));
    if (started !== 0) resolve({ ok: false, started, notices });
  });
}

// POSTs JSON to a test-control route of the drive service.
function control(port, route, body) {
  return new Promise((resolve, reject) => {
    const data = Buffer.from(JSON.stringify(body));
    const req = http.request({ host: '127.0.0.1', port, path: route, method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': data.length } }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => {
        const text = Buffer.concat(parts).toString();
        try { resolve(text ? JSON.parse(text) : null); } catch { resolve(text); }
      });
    });
    req.on('error', reject);
    req.end(data);
  });
}

module.exports = { ROOT, top, serviceMain, sampleDrive, startDriveService, parseServer, startUp, call, signIn, control };
