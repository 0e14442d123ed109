'use strict';
// The loopback sign-on service: accounts, proof-based logins (password,
// remembered session, QR code), service and web tickets, sessions usable by
// every service on a computer, QR tasks driven by a test that plays the
// phone, head images, and switches that make requests fail the ways a real
// service does. README.md describes the protocol and the /test/ paths.
//
// Binary values travel as lower-case hexadecimal text; account numbers as
// decimal text (they may exceed 2^53).

const crypto = require('node:crypto');
const http = require('node:http');
const https = require('node:https');
const fs = require('node:fs');
const QRCode = require('qrcode');
const pg = require('./crypto');
const { headImage } = require('./png');

const MAX_BODY = 64 * 1024;

// Error kinds the service answers with (the "type" of an error answer).
const ERR = {
  TIMEOUT: 1,           // the attempt took too long
  WRONG_PASSWORD: 3,
  VERIFY: 6,            // verification needed; the reason says what to do
  SERVICE: 7,           // bad request or the service failed
  CREDENTIAL: 8,        // session or QR credential unknown, used, expired or revoked
  LOCKED: 51,           // 51, 53 and 54 are kinds of restriction
  NO_ACCOUNT: 78,
};

const STATUS_OF = { 1: 408, 3: 401, 6: 403, 7: 400, 8: 401, 51: 403, 53: 403, 54: 403, 78: 404 };

const MESSAGES = {
  1: '登录超时，请重试',
  3: '帐号或密码错误',
  6: '需要安全验证',
  7: '服务暂时不可用',
  8: '登录已失效，请重新登录',
  51: '帐号被限制',
  53: '帐号被冻结',
  54: '帐号被保护',
  78: '帐号不存在',
};

class ServiceError extends Error {
  constructor(type, message, reason) {
    super(message || MESSAGES[type] || 'error');
    this.type = type;
    this.reason = reason;
  }
}

const hex = (buf) => Buffer.from(buf).toString('hex');
const random = (n) => crypto.randomBytes(n);

function fromHex(text, length) {
  if (typeof text !== 'string' || !/^[0-9a-fA-F]*$/.test(text) || text.length % 2) return null;
  const b = Buffer.from(text, 'hex');
  if (length !== undefined && b.length !== length) return null;
  return b;
}

class SsoService {
  constructor(options = {}) {
    this.tls = options.tls || null;
    this.server = null;
    this.sockets = new Set();
    this.nextUin = 10001n;
    this.reset();
  }

  reset() {
    if (this.qrTasks) for (const t of this.qrTasks.values()) this.wakeWaiters(t);
    this.config = {
      iterations: 4096,
      ticketLifetime: 7200,       // seconds
      sessionLifetime: 12 * 3600, // seconds; a remembered login keeps rememberLifetime
      rememberLifetime: 30 * 24 * 3600,
      authTimeout: 60,            // seconds between start and finish
      qrTimeout: 120,             // seconds a QR code stays valid
      pollWaitMaxMs: 20000,
    };
    this.qrPicture = null;        // bytes served as every QR picture instead of the code's (a test's)
    this.accounts = new Map();    // uin text -> account
    this.attempts = new Map();    // authId hex -> attempt
    this.sessions = new Map();    // sessionId hex -> session
    this.tickets = [];            // issued tickets, newest last
    this.qrTasks = new Map();     // qrId hex -> task
    this.failures = [];           // switches: { id, kind, count, path }
    this.failureSerial = 0;
    this.requests = [];           // { method, path, body } of /sso/ requests
    this.arrived = {};            // path -> /sso/ requests that arrived, failed ones too
    this.avatarFailures = new Map();  // account text -> remaining failures
    this.avatarRequests = [];
    this.held = new Set();        // requests held by the time-out switch
  }

  // ---------------------------------------------------------------- accounts

