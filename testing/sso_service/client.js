'use strict';
// A script client of the sign-on protocol, for tests: the service's own tests
// and tests of later programs that need a signed-in session or a ticket
// without going through the C++ client.
//   const { SsoClient, startService } = require('testing/sso_service/client');
//   const svc = await startService();            // child process, loopback
//   const c = new SsoClient(svc.url);
//   await c.post('/test/accounts', { account: 'alice', password: 'pw' });
//   const r = await c.login({ account: 'alice', password: 'pw', serviceId: 549000910 });
//   await svc.stop();

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const http = require('node:http');
const https = require('node:https');
const fs = require('node:fs');
const path = require('node:path');
const pg = require('./crypto');

class SsoClient {
  // baseUrl: "http://127.0.0.1:port" or "https://localhost:port"; ca: PEM file.
  constructor(baseUrl, options = {}) {
    this.base = new URL(baseUrl);
    this.ca = options.ca ? fs.readFileSync(options.ca) : undefined;
  }

  // POSTs a JSON body (GET when body is null); resolves { status, body }.
  request(p, body) {
    const url = new URL(p, this.base);
    const lib = url.protocol === 'https:' ? https : http;
    const data = body === null ? null : Buffer.from(JSON.stringify(body || {}));
    return new Promise((resolve, reject) => {
      const req = lib.request(url, {
        method: data ? 'POST' : 'GET',
        ca: this.ca,
        agent: false,
        headers: data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {},
      }, (res) => {
        const parts = [];
        res.on('data', (c) => parts.push(c));
        res.on('end', () => {
          const text = Buffer.concat(parts).toString('utf8');
          let value = text;
          try { value = JSON.parse(text); } catch (e) { /* not JSON: keep the text */ }
          resolve({ status: res.statusCode, body: value, raw: Buffer.concat(parts) });
        });
      });
      req.on('error', reject);
      if (data) req.write(data);
      req.end();
    });
  }

  async post(p, body) {
    return (await this.request(p, body)).body;
  }

  async get(p) {
    return (await this.request(p, null)).body;
  }

  // One proof exchange. opts: account, serviceId, purpose ('login', 'ticket',
  // 'logout'), remember, and one of: password | digest (Buffer) for a password
  // login; session { sessionId, sessionKey (Buffer) }; qr { qrId, secret }.
  // Resolves { status, body, ...unwrapped } where unwrapped carries
  // sessionKey and serviceTicketKey as Buffers when the answer had them.
  async login(opts) {
    const method = opts.session ? 'session' : opts.qr ? 'qr' : 'password';
    const purpose = opts.purpose || 'login';
    const clientNonce = crypto.randomBytes(32).toString('hex');
    const start = { method, purpose, account: opts.account, serviceId: opts.serviceId, clientNonce };
    if (opts.session) start.sessionId = opts.session.sessionId;
    if (opts.qr) start.qrId = opts.qr.qrId;
    const s = await this.request('/sso/v1/auth/start', start);
    if (s.status !== 200) return { status: s.status, body: s.body, step: 'start' };

    let k;
    if (method === 'password') {
      const digest = opts.digest || pg.passwordDigest(opts.password);
      k = pg.saltedPassword(digest, Buffer.from(s.body.salt, 'hex'), s.body.iterations);
    } else if (method === 'session') {
      k = opts.session.sessionKey;
    } else {
      k = opts.qr.secret;
    }
    const message = pg.authMessage({
      method, purpose, account: opts.account, serviceId: opts.serviceId, clientNonce,
      serverNonce: s.body.serverNonce, salt: s.body.salt, iterations: s.body.iterations, authId: s.body.authId,
    });
    const finish = { authId: s.body.authId, clientProof: pg.clientProof(k, message).toString('hex'), remember: !!opts.remember };
    const f = await this.request('/sso/v1/auth/finish', finish);
    const out = { status: f.status, body: f.body, step: 'finish', finishRequest: finish };
    if (f.status !== 200) return out;
    const { serverKey } = pg.deriveKeys(k);
    out.serverVerified = pg.serverSignature(serverKey, message).toString('hex') === f.body.serverSignature;
    if (f.body.session) {
      out.session = {
        sessionId: f.body.session.sessionId,
        sessionKey: pg.xor(Buffer.from(f.body.session.sessionKeyWrapped, 'hex'), pg.pad(serverKey, 'session key', message, 32)),
      };
    }
    if (f.body.tickets) {
      out.serviceTicketKey = pg.xor(Buffer.from(f.body.tickets.serviceTicketKeyWrapped, 'hex'), pg.pad(serverKey, 'ticket key', message, 16));
    }
    return out;
  }

  // Creates a QR task; resolves { qrId, secret, picture (Buffer), timeoutSeconds }.
  async qrCreate(appId, appName = 'test') {
    const secret = crypto.randomBytes(32);
    const { storedKey, serverKey } = pg.deriveKeys(secret);
    const r = await this.request('/sso/v1/qr/create', {
      appId, appName, storedKey: storedKey.toString('hex'), serverKey: serverKey.toString('hex'),
    });
    if (r.status !== 200) throw new Error(`qr create: ${r.status} ${JSON.stringify(r.body)}`);
    return { qrId: r.body.qrId, secret, picture: Buffer.from(r.body.picture, 'hex'), timeoutSeconds: r.body.timeoutSeconds };
  }

  async qrPoll(qrId, version, waitMs) {
    return this.post('/sso/v1/qr/poll', { qrId, version, waitMs });
  }
}

// Starts main.js as a child process on a free loopback port. options: tls
// { cert, key, ca, host } serves HTTPS (url uses host, default "localhost").
function startService(options = {}) {
  const args = [path.join(__dirname, 'main.js')];
  if (options.tls) args.push('--tls-cert', options.tls.cert, '--tls-key', options.tls.key);
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const onData = (c) => {
      out += c.toString();
      const m = /PORT (\d+)\n/.exec(out);
      if (!m) return;
      child.stdout.off('data', onData);
      const port = Number(m[1]);
      const scheme = options.tls ? 'https' : 'http';
      const host = options.tls ? options.tls.host || 'localhost' : '127.0.0.1';
      const url = `${scheme}://${host}:${port}`;
      resolve({
        port, url, child,
        client: new SsoClient(url, { ca: options.tls && options.tls.ca }),
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', () => done());
          child.kill('SIGTERM');
        }),
      });
    };
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`sso_service exited (${code}) before it reported a port: ${out}`)));
    child.once('error', reject);
  });
}

module.exports = { SsoClient, startService, passwordDigest: pg.passwordDigest };
