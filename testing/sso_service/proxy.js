#!/usr/bin/env node
'use strict';
// A loopback proxy for tests: HTTP (CONNECT tunnels and absolute-URI
// requests) and SOCKS5 on the same port, optionally asking for an account
// (Basic for HTTP, RFC 1929 for SOCKS5). It only reaches loopback addresses.
// Every request it sees becomes one line in the --log file (never the
// password): "CONNECT <host:port> auth=<ok|none|bad>", "GET <url> auth=...",
// "SOCKS <host:port> auth=...", "DENIED <what>".
//   node proxy.js --log FILE [--user U --password P]
// Prints "PORT <n>"; stops on SIGTERM or when standard input closes.

const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');

const opts = { log: null, user: null, password: null };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--log') opts.log = args[++i];
  else if (args[i] === '--user') opts.user = args[++i];
  else if (args[i] === '--password') opts.password = args[++i];
  else { process.stderr.write(`proxy: unknown argument ${args[i]}\n`); process.exit(2); }
}

function note(line) {
  if (opts.log) fs.appendFileSync(opts.log, `${line}\n`);
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '::1', '[::1]']);

function httpAuth(header) {
  if (!opts.user) return 'none';
  const want = `Basic ${Buffer.from(`${opts.user}:${opts.password || ''}`).toString('base64')}`;
  return header === want ? 'ok' : 'bad';
}

const server = http.createServer((req, res) => {
  const auth = httpAuth(req.headers['proxy-authorization']);
  let url;
  try { url = new URL(req.url); } catch (e) { url = null; }
  if (!url || !LOOPBACK.has(url.hostname)) {
    note(`DENIED ${req.method} ${req.url}`);
    res.writeHead(403);
    return res.end();
  }
  if (auth === 'bad') {
    note(`DENIED ${req.method} ${url.href} auth=bad`);
    res.writeHead(407, { 'Proxy-Authenticate': 'Basic realm="test"' });
    return res.end();
  }
  if (opts.user && auth !== 'ok') {
    note(`DENIED ${req.method} ${url.href} auth=none`);
    res.writeHead(407, { 'Proxy-Authenticate': 'Basic realm="test"' });
    return res.end();
  }
  note(`${req.method} ${url.href} auth=${auth}`);
  const headers = { ...req.headers };
  delete headers['proxy-authorization'];
  delete headers['proxy-connection'];
  const up = http.request({ host: url.hostname, port: url.port, path: url.pathname + url.search, method: req.method, headers },
    (upRes) => {
      res.writeHead(upRes.statusCode, upRes.headers);
      upRes.pipe(res);
    });
  up.on('error', () => { res.writeHead(502); res.end(); });
  req.pipe(up);
});

server.on('connect', (req, socket, head) => {
  const auth = httpAuth(req.headers['proxy-authorization']);
  const [host, port] = req.url.split(/:(?=\d+$)/);
  if (!LOOPBACK.has(host)) {
    note(`DENIED CONNECT ${req.url}`);
    socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    return;
  }
  if (opts.user && auth !== 'ok') {
    note(`DENIED CONNECT ${req.url} auth=${auth}`);
    socket.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="test"\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  note(`CONNECT ${req.url} auth=${auth}`);
  const up = net.connect(Number(port), host === 'localhost' ? '127.0.0.1' : host.replace(/^\[|\]$/g, ''), () => {
    socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head && head.length) up.write(head);
    up.pipe(socket);
    socket.pipe(up);
  });
  up.on('error', () => socket.destroy());
  socket.on('error', () => up.destroy());
});

// SOCKS5, sniffed by its first byte.
function socks(socket) {
  let buf = Buffer.alloc(0);
  let stage = 'greeting';
  let auth = opts.user ? 'bad' : 'none';
  const need = (n) => buf.length >= n;
  const onData = (chunk) => {
    buf = Buffer.concat([buf, chunk]);
    for (;;) {
      if (stage === 'greeting') {
        if (!need(2) || !need(2 + buf[1])) return;
        const methods = [...buf.subarray(2, 2 + buf[1])];
        buf = buf.subarray(2 + buf[1]);
        const want = opts.user ? 2 : 0;
        if (!methods.includes(want)) {
          note('DENIED SOCKS method');
          socket.end(Buffer.from([5, 0xff]));
          return;
        }
        socket.write(Buffer.from([5, want]));
        stage = opts.user ? 'login' : 'request';
      } else if (stage === 'login') {
        if (!need(2) || !need(2 + buf[1] + 1)) return;
        const ulen = buf[1];
        const plen = buf[2 + ulen];
        if (!need(3 + ulen + plen)) return;
        const user = buf.subarray(2, 2 + ulen).toString();
        const pass = buf.subarray(3 + ulen, 3 + ulen + plen).toString();
        buf = buf.subarray(3 + ulen + plen);
        auth = user === opts.user && pass === (opts.password || '') ? 'ok' : 'bad';
        socket.write(Buffer.from([1, auth === 'ok' ? 0 : 1]));
        if (auth !== 'ok') {
          note('DENIED SOCKS auth=bad');
          socket.end();
          return;
        }
        stage = 'request';
      } else if (stage === 'request') {
        if (!need(5)) return;
        let host;
        let off;
        if (buf[3] === 1) { if (!need(10)) return; host = [...buf.subarray(4, 8)].join('.'); off = 8; }
        else if (buf[3] === 3) { if (!need(5 + buf[4] + 2)) return; host = buf.subarray(5, 5 + buf[4]).toString(); off = 5 + buf[4]; }
        else { note('DENIED SOCKS address kind'); socket.destroy(); return; }
        const port = buf.readUInt16BE(off);
        const rest = buf.subarray(off + 2);
        socket.off('data', onData);
        if (!LOOPBACK.has(host)) {
          note(`DENIED SOCKS ${host}:${port}`);
          socket.end(Buffer.from([5, 2, 0, 1, 0, 0, 0, 0, 0, 0]));
          return;
        }
        note(`SOCKS ${host}:${port} auth=${auth}`);
        const up = net.connect(port, host === 'localhost' ? '127.0.0.1' : host, () => {
          socket.write(Buffer.from([5, 0, 0, 1, 127, 0, 0, 1, 0, 0]));
          if (rest.length) up.write(rest);
          up.pipe(socket);
          socket.pipe(up);
        });
        up.on('error', () => socket.destroy());
        socket.on('error', () => up.destroy());
        return;
      }
    }
  };
  socket.on('data', onData);
}

const front = net.createServer((socket) => {
  socket.once('data', (first) => {
    if (first[0] === 5) {
      socks(socket);
      socket.emit('data', first);
    } else {
      socket.unshift(first);
      server.emit('connection', socket);
    }
  });
  socket.on('error', () => {});
});

front.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${front.address().port}\n`);
});
const stop = () => process.exit(0);
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
