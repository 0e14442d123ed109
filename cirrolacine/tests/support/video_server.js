'use strict';
// A loopback HTTPS server of videos for the player's tests: binds 127.0.0.1 on
// a free port, serves files added with addFile only to requests that carry
// the file's cookie (403 otherwise), honours single byte ranges (206 with
// Content-Range), keeps connections alive, and records every request.
// A file added with { cutAt: n } announces its whole length but breaks the
// connection once byte n is due: a stream that ends early. One added with
// { hang: true } is never answered (a source that does not come): the
// request stays open until the server stops. One added with { stallAt: n }
// announces its whole length too, sends the bytes before n and then nothing
// more, keeping the connection open until the server stops: a source that
// stops sending in the middle; resume(urlPath) sends the rest of each such
// held answer and serves the file whole from then on (the source comes back).
// One added with { delayMs: n } answers every request n ms after it came (a
// slow source: each answer late).
// One added with { bytesPerSecond: n } sends every answer's body at n bytes a
// second (a network slower than the video when n is below its bit rate); with
// { slowBytes: m } only the file's first m bytes go at that pace, the rest at
// full speed (a slow start). One added with { overwrite: { at, length } }
// serves the file with those bytes replaced by others, the same on every
// request (a broken stretch).
const https = require('node:https');
const fs = require('node:fs');

class VideoServer {
  constructor({ cert, key }) {
    this.files = new Map();  // path -> { data, cookie }
    this.requests = [];      // { method, url, headers, status }
    this.server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) },
                                     (req, res) => this.serve(req, res));
    this.server.keepAliveTimeout = 60000;
    this.delayed = new Set();  // timers of late answers
  }

  // cookie: the Cookie header the file needs; null serves it to anybody.
  addFile(urlPath, file, cookie, { cutAt = null, hang = false, stallAt = null, delayMs = 0, bytesPerSecond = 0,
                                   slowBytes = Infinity, overwrite = null } = {}) {
    const data = fs.readFileSync(file);
    if (overwrite) overwriteBytes(data, overwrite.at, overwrite.length);
    this.files.set(urlPath, { data, cookie, cutAt, hang, stallAt, delayMs, bytesPerSecond, slowBytes, held: [] });
  }

  resume(urlPath) {
    const entry = this.files.get(urlPath);
    entry.stallAt = null;
    for (const send of entry.held.splice(0)) send();
  }

  start() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', () => {
        this.port = this.server.address().port;
        resolve(this);
      });
    });
  }

  url(urlPath, query = '') {
    return `https://localhost:${this.port}${urlPath}${query ? `?${query}` : ''}`;
  }

  serve(req, res) {
    const urlPath = req.url.split('?')[0];
    const entry = this.files.get(urlPath);
    const record = { method: req.method, url: req.url, headers: req.headers, status: 0 };
    this.requests.push(record);
    if (entry && entry.delayMs > 0) {
      const timer = setTimeout(() => {
        this.delayed.delete(timer);
        if (!res.destroyed) this.respond(req, res, entry, record);
      }, entry.delayMs);
      this.delayed.add(timer);
      return undefined;
    }
    return this.respond(req, res, entry, record);
  }

  respond(req, res, entry, record) {
    const answer = (status, headers, body) => {
      record.status = status;
      res.writeHead(status, headers);
      res.end(body);
    };
    if (!entry) return answer(404, { 'Content-Length': '0' });
    if (entry.cookie !== null && req.headers.cookie !== entry.cookie) return answer(403, { 'Content-Length': '0' });
    if (entry.hang) return undefined;
    const size = entry.data.length;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    let start = 0, end = size - 1, status = 200;
    if (range) {
      start = range[1] === '' ? size - Number(range[2]) : Number(range[1]);
      end = range[1] !== '' && range[2] !== '' ? Math.min(Number(range[2]), size - 1) : size - 1;
      if (start >= size || start > end) {
        return answer(416, { 'Content-Range': `bytes */${size}`, 'Content-Length': '0' });
      }
      status = 206;
    }
    if (entry.cutAt !== null && req.method !== 'HEAD' && end >= entry.cutAt) {
      record.status = status;
      if (start >= entry.cutAt) return req.socket.destroy();
      const headers = { 'Content-Type': 'video/mp4', 'Content-Length': String(end - start + 1), 'Accept-Ranges': 'bytes' };
      if (status === 206) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
      res.writeHead(status, headers);
      res.write(entry.data.subarray(start, entry.cutAt), () => req.socket.destroy());
      return;
    }
    if (entry.stallAt !== null && req.method !== 'HEAD' && end >= entry.stallAt) {
      record.status = status;
      const headers = { 'Content-Type': 'video/mp4', 'Content-Length': String(end - start + 1), 'Accept-Ranges': 'bytes' };
      if (status === 206) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
      res.writeHead(status, headers);
      const from = Math.max(start, entry.stallAt);
      if (start < entry.stallAt) res.write(entry.data.subarray(start, entry.stallAt));
      entry.held.push(() => { if (!res.destroyed) res.end(entry.data.subarray(from, end + 1)); });
      return;
    }
    const headers = {
      'Content-Type': 'video/mp4',
      'Content-Length': String(end - start + 1),
      'Accept-Ranges': 'bytes',
    };
    if (status === 206) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    if (entry.bytesPerSecond > 0 && req.method !== 'HEAD' && start < entry.slowBytes) {
      record.status = status;
      res.writeHead(status, headers);
      return this.pace(res, entry, start, end + 1);
    }
    answer(status, headers, req.method === 'HEAD' ? undefined : entry.data.subarray(start, end + 1));
  }

  // Sends the file's bytes [from, to) at the file's pace: the bytes before
  // its slowBytes at bytesPerSecond (in pieces of a twentieth of a second's
  // worth, each sent when it is due and once the socket has taken the one
  // before), the rest at once. Stops when the answer is closed.
  pace(res, entry, from, to) {
    const piece = Math.max(1024, Math.floor(entry.bytesPerSecond / 20));
    const began = Date.now();
    let at = from;
    const next = () => {
      this.delayed.delete(timer);
      if (res.destroyed) return;
      if (at >= entry.slowBytes || at >= to) {
        res.end(entry.data.subarray(at, to));
        return;
      }
      const upTo = Math.min(at + piece, to, entry.slowBytes);
      const chunk = entry.data.subarray(at, upTo);
      at = upTo;
      const due = began + ((at - from) * 1000) / entry.bytesPerSecond;
      const wait = () => {
        timer = setTimeout(next, Math.max(0, due - Date.now()));
        this.delayed.add(timer);
      };
      if (res.write(chunk)) wait();
      else res.once('drain', wait);
    };
    let timer = setTimeout(next, 0);
    this.delayed.add(timer);
  }

  stop() {
    for (const timer of this.delayed) clearTimeout(timer);
    this.delayed.clear();
    return new Promise((resolve) => {
      this.server.closeAllConnections();
      this.server.close(() => resolve());
    });
  }
}

// Replaces data[at, at + length) with bytes of a fixed pseudo-random run
// (never the bytes that were there).
function overwriteBytes(data, at, length) {
  let seed = 0x2545f491;
  for (let i = at; i < Math.min(at + length, data.length); i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    let b = (seed >>> 16) & 0xff;
    if (b === data[i]) b ^= 0x5a;
    data[i] = b;
  }
}

module.exports = { VideoServer };
