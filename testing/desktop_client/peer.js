'use strict';
// The desktop client's end of one connection: handshake, requests and
// their replies, notifications and their answers.
const { EventEmitter } = require('events');
const wire = require('./wire');

class ChannelPeer extends EventEmitter {
  // socket: a connected net.Socket. kind: the channel kind expected from
  // the program. token: the launcher's token this client proves.
  constructor(socket, { kind, token }) {
    super();
    this.socket = socket;
    this.kind = wire.kindNumber(kind);
    this.token = token;
    this.decoder = new wire.FrameDecoder();
    this.proved = false;
    this.closed = false;
    this.closeReason = null;
    this.nextId = 1;
    this.pending = new Map();
    this.frames = [];       // messages before the handshake has consumed them
    this.frameWaiters = [];
    socket.on('data', (chunk) => this._onData(chunk));
    socket.on('error', (err) => this._onClose(`socket error: ${err.message}`));
    socket.on('close', () => this._onClose('the program closed the connection'));
  }

  // Runs the handshake: the program's hello, our hello with the proof, the
  // program's welcome with its proof. Rejects with the program's reason when
  // it refuses, or when the program cannot prove the token.
  async handshake({ timeoutMs = 10000 } = {}) {
    const hello = await this._nextFrame(timeoutMs);
    if (hello.type !== 'hello') throw new Error(`expected the program's hello, got ${hello.type}`);
    if (hello.kind !== this.kind) {
      this.close();
      throw new Error(`the program serves channel kind ${hello.kind}, not ${this.kind}`);
    }
    if (typeof hello.nonce !== 'string' || !/^[0-9a-fA-F]{64}$/.test(hello.nonce)) {
      this.close();
      throw new Error('the program sent no valid nonce');
    }
    const clientNonce = wire.newNonce();
    this.send({
      type: 'hello',
      version: 1,
      nonce: clientNonce,
      proof: wire.makeProof(this.token, 'client', this.kind, hello.nonce, clientNonce),
    });
    const answer = await this._nextFrame(timeoutMs);
    if (answer.type === 'refused') {
      const err = new Error(`the program refused the connection: ${answer.reason}`);
      err.reason = answer.reason;
      throw err;
    }
    if (answer.type !== 'welcome') throw new Error(`expected the program's welcome, got ${answer.type}`);
    const expected = wire.makeProof(this.token, 'program', this.kind, hello.nonce, clientNonce);
    if (!wire.proofMatches(expected, answer.proof)) {
      this.close();
      throw new Error('the program could not prove the token; connection closed');
    }
    this.proved = true;
    for (const msg of this.frames.splice(0)) this._dispatch(msg);
  }

  send(message) {
    this.socket.write(wire.encodeFrame(message));
  }

  // Sends a request; resolves with the slot's result code, rejects with the
  // program's error text.
  request(client, slot, args = {}) {
    if (this.closed) return Promise.reject(new Error(`the channel is closed (${this.closeReason})`));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, slot });
      this.send({ type: 'request', id, client, slot, args });
    });
  }

  reply(id, code = 0) {
    if (!this.closed) this.send({ type: 'reply', id, code });
  }

  close() {
    if (!this.socket.destroyed) this.socket.destroy();
  }

  _onData(chunk) {
    let payloads;
    try {
      payloads = this.decoder.push(chunk);
    } catch (err) {
      this._onClose(`bad frame from the program: ${err.message}`);
      this.close();
      return;
    }
    for (const payload of payloads) {
      let msg;
      try {
        msg = JSON.parse(payload.toString('utf8'));
      } catch (err) {
        this._onClose('malformed JSON from the program');
        this.close();
        return;
      }
      if (!this.proved) {
        this.frames.push(msg);
        this._wakeFrameWaiters();
      } else {
        this._dispatch(msg);
      }
    }
  }

  _dispatch(msg) {
    if (msg.type === 'reply') {
      const waiting = this.pending.get(msg.id);
      if (!waiting) return;
      this.pending.delete(msg.id);
      if (typeof msg.error === 'string') {
        const err = new Error(msg.error);
        err.reply = msg;
        waiting.reject(err);
      } else {
        waiting.resolve(msg.code);
      }
    } else if (msg.type === 'notify') {
      this.emit('notify', msg);
    } else {
      this.emit('unexpected', msg);
    }
  }

  _nextFrame(timeoutMs) {
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      waiter.timer = setTimeout(() => {
        this.frameWaiters = this.frameWaiters.filter((w) => w !== waiter);
        reject(new Error(`no answer from the program within ${timeoutMs} ms during the handshake`));
      }, timeoutMs);
      this.frameWaiters.push(waiter);
      this._wakeFrameWaiters();
    });
  }

  _wakeFrameWaiters() {
    while (this.frameWaiters.length && (this.frames.length || this.closed)) {
      const waiter = this.frameWaiters.shift();
      clearTimeout(waiter.timer);
      if (this.frames.length) waiter.resolve(this.frames.shift());
      else waiter.reject(new Error(`the connection ended during the handshake (${this.closeReason})`));
    }
  }

  _onClose(reason) {
    if (this.closed) return;
    this.closed = true;
    this.closeReason = reason;
    for (const { reject, slot } of this.pending.values()) {
      reject(new Error(`the channel closed before the reply to ${slot} (${reason})`));
    }
    this.pending.clear();
    this._wakeFrameWaiters();
    this.emit('close', reason);
  }
}

module.exports = { ChannelPeer };
