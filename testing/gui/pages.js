'use strict';
// A loopback web server for tests of pages shown in a program's web control:
// it serves the pages a test adds and keeps what the pages report back with
// a POST to /report (JSON), so a test can see what a page's script saw.
const http = require('node:http');

// The page side, for a page's <script>: report(value) POSTs value to /report
// as JSON; settle(promise) resolves to { ok: true, value } or, when the
// promise fails, { ok: false, error }.
const REPORT_SCRIPT = `
  function report(value) { return fetch('/report', { method: 'POST', body: JSON.stringify(value) }); }
  async function settle(p) {
    try { return { ok: true, value: await p }; } catch (e) { return { ok: false, error: String(e.message) }; }
  }`;

class PageServer {
  constructor() {
    this.routes = new Map();
    this.reports = [];
    this.requests = [];
    this.waiters = [];
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  // Listens on 127.0.0.1 with a free port.
  static async start() {
    const s = new PageServer();
    await new Promise((resolve, reject) => {
      s.server.once('error', reject);
      s.server.listen(0, '127.0.0.1', resolve);
    });
    return s;
  }

  get port() { return this.server.address().port; }
  get origin() { return `http://127.0.0.1:${this.port}`; }
  url(path) { return this.origin + path; }

  // Serves body (text, or a function of the request giving text) at path as
  // HTML; delayMs holds the answer back.
  page(path, body, { type = 'text/html; charset=utf-8', delayMs = 0 } = {}) {
    this.routes.set(path, { body, type, delayMs });
  }

  // Resolves to the first report (parsed JSON) for which check is true.
  waitForReport(check, { timeoutMs = 30000, what = 'a report' } = {}) {
    const found = this.reports.find(check);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const w = { check, resolve };
      w.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((x) => x !== w);
        reject(new Error(`timed out waiting for ${what}; reports: ${JSON.stringify(this.reports)}`));
      }, timeoutMs);
      this.waiters.push(w);
    });
  }

  handle(req, res) {
    const url = new URL(req.url, this.origin);
    this.requests.push({ method: req.method, path: url.pathname });
    if (req.method === 'POST' && url.pathname === '/report') {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        let value;
        try { value = JSON.parse(body); } catch { value = { unparsed: body }; }
        this.reports.push(value);
        for (const w of [...this.waiters]) {
          if (w.check(value)) {
            clearTimeout(w.timer);
            this.waiters = this.waiters.filter((x) => x !== w);
            w.resolve(value);
          }
        }
        res.writeHead(204);
        res.end();
      });
      return;
    }
    const route = this.routes.get(url.pathname);
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const send = () => {
      if (res.destroyed) return;
      const body = typeof route.body === 'function' ? route.body(req, url) : route.body;
      res.writeHead(200, { 'Content-Type': route.type, 'Cache-Control': 'no-store' });
      res.end(body);
    };
    if (route.delayMs) {
      const t = setTimeout(send, route.delayMs);
      res.on('close', () => clearTimeout(t));
    } else {
      send();
    }
  }

  async stop() {
    for (const w of this.waiters) clearTimeout(w.timer);
    this.waiters = [];
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }
}

module.exports = { PageServer, REPORT_SCRIPT };
