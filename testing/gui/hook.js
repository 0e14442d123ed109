'use strict';
// The client of the GUI framework's test hook: a program started with
// GANTRY_TEST_HOOK=<socket path> answers one JSON line per request (see
// platform/gantry/gtk/hook.cc for the protocol).
const net = require('node:net');
const { decodePng } = require('./png');

class HookClient {
  constructor(socket) {
    this.socket = socket;
    this.buffer = '';
    this.waiting = [];
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.buffer += chunk;
      let nl;
      while ((nl = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, nl);
        this.buffer = this.buffer.slice(nl + 1);
        const next = this.waiting.shift();
        if (next) next.resolve(JSON.parse(line));
      }
    });
    this.closed = null;
    const fail = (err) => {
      this.closed = this.closed || err || new Error('the hook closed its socket');
      for (const w of this.waiting.splice(0)) w.reject(this.closed);
    };
    socket.on('error', fail);
    socket.on('close', () => fail());
  }

  // Connects, retrying while the program starts (the socket appears late).
  static async connect(path, { timeoutMs = 15000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      try {
        const socket = await new Promise((resolve, reject) => {
          const s = net.createConnection(path, () => resolve(s));
          s.once('error', reject);
        });
        return new HookClient(socket);
      } catch (err) {
        if (Date.now() > deadline) throw new Error(`the test hook at ${path} did not answer: ${err.message}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }

  // One request; rejects when the answer is not ok.
  request(op, args = {}) {
    // A socket that closed (its program ended) answers nothing more: a
    // request then fails at once instead of waiting for good.
    if (this.closed) return Promise.reject(this.closed);
    return new Promise((resolve, reject) => {
      this.waiting.push({
        resolve: (answer) => (answer.ok ? resolve(answer) : reject(new Error(`${op}: ${answer.error}`))),
        reject,
      });
      this.socket.write(JSON.stringify({ op, ...args }) + '\n');
    });
  }

  async tree() {
    return (await this.request('tree')).windows;
  }

  // The first element named name (in window when given), with its window.
  async find(name, window) {
    for (const w of await this.tree()) {
      if (window && w.name !== window) continue;
      const hit = findIn(w, name);
      if (hit) return { element: hit, window: w };
    }
    return null;
  }

  // Polls the tree until check(tree) is truthy; resolves to that value.
  async waitFor(check, { timeoutMs = 10000, what = 'the condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const tree = await this.tree();
      const value = check(tree);
      if (value) return value;
      if (Date.now() > deadline) {
        // The windows of the last look say what showed instead.
        const windows = (tree || []).map((w) => `${w.name}${w.visible ? '' : ' (hidden)'}`).join(', ');
        throw new Error(`timed out waiting for ${what} (the windows then: ${windows || 'none'})`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  click(name, window) { return this.request('click', window ? { name, window } : { name }); }
  type(text, name) { return this.request('type', name ? { text, name } : { text }); }
  key(key) { return this.request('key', { key }); }
  select(name, index) { return this.request('select', { name, index }); }
  close(window) { return this.request('close', { window }); }

  // A decoded screenshot of a window (see png.js), as the screen shows it.
  async screenshot(window) {
    const answer = await this.request('screenshot', { window });
    const png = Buffer.from(answer.png, 'base64');
    return Object.assign(decodePng(png), { png });
  }

  // A screenshot once the window is drawn at its size: a window mapped a
  // moment ago may not be on the screen yet, or still be 1x1.
  async screenshotDrawn(window, { timeoutMs = 10000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let why;
      try {
        const shot = await this.screenshot(window);
        if (shot.width > 1 && shot.height > 1) return shot;
        why = `${shot.width}x${shot.height}`;
      } catch (e) {
        why = e.message;
      }
      if (Date.now() > deadline) throw new Error(`window ${window} is not drawn: ${why}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  end() { this.socket.end(); }
}

function findIn(element, name) {
  if (element.name === name) return element;
  for (const c of element.children || []) {
    const hit = findIn(c, name);
    if (hit) return hit;
  }
  return null;
}

// The centre of an element on the screen in the X server's pixels (for real
// input with xdotool): the dump's origin and rectangles times the window's
// scale (2 on a desktop at twice the size).
function screenCentre(window, element) {
  const s = window.scale || 1;
  const [ox, oy] = window.origin;
  const [l, t, r, b] = element.rect;
  return { x: Math.floor((ox + (l + r) / 2) * s), y: Math.floor((oy + (t + b) / 2) * s) };
}

// True when a pixel is within tolerance of a colour, channel by channel.
function near([r, g, b], [er, eg, eb], tolerance = 8) {
  return Math.abs(r - er) <= tolerance && Math.abs(g - eg) <= tolerance && Math.abs(b - eb) <= tolerance;
}

module.exports = { HookClient, findIn, screenCentre, near };