  addAccount(spec) {
    if (!spec || typeof spec.account !== 'string' || !spec.account) throw new ServiceError(ERR.SERVICE, 'account text needed');
    let digest;
    if (typeof spec.password === 'string') digest = pg.passwordDigest(spec.password);
    else if (spec.digest) digest = fromHex(spec.digest, 16);
    if (!digest) throw new ServiceError(ERR.SERVICE, 'password or 16-byte digest needed');
    const uin = spec.uin !== undefined ? BigInt(spec.uin) : this.nextUin++;
    if (uin <= 0n || uin >= (1n << 64n)) throw new ServiceError(ERR.SERVICE, 'account number out of range');
    if (this.findAccount(spec.account)) throw new ServiceError(ERR.SERVICE, 'account exists');
    const account = {
      uin: uin.toString(),
      account: spec.account,
      nickName: spec.nickName !== undefined ? String(spec.nickName) : spec.account,
      accountType: spec.accountType !== undefined ? Number(spec.accountType) & 0xff : 1,
      locked: 0,
      verify: null,
      webLogin: spec.webLogin !== false,
    };
    this.setPassword(account, digest);
    this.updateFlags(account, spec);
    this.accounts.set(account.uin, account);
    return account;
  }

  setPassword(account, digest) {
    account.salt = random(16);
    account.iterations = this.config.iterations;
    const k = pg.saltedPassword(digest, account.salt, account.iterations);
    const keys = pg.deriveKeys(k);
    account.storedKey = keys.storedKey;
    account.serverKey = keys.serverKey;
  }

  updateFlags(account, spec) {
    if (spec.locked !== undefined) account.locked = spec.locked === true ? 51 : Number(spec.locked) || 0;
    if (spec.verify !== undefined) account.verify = spec.verify ? String(spec.verify === true ? '请先在手机上完成安全验证' : spec.verify) : null;
    if (spec.nickName !== undefined) account.nickName = String(spec.nickName);
    if (spec.webLogin !== undefined) account.webLogin = spec.webLogin !== false;
  }

  // By account text or decimal account number.
  findAccount(text) {
    if (typeof text !== 'string') return null;
    const t = text.trim();
    for (const a of this.accounts.values()) if (a.account === t) return a;
    if (/^[0-9]+$/.test(t)) return this.accounts.get(BigInt(t).toString()) || null;
    return null;
  }

  // ---------------------------------------------------------------- logins

  authStart(body) {
    const method = body.method;
    const purpose = body.purpose || 'login';
    const serviceId = Number(body.serviceId) >>> 0;
    const clientNonce = fromHex(body.clientNonce, 32);
    if (!['password', 'session', 'qr'].includes(method)) throw new ServiceError(ERR.SERVICE, 'unknown method');
    if (!['login', 'ticket', 'logout'].includes(purpose)) throw new ServiceError(ERR.SERVICE, 'unknown purpose');
    if (method !== 'session' && purpose !== 'login') throw new ServiceError(ERR.SERVICE, 'purpose needs a session');
    if (!clientNonce || typeof body.account !== 'string' || !body.account || !serviceId) {
      throw new ServiceError(ERR.SERVICE, 'account, serviceId and a 32-byte clientNonce are needed');
    }
    const account = this.findAccount(body.account);
    const attempt = {
      authId: hex(random(16)),
      method, purpose, serviceId,
      accountText: body.account,
      clientNonce: hex(clientNonce),
      serverNonce: hex(random(32)),
      salt: '', iterations: 0,
      expiresAt: Date.now() + this.config.authTimeout * 1000,
      remember: false,
    };
    if (method === 'password') {
      if (!account) throw new ServiceError(ERR.NO_ACCOUNT);
      attempt.uin = account.uin;
      attempt.salt = hex(account.salt);
      attempt.iterations = account.iterations;
      attempt.storedKey = account.storedKey;
      attempt.serverKey = account.serverKey;
    } else if (method === 'session') {
      const session = this.sessions.get(String(body.sessionId || '').toLowerCase());
      if (!session || session.revoked || session.expiresAt <= Date.now() || !account || account.uin !== session.uin) {
        throw new ServiceError(ERR.CREDENTIAL);
      }
      attempt.uin = session.uin;
      attempt.session = session;
      attempt.storedKey = session.storedKey;
      attempt.serverKey = session.serverKey;
    } else {
      const task = this.qrTasks.get(String(body.qrId || '').toLowerCase());
      if (task) this.expireIfDue(task);
      if (task && task.state === 'expired') throw new ServiceError(ERR.TIMEOUT);
      if (!task || task.state !== 'confirmed' || !account || account.uin !== task.uin) throw new ServiceError(ERR.CREDENTIAL);
      attempt.uin = task.uin;
      attempt.qr = task;
      attempt.storedKey = task.storedKey;
      attempt.serverKey = task.serverKey;
    }
    this.attempts.set(attempt.authId, attempt);
    const answer = { authId: attempt.authId, serverNonce: attempt.serverNonce };
    if (method === 'password') {
      answer.salt = attempt.salt;
      answer.iterations = attempt.iterations;
    }
    return answer;
  }

