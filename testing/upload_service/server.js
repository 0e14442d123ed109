'use strict';
// Loopback upload receiver: takes uploads in slices, continued from the
// offset it holds, and checks the digests named at commit against the bytes
// it received. Run as a child process (see index.js); it prints one line
// {"port": N} once it listens on 127.0.0.1.
//
// Usage: node server.js [--token TOKEN]
const http = require('node:http');
const crypto = require('node:crypto');

const args = process.argv.slice(2);
const tokenAt = args.indexOf('--token');
const token = tokenAt >= 0 ? args[tokenAt + 1] : '';

const KEY = /^[A-Za-z0-9._-]{1,128}$/;
const MAX_SIZE = 256 * 1024 * 1024;
const uploads = new Map(); // key -> { size, chunks: Buffer[], offset, ranges, commit, fileId, requests }
let failures = []; // { method, path, skip, count, status, delayMs }
let nextFileId = 1;

function upload(key) {
  let u = uploads.get(key);
  if (!u) {
    u = { size: null, chunks: [], offset: 0, ranges: [], commit: null, fileId: null, requests: [] };
    uploads.set(key, u);
  }
  return u;
}

function answer(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let length = 0;
    req.on('data', (c) => {
      length += c.length;
      if (length > limit) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      parts.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(parts)));
    req.on('error', reject);
  });
}

// The scripted rule that matches this request, if any: it answers |status|
// or, without one, holds the request back |delayMs| before serving it.
function scriptedFailure(method, path) {
  for (const f of failures) {
    if (f.method && f.method !== method) continue;
    if (f.path && !path.startsWith(f.path)) continue;
    if (f.skip > 0) {
      f.skip -= 1;
      return null;
    }
    if (f.count <= 0) continue;
    f.count -= 1;
    return f;
  }
  return null;
}

function state(key, u) {
  const whole = Buffer.concat(u.chunks);
  return {
    key,
    offset: u.offset,
    size: u.size,
    complete: u.commit !== null,
    sha1: crypto.createHash('sha1').update(whole).digest('hex'),
    md5: crypto.createHash('md5').update(whole).digest('hex'),
    ranges: u.ranges,
    commit: u.commit,
    fileId: u.fileId,
    requests: u.requests,
  };
}

async function handleUpload(req, res, key, commit) {
  if (!KEY.test(key)) return answer(res, 400, { error: 'bad key' });
  if (token && req.headers.authorization !== `Bearer ${token}`) return answer(res, 401, { error: 'not authorised' });
  const rule = scriptedFailure(req.method, req.url);
  if (rule && rule.status) {
    await readBody(req, MAX_SIZE).catch(() => {});
    return answer(res, rule.status, { error: 'scripted failure' });
  }
  if (rule && rule.delayMs) await new Promise((resolve) => setTimeout(resolve, rule.delayMs));

  if (req.method === 'GET' && !commit) {
    const u = uploads.get(key);
    if (!u) return answer(res, 404, { key, offset: 0 });
    u.requests.push({ method: 'GET' });
    return answer(res, 200, { key, offset: u.offset, size: u.size, complete: u.commit !== null });
  }

  if (req.method === 'PUT' && !commit) {
    const m = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(req.headers['content-range'] || '');
    if (!m) return answer(res, 400, { error: 'Content-Range missing' });
    const [start, end, size] = m.slice(1).map(Number);
    if (end < start || end >= size || size > MAX_SIZE) return answer(res, 416, { error: 'bad range' });
    const body = await readBody(req, end - start + 1);
    if (body.length !== end - start + 1) return answer(res, 400, { error: 'body does not fill the range' });
    const u = upload(key);
    if (u.commit) return answer(res, 409, { error: 'committed', offset: u.offset });
    if (u.size !== null && u.size !== size) return answer(res, 409, { error: 'size differs', offset: u.offset });
    if (start !== u.offset) return answer(res, 409, { error: 'not at the held offset', offset: u.offset });
    u.size = size;
    u.chunks.push(body);
    u.offset += body.length;
    u.ranges.push([start, end + 1]);
    u.requests.push({ method: 'PUT', start, end: end + 1, userId: req.headers['x-user-id'] || '' });
    return answer(res, 200, { key, offset: u.offset });
  }

  if (req.method === 'POST' && commit) {
    let c;
    try {
      c = JSON.parse((await readBody(req, 1 << 20)).toString('utf8'));
    } catch {
      return answer(res, 400, { error: 'commit is not JSON' });
    }
    const u = upload(key);
    if (u.commit) return answer(res, 200, { fileId: u.fileId, size: u.offset, sha1: state(key, u).sha1 });
    const held = state(key, u);
    if (c.size !== u.offset) return answer(res, 422, { error: 'size differs', offset: u.offset });
    if (c.sha1 !== held.sha1 || c.md5 !== held.md5) return answer(res, 422, { error: 'digest differs' });
    u.size = u.offset;
    u.commit = c;
    u.fileId = `file-${nextFileId++}`;
    u.requests.push({ method: 'POST' });
    return answer(res, 200, { fileId: u.fileId, size: u.offset, sha1: held.sha1 });
  }
  return answer(res, 405, { error: 'method not allowed' });
}

async function handleControl(req, res, rest) {
  if (req.method === 'POST' && rest === 'fail') {
    const f = JSON.parse((await readBody(req, 1 << 16)).toString('utf8'));
    failures.push({
      method: f.method || '',
      path: f.path || '',
      skip: f.skip || 0,
      count: f.count ?? 1,
      status: f.status || (f.delayMs ? 0 : 500),
      delayMs: f.delayMs || 0,
    });
    return answer(res, 200, {});
  }
  if (req.method === 'POST' && rest === 'reset') {
    failures = [];
    uploads.clear();
    return answer(res, 200, {});
  }
  const m = /^uploads\/(.+)$/.exec(rest);
  if (req.method === 'GET' && m) {
    const key = decodeURIComponent(m[1]);
    const u = uploads.get(key);
    return u ? answer(res, 200, state(key, u)) : answer(res, 404, { error: 'no such upload' });
  }
  return answer(res, 404, { error: 'no such control' });
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const path = url.pathname;
  let work;
  let m;
  if ((m = /^\/upload\/([^/]+)(\/commit)?$/.exec(path))) {
    work = handleUpload(req, res, decodeURIComponent(m[1]), Boolean(m[2]));
  } else if ((m = /^\/_control\/(.+)$/.exec(path))) {
    work = handleControl(req, res, m[1]);
  } else {
    work = Promise.resolve(answer(res, 404, { error: 'not found' }));
  }
  work.catch((e) => {
    if (!res.headersSent) answer(res, 400, { error: String(e.message || e) });
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
});
// Ends with its parent: stdin closes when the parent goes.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
