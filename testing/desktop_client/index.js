'use strict';
// The desktop-client stand-in: starts a native program the way the desktop
// client does, serves the client's end of its channel, sends the client's
// requests and records the program's notifications. See README.md.
const { spawn } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const wire = require('./wire');
const { ChannelPeer } = require('./peer');

const DEFAULT_TIMEOUT_MS = 10000;
// Signals by which a program ends only when it is broken.
const CRASH_SIGNALS = new Set(['SIGSEGV', 'SIGABRT', 'SIGBUS', 'SIGILL', 'SIGFPE']);

// Items that arrive over time; take() hands out the first unclaimed item
// that matches, now or when it arrives.
class Recorder {
  constructor(describe) {
    this.items = [];
    this.claimed = new Set();
    this.waiters = [];
    this.describe = describe;
  }

  add(item) {
    this.items.push(item);
    for (const waiter of this.waiters.slice()) {
      if (!this.claimed.has(item) && waiter.match(item)) {
        this.claimed.add(item);
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        clearTimeout(waiter.timer);
        waiter.resolve(item);
      }
    }
  }

  take(match, timeoutMs, what) {
    const found = this.items.find((item) => !this.claimed.has(item) && match(item));
    if (found) {
      this.claimed.add(found);
      return Promise.resolve(found);
    }
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve };
      waiter.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; seen: ${this.describe(this.items)}`));
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }
}

function toUinText(uin) {
  if (typeof uin === 'bigint') return uin.toString();
  if (typeof uin === 'string') return uin;
  if (typeof uin === 'number') {
    if (!Number.isSafeInteger(uin)) throw new Error('uin: pass numbers above 2^53 as BigInt or text');
    return String(uin);
  }
  if (uin === undefined) return undefined;
  throw new Error('uin: expected a BigInt, text or safe integer');
}

class DesktopClient extends EventEmitter {
  // kind: 'login' (4097) or 'player' (4098). transport: 'socket' hands the
  // program a connected socket (fd 3, CIRROLA_DUCT_FD); 'endpoint' lets it
  // listen in <XDG_RUNTIME_DIR>/cirrola-duct and connects there.
  // clientClosedAnswer: 'now' (default), a delay in ms, or 'never'.
  // noAssertions: stop() also rejects when the program wrote an
  // "Assertion" line to its standard error (a broken rule of its own).
  constructor({ kind = 'login', transport = 'socket', clientClosedAnswer = 'now', noAssertions = false } = {}) {
    super();
    this.noAssertions = noAssertions;
    this.kind = wire.kindNumber(kind);
    if (transport !== 'socket' && transport !== 'endpoint') throw new Error(`unknown transport ${transport}`);
    this.transport = transport;
    this.clientClosedAnswer = clientClosedAnswer;
    this.token = null;
    this.child = null;
    this.peer = null;
    this.runtimeDir = null;
    this.ownRuntimeDir = false;
    this.exitInfo = null;
    this.stdout = '';
    this.stderr = '';
    this._lines = { stdout: new Recorder((l) => `${l.length} lines`), stderr: new Recorder((l) => `${l.length} lines`) };
    this._notes = new Recorder((items) => JSON.stringify(items.map((n) => n.name)));
    this._timers = new Set();
    this.notifications = this._notes.items;

    const request = (client, slot) => (args) => this.request(client, slot, args);
    this.login = {
      startUp: request('login', 'startUp'),
      logOut: request('login', 'logOut'),
      refreshToken: request('login', 'refreshToken'),
      reserved3: request('login', 'reserved3'),
      exit: request('login', 'exit'),
      reserved5: (first, second) => this.request('login', 'reserved5', { first, second }),
      queryNetProxy: request('login', 'queryNetProxy'),
      showLoginView: request('login', 'showLoginView'),
      netProxyChanged: (kind, options = {}) => this.request('login', 'netProxyChanged', { kind, options }),
    };
    this.player = {
      play: (req = {}) => this.request('video', 'play', { ...req, uin: toUinText(req.uin) }),
      exit: request('video', 'exit'),
    };
  }

  // Starts the program. options.env is laid over this process's
  // environment; options.token: the launcher's token (a fresh one by
  // default; null passes none); options.connect: false to leave the
  // channel for connect() or a raw test peer. Resolves once the process
  // has started (and, by default, the channel is connected).
  async start(program, args = [], options = {}) {
    const { env = {}, cwd, connect = true, stdin = 'pipe' } = options;
    this.token = options.token === undefined ? wire.newToken() : options.token;
    const childEnv = { ...process.env, ...env };
    delete childEnv[wire.TOKEN_VARIABLE];
    delete childEnv[wire.SOCKET_VARIABLE];
    if (this.token !== null) childEnv[wire.TOKEN_VARIABLE] = this.token;
    const stdio = [stdin, 'pipe', 'pipe'];
    if (this.transport === 'socket') {
      stdio.push('pipe');  // a socket pair on Unix: fd 3 in the program
      childEnv[wire.SOCKET_VARIABLE] = '3';
    } else {
      if (env.XDG_RUNTIME_DIR) {
        this.runtimeDir = env.XDG_RUNTIME_DIR;
      } else {
        // A private runtime folder per program, so that programs started in
        // parallel never meet at one endpoint.
        this.runtimeDir = fs.mkdtempSync(path.join(os.tmpdir(), 'duct-runtime-'));
        fs.chmodSync(this.runtimeDir, 0o700);
        this.ownRuntimeDir = true;
        childEnv.XDG_RUNTIME_DIR = this.runtimeDir;
      }
    }
    this.programPath = program;
    this.child = spawn(program, args, { env: childEnv, cwd, stdio });
    this.exited = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => {
        this.exitInfo = { code, signal };
        this.emit('exit', this.exitInfo);
        resolve(this.exitInfo);
      });
    });
    await new Promise((resolve, reject) => {
      this.child.once('spawn', resolve);
      this.child.once('error', reject);
    });
    this._collect('stdout');
    this._collect('stderr');
    if (connect) await this.connect();
    return this;
  }

  // The endpoint the program listens at (endpoint transport).
  get endpoint() {
    return this.runtimeDir ? wire.endpointPath(this.runtimeDir, this.kind) : null;
  }

  // Connects and proves the token (options.token: prove another token, for
  // tests). With the endpoint transport, waits for the program to listen,
  // then checks the folder and socket before connecting.
  async connect({ timeoutMs = DEFAULT_TIMEOUT_MS, token = this.token } = {}) {
    const socket = await this.openChannel({ timeoutMs });
    const peer = new ChannelPeer(socket, { kind: this.kind, token: token || '' });
    peer.on('notify', (msg) => this._onNotify(peer, msg));
    peer.on('close', (reason) => this.emit('disconnect', reason));
    try {
      await peer.handshake({ timeoutMs });
    } catch (err) {
      peer.close();
      throw err;
    }
    if (this.peer && this.peer !== peer) this.peer.close();
    this.peer = peer;
    return peer;
  }

  // A connection without handshake (tests that play a misbehaving peer).
  // Socket transport: the handed-down socket itself. Endpoint transport: a
  // new connection after the endpoint checks (options.check false skips
  // them).
  async openChannel({ timeoutMs = DEFAULT_TIMEOUT_MS, check = true } = {}) {
    if (this.transport === 'socket') {
      const socket = this.child.stdio[3];
      if (!socket || socket.destroyed) throw new Error('the handed-down socket is closed; it cannot be used again');
      return socket;
    }
    const target = this.endpoint;
    const until = Date.now() + timeoutMs;
    while (!fs.existsSync(target)) {
      if (this.exitInfo) throw new Error(`the program ended (${JSON.stringify(this.exitInfo)}) before listening at ${target}`);
      if (Date.now() > until) throw new Error(`the program did not listen at ${target} within ${timeoutMs} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
    if (check) wire.checkEndpoint(target);
    return wire.connectUnix(target);
  }

  request(client, slot, args = {}) {
    if (!this.peer) return Promise.reject(new Error('not connected'));
    return this.peer.request(client, slot, args);
  }

  // How to answer "clientClosed": 'now', a delay in ms, or 'never'.
  setClientClosedAnswer(mode) {
    this.clientClosedAnswer = mode;
  }

  // Answers a recorded notification by hand (after 'never', say).
  answer(record, code = 0) {
    if (!this.peer) throw new Error('not connected');
    record.answeredAt = Date.now();
    this.peer.reply(record.id, code);
  }

  // The first recorded notification of that name (and matching the
  // predicate) not yet returned by an earlier waitFor; waits for it.
  waitFor(name, { predicate = () => true, timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    return this._notes.take((n) => n.name === name && predicate(n), timeoutMs, `notification ${name}`);
  }

  // The first output line (stdout by default) that matches, not yet
  // returned before; matcher: RegExp, text contained, or function.
  waitForLine(matcher, { stream = 'stdout', timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
    const match = typeof matcher === 'function' ? matcher
      : matcher instanceof RegExp ? (l) => matcher.test(l) : (l) => l.includes(matcher);
    return this._lines[stream].take(match, timeoutMs, `a ${stream} line matching ${matcher}`);
  }

  // Output lines that are JSON objects, parsed, matching a predicate.
  async waitForJson(predicate, options = {}) {
    const line = await this.waitForLine((l) => {
      try {
        const v = JSON.parse(l);
        return v !== null && typeof v === 'object' && predicate(v);
      } catch {
        return false;
      }
    }, options);
    return JSON.parse(line);
  }

  // Sends a line to the program's standard input.
  writeLine(text) {
    this.child.stdin.write(`${typeof text === 'string' ? text : JSON.stringify(text)}\n`);
  }

  disconnect() {
    if (this.peer) this.peer.close();
    this.peer = null;
  }

  // Ends what start() began: closes the channel and standard input, asks
  // the program to end (SIGTERM) if it still runs, kills it after
  // graceMs, removes a runtime folder made for it. Resolves with
  // { code, signal }; rejects when the program crashed (SIGSEGV, SIGABRT,
  // SIGBUS, SIGILL or SIGFPE), at any time before, with its last output,
  // and (noAssertions) when it wrote an Assertion line to standard error.
  async stop({ graceMs = 5000 } = {}) {
    for (const t of this._timers) clearTimeout(t);
    this._timers.clear();
    this.disconnect();
    if (this.child) {
      if (this.child.stdio[3] && !this.child.stdio[3].destroyed) this.child.stdio[3].destroy();
      if (this.child.stdin && !this.child.stdin.destroyed) this.child.stdin.end();
      if (!this.exitInfo) {
        this.child.kill('SIGTERM');
        const killer = setTimeout(() => { if (!this.exitInfo) this.child.kill('SIGKILL'); }, graceMs);
        await this.exited;
        clearTimeout(killer);
      }
    }
    if (this.ownRuntimeDir && this.runtimeDir) {
      fs.rmSync(this.runtimeDir, { recursive: true, force: true });
      this.ownRuntimeDir = false;
    }
    if (this.exitInfo && CRASH_SIGNALS.has(this.exitInfo.signal)) {
      throw new Error(`${this.programPath} crashed (${this.exitInfo.signal}); its standard error ended with:\n` +
                      this.stderr.slice(-2000));
    }
    const asserted = this.assertionLines();
    if (this.noAssertions && asserted.length) {
      throw new Error(`${this.programPath} wrote ${asserted.length} Assertion line(s) to standard error:\n` +
                      asserted.slice(0, 5).join('\n'));
    }
    return this.exitInfo;
  }

  // The lines of standard error that report a failed assertion.
  assertionLines() {
    return this.stderr.split('\n').filter((l) => l.includes('Assertion'));
  }

  _collect(stream) {
    const source = this.child[stream];
    if (!source) return;
    let partial = '';
    source.setEncoding('utf8');
    source.on('data', (text) => {
      this[stream] += text;
      partial += text;
      let nl;
      while ((nl = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, nl);
        partial = partial.slice(nl + 1);
        this._lines[stream].add(line);
        this.emit(stream, line);
      }
    });
  }

  _onNotify(peer, msg) {
    const record = { name: msg.name, body: msg.body, id: msg.id, receivedAt: Date.now(), answeredAt: null };
    const answer = () => {
      record.answeredAt = Date.now();
      peer.reply(msg.id, 0);
    };
    if (msg.name === 'clientClosed' && this.clientClosedAnswer !== 'now') {
      if (typeof this.clientClosedAnswer === 'number') {
        const timer = setTimeout(() => {
          this._timers.delete(timer);
          answer();
        }, this.clientClosedAnswer);
        this._timers.add(timer);
      }
      // 'never': recorded, not answered.
    } else {
      answer();
    }
    this._notes.add(record);
    this.emit('notification', record);
  }
}

module.exports = { DesktopClient, ChannelPeer, wire };