  authFinish(body) {
    const attempt = this.attempts.get(String(body.authId || '').toLowerCase());
    // An attempt is used once, whatever its outcome: a proof cannot be replayed.
    if (!attempt) throw new ServiceError(ERR.CREDENTIAL, '登录请求无效');
    this.attempts.delete(attempt.authId);
    if (attempt.expiresAt <= Date.now()) throw new ServiceError(ERR.TIMEOUT);
    const proof = fromHex(body.clientProof, 32);
    const message = pg.authMessage({
      method: attempt.method, purpose: attempt.purpose, account: attempt.accountText,
      serviceId: attempt.serviceId, clientNonce: attempt.clientNonce, serverNonce: attempt.serverNonce,
      salt: attempt.salt, iterations: attempt.iterations, authId: attempt.authId,
    });
    if (!proof || !pg.verifyProof(attempt.storedKey, message, proof)) {
      throw new ServiceError(attempt.method === 'password' ? ERR.WRONG_PASSWORD : ERR.CREDENTIAL);
    }
    const account = this.accounts.get(attempt.uin);
    if (!account) throw new ServiceError(ERR.NO_ACCOUNT);
    // Restrictions are told only to a caller who proved the password.
    if (account.locked) throw new ServiceError(account.locked);
    if (account.verify && attempt.method === 'password') throw new ServiceError(ERR.VERIFY, MESSAGES[ERR.VERIFY], account.verify);
    if (attempt.method === 'session' && (attempt.session.revoked || attempt.session.expiresAt <= Date.now())) {
      throw new ServiceError(ERR.CREDENTIAL);
    }
    if (attempt.method === 'qr') {
      if (attempt.qr.state !== 'confirmed') throw new ServiceError(ERR.CREDENTIAL);
      attempt.qr.state = 'used';
    }

    const answer = {
      serverSignature: hex(pg.serverSignature(attempt.serverKey, message)),
      account: {
        uin: account.uin, account: account.account, nickName: account.nickName, accountType: account.accountType,
      },
    };
    if (attempt.purpose === 'logout') {
      attempt.session.revoked = true;
      answer.revoked = true;
      return answer;
    }
    if (attempt.purpose === 'login') {
      // A remembered login replaces the session it used.
      if (attempt.method === 'session') attempt.session.revoked = true;
      const remember = body.remember === true;
      const session = this.newSession(account, attempt.serviceId, remember);
      answer.session = {
        sessionId: session.sessionId,
        sessionKeyWrapped: hex(pg.xor(session.key, pg.pad(attempt.serverKey, 'session key', message, 32))),
        expiresIn: Math.round((session.expiresAt - Date.now()) / 1000),
      };
      session.key = null;  // the service keeps only what checks a proof
    }
    const ticket = this.newTicket(account, attempt.serviceId);
    answer.tickets = {
      serviceTicket: ticket.serviceTicket,
      serviceTicketKeyWrapped: hex(pg.xor(fromHex(ticket.serviceTicketKey), pg.pad(attempt.serverKey, 'ticket key', message, 16))),
      httpTicket: ticket.httpTicket,
      allowWebLogin: account.webLogin,
      expiresIn: this.config.ticketLifetime,
    };
    return answer;
  }

