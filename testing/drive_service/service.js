'use strict';
// Loopback drive service: the server side of the network-service SDK's HTTP
// exchange (see README.md). Decodes every request envelope (cirrola.MsgBody)
// with protobufjs over the lite schema, answers it through a table of command
// handlers or a scripted case, and fails on demand. Test control lives under
// /test/. Binds 127.0.0.1 only.

const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const protobuf = require('protobufjs');
const { treeAnswer } = require('./listing_tree');

const DEFAULT_PROTO = path.resolve(__dirname, '..', '..', 'proto', 'cirrola_lite_message.proto');
const POLL_HOLD_MS = 20000;
const MAX_BODY = 64 << 20;

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) { reject(new Error('body too large')); req.destroy(); return; }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function json(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

// A big answer: |bytes| zero bytes (with |counting|, byte i is i % 251) with
// |status| (200) and |headers|, announced by Content-Length unless |chunked|.
// Written a piece at a time as the client takes it; a client that closes
// early ends it. With |hold| only the head goes out, and the body never comes.
const BULK_PIECE = Buffer.alloc(1 << 20);
const COUNTING_PERIOD = 251;  // a prime: no piece or block size is a multiple of it
const COUNTING = Buffer.from(Array.from({ length: BULK_PIECE.length + COUNTING_PERIOD }, (_, i) => i % COUNTING_PERIOD));
function respondBulk(res, c) {
  let left = Math.max(0, Number(c.bytes) || 0);
  let sent = 0;
  res.writeHead(c.status || 200, { ...(c.headers || {}), ...(c.chunked ? {} : { 'Content-Length': left }) });
  if (c.hold) {
    res.flushHeaders();
    return;
  }
  const more = () => {
    while (left > 0 && !res.destroyed) {
      const length = Math.min(left, BULK_PIECE.length);
      const from = c.counting ? sent % COUNTING_PERIOD : 0;
      const piece = (c.counting ? COUNTING : BULK_PIECE).subarray(from, from + length);
      left -= length;
      sent += length;
      if (!res.write(piece)) return res.once('drain', more);
    }
    if (!res.destroyed) res.end();
    return undefined;
  };
  more();
}

// The command number a command name carries: the third of its "."-separated,
// trimmed, non-empty parts; 0 unless exactly three remain.
function numberOfName(name) {
  const parts = String(name).split('.').map((p) => p.replace(/^ +| +$/g, '')).filter((p) => p.length);
  if (parts.length !== 3) return 0;
  const n = parseInt(parts[2], 10);
  return Number.isFinite(n) ? n : 0;
}

class DriveService {
  constructor(options = {}) {
    this.protoPath = options.protoPath || DEFAULT_PROTO;
    // { cert, key } (PEM file names): serve HTTPS instead of HTTP.
    this.tls = options.tls || null;
    this.root = new protobuf.Root().loadSync(this.protoPath, { keepCase: true });
    this.MsgBody = this.root.lookupType('cirrola.MsgBody');
    this.ReqMsgBody = this.root.lookupType('cirrola.ReqMsgBody');
    this.RspMsgBody = this.root.lookupType('cirrola.RspMsgBody');
    // Command id -> handler(requestBody, context) returning the response body
    // (a plain object), { bizCode, bizDesc } for a business failure, or a
    // Promise of either. Later drive issues fill this table.
    this.handlers = new Map();
    this.cases = [];        // scripted cases, first match wins
    this.received = [];     // every request seen, oldest first
    this.pushEvents = [];
    this.pollers = [];
    this.login = null;      // scripted login outcome (null: succeed)
    this.pushRegister = null;
    this.config = { cookie: 'c1', config: {} };
    this.sockets = new Set();
    this.pending = new Set();  // timers of held answers
    this.server = null;
    this.port = 0;
    this.seq = 0;
  }

  register(command, handler) { this.handlers.set(Number(command), handler); }

  start(port = 0) {
    return new Promise((resolve, reject) => {
      const handler = (req, res) => this.dispatch(req, res).catch((e) => {
        if (!res.headersSent) json(res, 500, { error: String(e && e.message || e) });
        else res.destroy();
      });
      this.server = this.tls
        ? https.createServer({ cert: fs.readFileSync(this.tls.cert), key: fs.readFileSync(this.tls.key) }, handler)
        : http.createServer(handler);
      this.server.keepAliveTimeout = 30000;
      this.server.on(this.tls ? 'secureConnection' : 'connection', (s) => { this.sockets.add(s); s.on('close', () => this.sockets.delete(s)); });
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', () => {
        this.port = this.server.address().port;
        resolve(this.port);
      });
    });
  }

  stop() {
    for (const t of this.pending) clearTimeout(t);
    this.pending.clear();
    for (const p of this.pollers) clearTimeout(p.timer);
    this.pollers = [];
    for (const s of this.sockets) s.destroy();
    return new Promise((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }

  // Closes the port for |ms| (new connections are refused), then listens again.
  refuse(ms) {
    const port = this.port;
    this.server.close();
    for (const s of this.sockets) s.destroy();
    this.listenAgain(port, ms);
  }

  // Someone else may hold the port for a moment meanwhile: try again
  // until it is free or the service stops.
  listenAgain(port, ms) {
    const t = setTimeout(() => {
      this.pending.delete(t);
      const retry = () => this.listenAgain(port, 50);
      this.server.removeAllListeners('error');
      this.server.once('error', retry);
      this.server.listen(port, '127.0.0.1', () => this.server.removeListener('error', retry));
    }, ms);
    this.pending.add(t);
  }

  async dispatch(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'GET' && url.pathname === '/test/received') return json(res, 200, this.received);
    if (req.method !== 'POST') return json(res, 405, { error: 'POST only' });
    const body = await readBody(req);
    switch (url.pathname) {
      case '/kls/request': return this.onRequest(url, req, body, res);
      case '/kls/login': return this.onLogin(body, res);
      case '/kls/push/register': return this.onPushRegister(body, res);
      case '/kls/push/poll': return this.onPushPoll(res);
      case '/kls/config': return this.onConfig(body, res);
      default: return this.onControl(url.pathname, body, res);
    }
  }

  // Decodes the envelope; returns { envelope, commands, error }.
  decode(bytes) {
    try {
      const message = this.MsgBody.decode(bytes);
      const envelope = this.MsgBody.toObject(message, { longs: String, bytes: String, defaults: false });
      const commands = [];
      const req = message.reqmsg_body;
      if (req) {
        for (const f of this.ReqMsgBody.fieldsArray) {
          if (f.id !== 1 && req[f.name] != null) commands.push(f.id);
        }
      }
      return { message, envelope, commands };
    } catch (e) {
      return { error: String(e.message || e), commands: [] };
    }
  }

  takeCase(entry) {
    const i = this.cases.findIndex((c) =>
      (c.command === undefined || c.command === '*' || Number(c.command) === entry.command) &&
      (c.name === undefined || c.name === entry.name));
    if (i < 0) return null;
    const c = this.cases[i];
    if (c.times > 0 && --c.times === 0) this.cases.splice(i, 1);
    return c;
  }

  respondBody(res, command, rsp, extraHeaders = {}) {
    const field = this.RspMsgBody.fieldsById[command];
    if (!field) return this.respondFailure(res, { bizCode: 404, bizDesc: `404|no command ${command}` });
    const err = this.MsgBody.verify({ rspmsg_body: { [field.name]: rsp || {} } });
    if (err) return this.respondFailure(res, { bizCode: 500, bizDesc: `500|bad scripted answer: ${err}` });
    const bytes = Buffer.from(this.MsgBody.encode(this.MsgBody.fromObject({ rspmsg_body: { [field.name]: rsp || {} } })).finish());
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length, ...extraHeaders });
    res.end(bytes);
  }

  respondFailure(res, f) {
    const headers = { 'Content-Length': 0 };
    if (f.bizCode !== undefined) {
      headers['X-Kls-Biz-Code'] = String(f.bizCode);
      headers['X-Kls-Biz-Desc'] = encodeURIComponent(f.bizDesc === undefined ? '' : String(f.bizDesc));
    }
    if (f.klsCode !== undefined) {
      headers['X-Kls-Code'] = String(f.klsCode);
      headers['X-Kls-Desc'] = encodeURIComponent(f.klsDesc === undefined ? '' : String(f.klsDesc));
    }
    res.writeHead(f.status || 200, headers);
    res.end();
  }

  async onRequest(url, req, body, res) {
    const name = url.searchParams.get('cmd') || '';
    const decoded = this.decode(body);
    const entry = {
      seq: ++this.seq,
      name,
      nameNumber: numberOfName(name),
      command: decoded.commands.length ? decoded.commands[0] : numberOfName(name),
      commands: decoded.commands,
      hex: body.toString('hex'),
      length: body.length,
      envelope: decoded.envelope || null,
      decodeError: decoded.error || null,
      outcome: 'pending',
    };
    this.received.push(entry);
    const c = this.takeCase(entry);
    const action = c ? c.action : 'handler';
    entry.outcome = action;
    const answer = () => this.answer(entry, decoded, c, res);
    switch (action) {
      case 'silence': {
        // Hold the request; answer late (after delayMs) or never.
        if (c.delayMs === undefined) return undefined;
        const t = setTimeout(() => {
          this.pending.delete(t);
          entry.lateAnswer = true;
          if (!res.destroyed && !res.writableEnded) answer();
        }, c.delayMs);
        this.pending.add(t);
        return undefined;
      }
      case 'hangup': req.socket.destroy(); return undefined;
      case 'empty': res.writeHead(200, { 'Content-Length': 0 }); res.end(); return undefined;
      default: return answer();
    }
  }

  async answer(entry, decoded, c, res) {
    if (c && c.action === 'business') return this.respondFailure(res, { bizCode: c.bizCode, bizDesc: c.bizDesc });
    if (c && c.action === 'kls') return this.respondFailure(res, { klsCode: c.klsCode, klsDesc: c.klsDesc });
    if (c && c.action === 'status') return this.respondFailure(res, { status: c.status || 500 });
    if (c && c.action === 'raw') {
      const bytes = Buffer.from(c.hex || '', 'hex');
      res.writeHead(200, { 'Content-Length': bytes.length });
      return res.end(bytes);
    }
    if (c && c.action === 'bulk') return respondBulk(res, c);
    if (c && c.action === 'answer') return this.respondBody(res, entry.command, c.rsp);
    if (c && c.action === 'tree') {
      if (decoded.error) return this.respondFailure(res, { bizCode: 400, bizDesc: `400|bad envelope: ${decoded.error}` });
      const reqField = this.ReqMsgBody.fieldsById[entry.command];
      const out = treeAnswer(c, entry.command, reqField ? decoded.message.reqmsg_body[reqField.name] : null);
      if (out.bizCode !== undefined) return this.respondFailure(res, out);
      return this.respondBody(res, entry.command, out);
    }
    if (decoded.error) return this.respondFailure(res, { bizCode: 400, bizDesc: `400|bad envelope: ${decoded.error}` });
    const handler = this.handlers.get(entry.command);
    if (!handler) return this.respondBody(res, entry.command, {});
    const reqField = this.ReqMsgBody.fieldsById[entry.command];
    const reqBody = reqField ? decoded.message.reqmsg_body[reqField.name] : null;
    const out = await handler(reqBody, { entry, service: this, envelope: decoded.message });
    if (out && out.bizCode !== undefined) return this.respondFailure(res, out);
    return this.respondBody(res, entry.command, out);
  }

  onLogin(body, res) {
    let request = {};
    try { request = JSON.parse(body.toString('utf8')); } catch (e) { return json(res, 400, { error: 'bad JSON' }); }
    this.received.push({ seq: ++this.seq, path: '/kls/login', login: request });
    const scripted = this.login;
    if (scripted && scripted.silence) return undefined;
    return json(res, 200, scripted || { result: 'succeed', value: 0, info: {} });
  }

  onPushRegister(body, res) {
    let request = {};
    try { request = JSON.parse(body.toString('utf8')); } catch (e) { return json(res, 400, { error: 'bad JSON' }); }
    this.received.push({ seq: ++this.seq, path: '/kls/push/register', push: request });
    const scripted = this.pushRegister;
    if (scripted && scripted.silence) return undefined;
    return json(res, 200, scripted || { ok: true });
  }

  onPushPoll(res) {
    if (this.pushEvents.length) {
      const events = this.pushEvents;
      this.pushEvents = [];
      return json(res, 200, { events });
    }
    const poller = { res, timer: null };
    poller.timer = setTimeout(() => {
      this.pollers = this.pollers.filter((p) => p !== poller);
      json(res, 200, { events: [] });
    }, POLL_HOLD_MS);
    this.pollers.push(poller);
    res.on('close', () => { clearTimeout(poller.timer); this.pollers = this.pollers.filter((p) => p !== poller); });
    return undefined;
  }

  flushPush() {
    const poller = this.pollers.shift();
    if (!poller || !this.pushEvents.length) { if (poller) this.pollers.unshift(poller); return; }
    clearTimeout(poller.timer);
    const events = this.pushEvents;
    this.pushEvents = [];
    json(poller.res, 200, { events });
  }

  onConfig(body, res) {
    let request = {};
    try { request = JSON.parse(body.toString('utf8')); } catch (e) { return json(res, 400, { error: 'bad JSON' }); }
    this.received.push({ seq: ++this.seq, path: '/kls/config', config: request });
    return json(res, 200, this.config);
  }

  onControl(pathname, body, res) {
    let arg = {};
    if (body.length) {
      try { arg = JSON.parse(body.toString('utf8')); } catch (e) { return json(res, 400, { error: 'bad JSON' }); }
    }
    switch (pathname) {
      case '/test/script': {
        const list = Array.isArray(arg) ? arg : [arg];
        for (const c of list) this.cases.push({ times: 1, ...c });
        return json(res, 200, { ok: true, cases: this.cases.length });
      }
      case '/test/reset':
        this.cases = []; this.received = []; this.pushEvents = []; this.login = null; this.pushRegister = null;
        return json(res, 200, { ok: true });
      case '/test/login': this.login = arg.result ? arg : null; return json(res, 200, { ok: true });
      case '/test/push-register': this.pushRegister = (arg.ok !== undefined || arg.silence) ? arg : null; return json(res, 200, { ok: true });
      case '/test/push':
        this.pushEvents.push(...(Array.isArray(arg.events) ? arg.events : []));
        this.flushPush();
        return json(res, 200, { ok: true, pollers: this.pollers.length });
      case '/test/config': this.config = { cookie: arg.cookie || 'c1', config: arg.config || {} }; return json(res, 200, { ok: true });
      case '/test/refuse':
        res.writeHead(200, { 'Content-Type': 'application/json', Connection: 'close' });
        res.end(JSON.stringify({ ok: true }), () => this.refuse(Number(arg.ms) || 5000));
        return undefined;
      default: return json(res, 404, { error: `no such path ${pathname}` });
    }
  }
}

// What a handler returns for a business failure: the code and its text
// "<code>|<text>", as the service sends them.
function fail(code, text) { return { bizCode: code, bizDesc: `${code}|${text}` }; }
// Business codes the handlers share.
const NOT_FOUND = 1020;
const EXISTS = 1021;

module.exports = { DriveService, numberOfName, DEFAULT_PROTO, fail, NOT_FOUND, EXISTS };
