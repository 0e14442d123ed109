'use strict';
// The channel's wire format as the desktop client speaks it: frames (4-byte
// big-endian length + UTF-8 JSON), the token proofs, the endpoint path and
// the checks the client makes before it connects to an endpoint.
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const path = require('path');

const FRAME_LIMIT = 1 << 20;
const KINDS = Object.freeze({ login: 4097, player: 4098 });
const TOKEN_VARIABLE = 'CIRROLA_DUCT_TOKEN';
const SOCKET_VARIABLE = 'CIRROLA_DUCT_FD';

function kindNumber(kind) {
  if (typeof kind === 'number') return kind;
  if (kind in KINDS) return KINDS[kind];
  throw new Error(`unknown channel kind ${kind}`);
}

// A frame of a JSON value (or of raw payload bytes, for tests that send
// malformed frames).
function encodeFrame(payload) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(
    typeof payload === 'string' ? payload : JSON.stringify(payload), 'utf8');
  const header = Buffer.alloc(4);
  header.writeUInt32BE(body.length, 0);
  return Buffer.concat([header, body]);
}

class FrameError extends Error {}

// Cuts frames out of a byte stream; push() returns the complete payloads
// and throws a FrameError for an empty or oversized frame.
class FrameDecoder {
  constructor(limit = FRAME_LIMIT) {
    this.limit = limit;
    this.buffer = Buffer.alloc(0);
  }

  push(chunk) {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
    const frames = [];
    while (this.buffer.length >= 4) {
      const length = this.buffer.readUInt32BE(0);
      if (length === 0) throw new FrameError('empty frame (length 0)');
      if (length > this.limit) {
        throw new FrameError(`frame of ${length} bytes exceeds the limit of ${this.limit} bytes`);
      }
      if (this.buffer.length < 4 + length) break;
      frames.push(this.buffer.subarray(4, 4 + length));
      this.buffer = this.buffer.subarray(4 + length);
    }
    return frames;
  }

  get inFrame() {
    return this.buffer.length > 0;
  }
}

function newToken() {
  return crypto.randomBytes(32).toString('hex');
}

function newNonce() {
  return crypto.randomBytes(32).toString('hex');
}

// HMAC-SHA256 keyed with the token over role, kind and both nonces; the
// program computes the same (platform/duct/src/proof.h).
function makeProof(token, role, kind, programNonce, clientNonce) {
  return crypto.createHmac('sha256', token)
    .update(`cirrola-duct/1\n${role}\n${kind}\n${programNonce}\n${clientNonce}`)
    .digest('hex');
}

function proofMatches(expectedHex, receivedHex) {
  if (typeof receivedHex !== 'string' || !/^[0-9a-fA-F]{64}$/.test(receivedHex)) return false;
  return crypto.timingSafeEqual(Buffer.from(expectedHex, 'hex'), Buffer.from(receivedHex, 'hex'));
}

function endpointFolder(runtimeDir) {
  return path.join(runtimeDir, 'cirrola-duct');
}

function endpointPath(runtimeDir, kind) {
  return path.join(endpointFolder(runtimeDir), `channel-${kindNumber(kind)}.sock`);
}

// What the client checks before it connects: the folder is a real
// directory of this user without access for group or others, and the
// socket in it belongs to this user. Throws an Error that says what is
// wrong.
function checkEndpoint(socketPath) {
  const uid = process.geteuid();
  const folder = path.dirname(socketPath);
  const dir = fs.lstatSync(folder);
  if (!dir.isDirectory()) throw new Error(`the channel folder ${folder} is not a directory (or is a symbolic link)`);
  if (dir.uid !== uid) throw new Error(`the channel folder ${folder} belongs to user ${dir.uid}, not to user ${uid}`);
  if (dir.mode & 0o077) {
    throw new Error(`the channel folder ${folder} has mode ${(dir.mode & 0o7777).toString(8)}; expected no access for group and others`);
  }
  const sock = fs.lstatSync(socketPath);
  if (!sock.isSocket()) throw new Error(`${socketPath} is not a socket`);
  if (sock.uid !== uid) throw new Error(`the socket ${socketPath} belongs to user ${sock.uid}, not to user ${uid}`);
}

// A plain connection to a Unix socket, without checks or handshake.
function connectUnix(socketPath) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath);
    socket.once('connect', () => {
      socket.off('error', reject);
      resolve(socket);
    });
    socket.once('error', reject);
  });
}

module.exports = {
  FRAME_LIMIT,
  KINDS,
  TOKEN_VARIABLE,
  SOCKET_VARIABLE,
  kindNumber,
  encodeFrame,
  FrameDecoder,
  FrameError,
  newToken,
  newNonce,
  makeProof,
  proofMatches,
  endpointFolder,
  endpointPath,
  checkEndpoint,
  connectUnix,
};