  newSession(account, serviceId, remember) {
    const key = random(32);
    const keys = pg.deriveKeys(key);
    const lifetime = remember ? this.config.rememberLifetime : this.config.sessionLifetime;
    const session = {
      sessionId: hex(random(16)), uin: account.uin, serviceId, remember, key,
      storedKey: keys.storedKey, serverKey: keys.serverKey,
      createdAt: Date.now(), expiresAt: Date.now() + lifetime * 1000, revoked: false,
    };
    this.sessions.set(session.sessionId, session);
    return session;
  }

  newTicket(account, serviceId) {
    const ticket = {
      uin: account.uin, serviceId,
      serviceTicket: hex(random(48)),
      serviceTicketKey: hex(random(16)),
      httpTicket: hex(random(32)),
      issuedAt: Date.now(),
      expiresAt: Date.now() + this.config.ticketLifetime * 1000,
    };
    this.tickets.push(ticket);
    return ticket;
  }

  checkTicket(body) {
    const want = (s) => (typeof s === 'string' ? s.toLowerCase() : null);
    const st = want(body.serviceTicket);
    const web = want(body.httpTicket);
    const t = this.tickets.find((x) => (st && x.serviceTicket === st) || (web && x.httpTicket === web));
    if (!t || t.expiresAt <= Date.now()) return { valid: false };
    return { valid: true, uin: t.uin, serviceId: t.serviceId, expiresIn: Math.round((t.expiresAt - Date.now()) / 1000) };
  }

  // ---------------------------------------------------------------- QR codes

  async qrCreate(body) {
    const storedKey = fromHex(body.storedKey, 32);
    const serverKey = fromHex(body.serverKey, 32);
    const appId = Number(body.appId) >>> 0;
    if (!storedKey || !serverKey || !appId) throw new ServiceError(ERR.SERVICE, 'appId, storedKey and serverKey are needed');
    const task = {
      qrId: hex(random(16)),
      code: hex(random(12)),
      appId,
      appName: typeof body.appName === 'string' ? body.appName : '',
      storedKey, serverKey,
      state: 'waiting',
      version: 0,
      createdAt: Date.now(),
      expiresAt: Date.now() + this.config.qrTimeout * 1000,
      waiters: new Set(),
    };
    task.timer = setTimeout(() => this.expireIfDue(task), this.config.qrTimeout * 1000 + 5);
    task.timer.unref();
    this.qrTasks.set(task.qrId, task);
    const picture = this.qrPicture ||
      await QRCode.toBuffer(`cirrola-sso://qr/${task.code}`, { type: 'png', errorCorrectionLevel: 'M', margin: 1, scale: 4 });
    return { qrId: task.qrId, picture: hex(picture), pictureType: 'png', timeoutSeconds: this.config.qrTimeout };
  }

  expireIfDue(task) {
    if (['waiting', 'scanned'].includes(task.state) && task.expiresAt <= Date.now()) this.setQrState(task, 'expired');
  }

  setQrState(task, state, account) {
    task.state = state;
    if (account) {
      task.uin = account.uin;
      task.accountText = account.account;
    }
    task.version++;
    this.wakeWaiters(task);
  }

  wakeWaiters(task) {
    for (const w of task.waiters) w();
    task.waiters.clear();
  }

  qrView(task) {
    const view = { state: task.state, version: task.version };
    if (task.state === 'scanned' || task.state === 'confirmed') view.account = task.accountText;
    if (task.state === 'confirmed') view.uin = task.uin;
    return view;
  }

  // Answers at once when the task moved past |version|, else when it moves or
  // after the wait.
  qrPoll(body, res) {
    const task = this.qrTasks.get(String(body.qrId || '').toLowerCase());
    if (!task) throw new ServiceError(ERR.CREDENTIAL);
    this.expireIfDue(task);
    const seen = Number.isInteger(body.version) ? body.version : -1;
    if (task.version !== seen) return this.qrView(task);
    const wait = Math.max(0, Math.min(Number(body.waitMs) || 0, this.config.pollWaitMaxMs));
    return new Promise((resolve) => {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        task.waiters.delete(finish);
        this.expireIfDue(task);
        resolve(this.qrView(task));
      };
      const timer = setTimeout(finish, Math.min(wait, Math.max(0, task.expiresAt - Date.now() + 5)));
      task.waiters.add(finish);
      res.on('close', () => { done = true; clearTimeout(timer); task.waiters.delete(finish); });
    });
  }

  findQrTask(body) {
    if (body && typeof body.code === 'string') {
      for (const t of this.qrTasks.values()) if (t.code === body.code) return t;
      throw new ServiceError(ERR.SERVICE, 'no such QR code');
    }
    let latest = null;
    for (const t of this.qrTasks.values()) if (!latest || t.createdAt >= latest.createdAt) latest = t;
    if (!latest) throw new ServiceError(ERR.SERVICE, 'no QR code issued');
    return latest;
  }

  // The phone's steps, for tests.
  qrPhone(step, body) {
    const task = this.findQrTask(body);
    this.expireIfDue(task);
    const bad = () => { throw new ServiceError(ERR.SERVICE, `cannot ${step} a QR code that is ${task.state}`); };
    switch (step) {
      case 'scan': {
        if (task.state !== 'waiting') bad();
        const account = this.findAccount(body.account);
        if (!account) throw new ServiceError(ERR.NO_ACCOUNT);
        this.setQrState(task, 'scanned', account);
        break;
      }
      case 'unscan':
        if (task.state !== 'scanned') bad();
        this.setQrState(task, 'waiting');
        break;
      case 'confirm':
        if (task.state !== 'scanned') bad();
        this.setQrState(task, 'confirmed');
        break;
      case 'refuse':
        if (task.state !== 'scanned' && task.state !== 'waiting') bad();
        this.setQrState(task, 'refused');
        break;
      case 'expire':
        if (task.state !== 'scanned' && task.state !== 'waiting') bad();
        task.expiresAt = Date.now();
        this.setQrState(task, 'expired');
        break;
      default:
        throw new ServiceError(ERR.SERVICE, 'unknown step');
    }
    return { code: task.code, state: task.state };
  }

  // ---------------------------------------------------------------- head images

  avatar(url, res) {
    const nk = url.searchParams.get('nk');
    const size = Math.max(8, Math.min(512, Number(url.searchParams.get('s')) || 100));
    this.avatarRequests.push({ account: nk, size });
    const left = this.avatarFailures.get(nk) || 0;
    if (left > 0) {
      this.avatarFailures.set(nk, left - 1);
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end('head image service failed');
      return;
    }
    const account = this.findAccount(nk || '');
    if (!account) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('no such account');
      return;
    }
    const png = headImage(pg.sha256(Buffer.from(account.uin)), size);
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
    res.end(png);
  }

  // ---------------------------------------------------------------- switches

  // The first switch that applies to path, used up by one.
  takeFailure(path) {
    const i = this.failures.findIndex((f) => path.startsWith(f.path));
    if (i < 0) return null;
    const f = this.failures[i];
    if (--f.count <= 0) this.failures.splice(i, 1);
    return f.kind;
  }

  // ---------------------------------------------------------------- HTTP

  async handle(req, res) {
    const url = new URL(req.url, 'http://service');
    const path = url.pathname;
    if (req.method === 'GET' && path === '/g') return this.avatar(url, res);

    if (path.startsWith('/sso/')) {
      this.arrived[path] = (this.arrived[path] || 0) + 1;
      const kind = this.takeFailure(path);
      if (kind === 'network') {
        req.socket.destroy();
        return undefined;
      }
      if (kind === 'timeout') {
        // Never answered; the client gives up on its own time-out.
        res.heldPath = path;
        this.held.add(res);
        res.on('close', () => this.held.delete(res));
        return undefined;
      }
      if (kind === 'service_error') return this.send(res, 500, { error: { type: ERR.SERVICE, message: MESSAGES[ERR.SERVICE] } });
    }

    let body = {};
    if (req.method === 'POST') {
      try {
        body = await readJson(req);
      } catch (e) {
        return this.send(res, 400, { error: { type: ERR.SERVICE, message: 'bad request' } });
      }
    } else if (req.method !== 'GET') {
      return this.send(res, 405, { error: { type: ERR.SERVICE, message: 'method not allowed' } });
    }
    if (path.startsWith('/sso/')) this.requests.push({ method: req.method, path, body });

    try {
      const answer = await this.route(req.method, path, body, url, res);
      if (answer === undefined) return undefined;
      return this.send(res, 200, answer);
    } catch (e) {
      if (!(e instanceof ServiceError)) {
        process.stderr.write(`sso_service: ${e.stack || e}\n`);
        return this.send(res, 500, { error: { type: ERR.SERVICE, message: MESSAGES[ERR.SERVICE] } });
      }
      const error = { type: e.type, message: e.message };
      if (e.reason) error.reason = e.reason;
      return this.send(res, e.notFound ? 404 : STATUS_OF[e.type] || 400, { error });
    }
  }

  route(method, path, body, url, res) {
    const post = method === 'POST';
    switch (path) {
      case '/sso/v1/auth/start': if (post) return this.authStart(body); break;
      case '/sso/v1/auth/finish': if (post) return this.authFinish(body); break;
      case '/sso/v1/ticket/check': if (post) return this.checkTicket(body); break;
      case '/sso/v1/qr/create': if (post) return this.qrCreate(body); break;
      case '/sso/v1/qr/poll': if (post) return this.qrPoll(body, res); break;

      case '/test/reset': this.reset(); return { ok: true };
      case '/test/config':
        for (const k of Object.keys(body)) {
          if (!(k in this.config) || typeof body[k] !== 'number' || body[k] < 0) throw new ServiceError(ERR.SERVICE, `bad setting ${k}`);
          this.config[k] = body[k];
        }
        return { config: this.config };
      case '/test/accounts': {
        if (post) {
          const a = this.addAccount(body);
          return { uin: a.uin, account: a.account, nickName: a.nickName };
        }
        return [...this.accounts.values()].map((a) => ({
          uin: a.uin, account: a.account, nickName: a.nickName, accountType: a.accountType,
          locked: a.locked, verify: a.verify, webLogin: a.webLogin,
          headImage: `/g?b=mimo&nk=${encodeURIComponent(a.account)}&s=100&t=0`,
        }));
      }
      case '/test/accounts/update': {
        const a = this.findAccount(body.account);
        if (!a) throw new ServiceError(ERR.NO_ACCOUNT);
        if (typeof body.password === 'string') this.setPassword(a, pg.passwordDigest(body.password));
        this.updateFlags(a, body);
        return { uin: a.uin };
      }
      case '/test/fail': {
        const kinds = ['network', 'timeout', 'service_error'];
        if (!kinds.includes(body.kind)) throw new ServiceError(ERR.SERVICE, `kind is one of ${kinds.join(', ')}`);
        const count = body.count === undefined ? 1 : Number(body.count);
        const p = typeof body.path === 'string' ? body.path : '/sso/';
        if (!(count > 0)) throw new ServiceError(ERR.SERVICE, 'count must be positive');
        this.failures.push({ id: ++this.failureSerial, kind: body.kind, count, path: p });
        return { pending: this.failures.length };
      }
      // The switches not used up yet dropped: all of them, or those whose
      // path lies under the one given (the service answers again there).
      case '/test/fail/clear': {
        const p = typeof body.path === 'string' ? body.path : '/';
        const before = this.failures.length;
        this.failures = this.failures.filter((f) => !f.path.startsWith(p));
        return { cleared: before - this.failures.length, pending: this.failures.length };
      }
      // The switches not used up yet, in the order requests take them (the
      // first whose path a request's is under).
      case '/test/failures': return this.failures.map((f) => ({ ...f }));
      // The paths of the requests the time-out switch holds unanswered now.
      case '/test/held': return [...this.held].map((r) => r.heldPath);
      case '/test/requests':
        if (post && body.clear) this.requests = [];
        return this.requests;
      // Counts by path of every /sso/ request that arrived, including those
      // a failure switch dropped, held or failed (not in /test/requests).
      case '/test/arrived': return this.arrived;
      case '/test/tickets': return this.tickets.map((t) => ({ ...t }));
      case '/test/sessions':
        return [...this.sessions.values()].map((s) => ({
          sessionId: s.sessionId, uin: s.uin, serviceId: s.serviceId, remember: s.remember,
          revoked: s.revoked, expiresIn: Math.round((s.expiresAt - Date.now()) / 1000),
        }));
      case '/test/sessions/revoke': {
        let n = 0;
        for (const s of this.sessions.values()) {
          if ((!body.uin || s.uin === String(body.uin)) && !s.revoked) { s.revoked = true; n++; }
        }
        return { revoked: n };
      }
      case '/test/qr/tasks':
        return [...this.qrTasks.values()].map((t) => {
          this.expireIfDue(t);
          return { code: t.code, appId: t.appId, appName: t.appName, state: t.state, account: t.accountText || null,
            expiresIn: Math.max(0, Math.round((t.expiresAt - Date.now()) / 1000)) };
        });
      case '/test/qr/picture':
        this.qrPicture = typeof body.picture === 'string' && body.picture ? Buffer.from(body.picture, 'hex') : null;
        return { ok: true };
      case '/test/qr/scan': return this.qrPhone('scan', body);
      case '/test/qr/unscan': return this.qrPhone('unscan', body);
      case '/test/qr/confirm': return this.qrPhone('confirm', body);
      case '/test/qr/refuse': return this.qrPhone('refuse', body);
      case '/test/qr/expire': return this.qrPhone('expire', body);
      case '/test/avatar/fail':
        if (typeof body.account !== 'string') throw new ServiceError(ERR.SERVICE, 'account needed');
        this.avatarFailures.set(body.account, Number(body.count) || 1);
        return { ok: true };
      case '/test/avatar/requests': return this.avatarRequests;
      default:
        break;
    }
    throw Object.assign(new ServiceError(ERR.SERVICE, 'not found'), { notFound: true });
  }

  send(res, status, value) {
    if (res.headersSent || res.destroyed) return;
    const text = JSON.stringify(value);
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }

  // ---------------------------------------------------------------- life

  start(port = 0, host = '127.0.0.1') {
    const handler = (req, res) => {
      this.handle(req, res).catch((e) => {
        process.stderr.write(`sso_service: ${e.stack || e}\n`);
        if (!res.headersSent) res.destroy();
      });
    };
    this.server = this.tls
      ? https.createServer({ cert: fs.readFileSync(this.tls.cert), key: fs.readFileSync(this.tls.key) }, handler)
      : http.createServer(handler);
    this.server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => resolve(this.server.address().port));
    });
  }

  stop() {
    for (const t of this.qrTasks.values()) {
      clearTimeout(t.timer);
      this.wakeWaiters(t);
    }
    for (const s of this.sockets) s.destroy();
    return new Promise((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }
}

function readJson(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(new Error('too large'));
        req.destroy();
        return;
      }
      parts.push(c);
    });
    req.on('end', () => {
      const text = Buffer.concat(parts).toString('utf8');
      if (!text) return resolve({});
      try {
        const v = JSON.parse(text);
        if (v === null || typeof v !== 'object' || Array.isArray(v)) return reject(new Error('not an object'));
        return resolve(v);
      } catch (e) {
        return reject(e);
      }
    });
    req.on('error', reject);
  });
}

module.exports = { SsoService, ServiceError, ERR };
