'use strict';
// The web control on WebKitGTK under Xvfb: pages served from loopback call
// the host's functions (promises in the page, name, arguments and result at
// the host), the host calls the page, the page is drawn where the element
// is, real input reaches it, and only the top document that is shown can
// call.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const {
  startXvfb, xdotool, near, findIn, waitUntil, PageServer, REPORT_SCRIPT, startWindowProgram, makeTestPackage,
} = require('../../../../testing/gui');

const PROBE = process.env.GANTRY_WEB_PROBE;
const DATA = process.env.GANTRY_TEST_DATA || path.join(__dirname, '..', 'data');

let xvfb;
let pkg;
let siteA;
let siteB;

before(async () => {
  assert.ok(PROBE, 'GANTRY_WEB_PROBE names the test program');
  xvfb = await startXvfb();
  pkg = makeTestPackage(DATA, 'gantry-web-');
  siteA = await PageServer.start();
  siteB = await PageServer.start();

  siteA.page('/calls.html', () => `<!doctype html><html><body style="margin:0;background:#00a000">
    <input id="field" style="position:absolute;left:20px;top:20px;width:200px;height:30px">
    <iframe src="${siteB.url('/frame.html')}" style="position:absolute;left:20px;top:200px;width:100px;height:50px"></iframe>
    <script>${REPORT_SCRIPT}
    window.fromHost = function () { report({ fromHost: Array.prototype.slice.call(arguments) }); };
    document.getElementById('field').addEventListener('input', function (e) { report({ typed: e.target.value }); });
    document.body.addEventListener('click', function (e) { report({ clicked: [e.clientX, e.clientY] }); });
    (async function () {
      var r = {};
      r.types = { Echo: typeof window.Echo, Secret: typeof window.Secret,
                  handler: typeof (window.webkit && window.webkit.messageHandlers &&
                                   window.webkit.messageHandlers.gantryHost) };
      r.echo = await settle(Echo('text ü', 1));
      r.kinds = await settle(Kinds('s', 42, 1.5, true, null, undefined, { o: 1 }, [1], -7, 3e10));
      r.flag = await settle(Flag());
      r.fail = await settle(Fail());
      r.nothing = await settle(Nothing());
      // A name the host did not offer, asked for the way the functions do.
      r.secret = await settle(new Promise(function (resolve, reject) {
        document.addEventListener('gantry-host-reply', function (e) {
          if (e.detail && e.detail.id === 'probe:1') e.detail.ok ? resolve(e.detail.value) : reject(new Error(e.detail.error));
        });
        document.dispatchEvent(new CustomEvent('gantry-host-call', { detail: { id: 'probe:1', name: 'Secret', args: [] } }));
      }));
      r.callBack = await settle(CallBack('x"y', 'zweite'));
      report({ calls: r });
    })();
    </script></body></html>`);

  siteB.page('/frame.html', `<!doctype html><html><body><script>${REPORT_SCRIPT}
    var f = { Echo: typeof window.Echo, handler: typeof (window.webkit && window.webkit.messageHandlers &&
                                                         window.webkit.messageHandlers.gantryHost) };
    try { f.parentEcho = typeof window.parent.Echo; } catch (e) { f.parentEcho = 'blocked'; }
    // Nothing relays this in a frame.
    document.dispatchEvent(new CustomEvent('gantry-host-call', { detail: { id: 'frame:1', name: 'Echo', args: ['from frame'] } }));
    report({ frame: f });
    </script></body></html>`);

  siteA.page('/leave.html', () => `<!doctype html><html><body><script>${REPORT_SCRIPT}
    (async function () {
      var before = await settle(Echo('before'));
      // The host loads the next page; until it arrives this document still
      // runs, but is no longer the one the control shows.
      Go('${siteB.url('/slow.html')}');
      await new Promise(function (r) { setTimeout(r, 700); });
      var during = await settle(Echo('during'));
      fetch('/report', { method: 'POST', keepalive: true,
                         body: JSON.stringify({ leaving: { before: before, during: during } }) });
    })();
    </script></body></html>`);
  siteB.page('/slow.html', '<!doctype html><html><body>slow</body></html>', { delayMs: 3000 });

  siteA.page('/go.html', () => `<!doctype html><html><body><script>${REPORT_SCRIPT}
    Go('${siteB.url('/withdraw.html')}');
    </script></body></html>`);
  siteB.page('/withdraw.html', `<!doctype html><html><body><script>${REPORT_SCRIPT}
    (async function () {
      var first = await settle(Echo('on b'));
      await Withdraw();
      var after = await settle(Echo('after withdraw'));
      report({ withdraw: { first: first, after: after } });
    })();
    </script></body></html>`);
});

after(async () => {
  if (siteA) await siteA.stop();
  if (siteB) await siteB.stop();
  if (xvfb) await xvfb.stop();
  if (pkg) pkg.remove();
});

// Starts the probe on a page (further arguments: args); resolves to { hook,
// pid, calls, send, close }. The reports of earlier pages are forgotten.
async function open(url, args = []) {
  siteA.reports = [];
  siteB.reports = [];
  const app = await startWindowProgram(PROBE, ['--package', pkg.package, '--url', url, ...args],
                                       { xvfb, env: { NO_AT_BRIDGE: '1' }, hookDir: pkg.work, stdin: true });
  const { hook } = app;
  return {
    hook,
    pid: app.pid,
    send: (line) => app.send(line),
    calls: () => app.lines.filter((l) => l.call),
    close: () => { hook.end(); app.kill(); },
  };
}

// The processes below pid, with their command names.
function descendants(pid) {
  const parent = new Map();
  const name = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      name.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  const out = [];
  for (const [p] of parent) {
    for (let q = parent.get(p); q; q = parent.get(q)) {
      if (q === pid) { out.push({ pid: p, name: name.get(p) }); break; }
    }
  }
  return out;
}

test('a page calls the host by name and gets promises; the host sees name, arguments and its page', async () => {
  const app = await open(siteA.url('/calls.html'));
  try {
    const { calls: r } = await siteA.waitForReport((v) => v.calls, { what: 'the page\'s calls' });
    assert.deepStrictEqual(r.types, { Echo: 'function', Secret: 'undefined', handler: 'undefined' });
    assert.deepStrictEqual(r.echo, { ok: true, value: 'text ü' });
    assert.deepStrictEqual(r.kinds, { ok: true, value: 10 });
    assert.deepStrictEqual(r.flag, { ok: true, value: true });
    assert.strictEqual(r.fail.ok, false);
    assert.match(r.fail.error, /0x80004005/);
    assert.deepStrictEqual(r.nothing, { ok: true });
    assert.strictEqual(r.secret.ok, false, 'a name not offered never reaches the host');
    assert.deepStrictEqual(r.callBack, { ok: true, value: true });

    const { fromHost } = await siteA.waitForReport((v) => v.fromHost, { what: 'the host calling the page' });
    assert.deepStrictEqual(fromHost, ['x"y', 'zweite']);

    const calls = app.calls();
    const location = siteA.url('/calls.html');
    const echo = calls.find((c) => c.call === 'Echo');
    assert.deepStrictEqual(echo, { call: 'Echo', args: [{ vt: 8, v: 'text ü' }, { vt: 3, v: 1 }], location });
    // Text, integer, double, boolean, null, then the kinds a host cannot
    // take (undefined, object, array) as empty, then integer and double.
    const kinds = calls.find((c) => c.call === 'Kinds');
    assert.deepStrictEqual(kinds.args.map((a) => a.vt), [8, 3, 5, 11, 1, 0, 0, 0, 3, 5]);
    assert.deepStrictEqual(kinds.args.map((a) => a.v), ['s', 42, 1.5, true, null, null, null, null, -7, 30000000000]);
    assert.ok(!calls.some((c) => c.call === 'Secret'));

    // The frame of another origin inside the page can neither see nor reach
    // the host's functions.
    const { frame } = await siteB.waitForReport((v) => v.frame, { what: 'the frame' });
    assert.deepStrictEqual(frame, { Echo: 'undefined', handler: 'undefined', parentEcho: 'blocked' });
    await new Promise((res) => setTimeout(res, 300));
    assert.ok(!app.calls().some((c) => c.args.some((a) => a.v === 'from frame')));
    assert.deepStrictEqual(app.calls().map((c) => c.call), ['Echo', 'Kinds', 'Flag', 'Fail', 'Nothing', 'CallBack']);

    // The tree dump tells the page's address.
    const found = await app.hook.find('Page');
    assert.strictEqual(found.element.location, location);

    // The page runs in WebKit's sandbox: its web process has namespaces of
    // its own.
    const web = descendants(app.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
    assert.ok(web.length >= 1, `web processes: ${JSON.stringify(descendants(app.pid))}`);
    for (const p of web) {
      for (const ns of ['pid', 'mnt', 'net']) {
        assert.notStrictEqual(fs.readlinkSync(`/proc/${p.pid}/ns/${ns}`), fs.readlinkSync(`/proc/self/ns/${ns}`),
                              `${ns} namespace of the web process`);
      }
    }
  } finally {
    app.close();
  }
});

test('the page is drawn over the element and real input reaches it', async () => {
  const app = await open(siteA.url('/calls.html'));
  const x = xdotool(xvfb.env);
  try {
    await siteA.waitForReport((v) => v.calls);
    const found = await app.hook.find('Page');
    const [l, t, r, b] = found.element.rect;
    // The page's green where the element is, the banner's blue above it.
    let s;
    for (let i = 0; i < 100; i++) {
      s = await app.hook.screenshot('WebWnd');
      if (s.width === 480 && s.height === 360 && near(s.pixel(l + 300, t + 150), [0, 0xa0, 0])) break;
      await new Promise((res) => setTimeout(res, 100));
    }
    assert.ok(near(s.pixel(l + 300, t + 150), [0, 0xa0, 0]), `page ${s.pixel(l + 300, t + 150)}`);
    assert.ok(near(s.pixel(10, 10), [0x20, 0x40, 0xc0]), `banner ${s.pixel(10, 10)}`);
    assert.ok(b > t && r > l);

    // A click in the page's input field, then typing.
    const [ox, oy] = found.window.origin;
    await x.click(ox + l + 60, oy + t + 35);
    await siteA.waitForReport((v) => v.clicked, { what: 'the click' });
    await x.type('abc');
    await siteA.waitForReport((v) => v.typed === 'abc', { what: 'the typed text' });
  } finally {
    app.close();
  }
});

test('a control shown after its window keeps the window at its size', async () => {
  const app = await open(siteA.url('/calls.html'), ['--hidden']);
  try {
    await siteA.waitForReport((v) => v.calls);
    const size = async () => {
      const s = (await app.hook.tree()).find((w) => w.name === 'WebWnd').screen;
      return [s[2] - s[0], s[3] - s[1]];
    };
    assert.deepStrictEqual(await size(), [480, 360]);
    app.send('show');
    const found = await app.hook.waitFor((ws) => {
      const page = findIn(ws.find((w) => w.name === 'WebWnd'), 'Page');
      return page.shown ? page : null;
    }, { what: 'the control shown' });
    const [l, t] = found.rect;
    await waitUntil(async () => near((await app.hook.screenshot('WebWnd')).pixel(l + 300, t + 150), [0, 0xa0, 0]),
                    'the page on the screen');
    // The view would like the size of its page; the window keeps its own.
    assert.deepStrictEqual(await size(), [480, 360]);
    app.send('hide');
    await app.hook.waitFor((ws) => !findIn(ws.find((w) => w.name === 'WebWnd'), 'Page').shown, { what: 'hidden' });
    assert.deepStrictEqual(await size(), [480, 360]);
  } finally {
    app.close();
  }
});

test('a document that is being replaced can no longer call', async () => {
  const app = await open(siteA.url('/leave.html'));
  try {
    const { leaving } = await siteA.waitForReport((v) => v.leaving, { what: 'the leaving page' });
    assert.deepStrictEqual(leaving.before, { ok: true, value: 'before' });
    assert.strictEqual(leaving.during.ok, false);
    assert.match(leaving.during.error, /no longer the one shown/);
    assert.deepStrictEqual(app.calls().map((c) => c.call), ['Echo', 'Go']);
  } finally {
    app.close();
  }
});

test('the host navigates, and a withdrawn name no longer reaches it', async () => {
  const app = await open(siteA.url('/go.html'));
  try {
    const { withdraw } = await siteB.waitForReport((v) => v.withdraw, { what: 'the second page' });
    assert.deepStrictEqual(withdraw.first, { ok: true, value: 'on b' });
    assert.strictEqual(withdraw.after.ok, false);
    const echoes = app.calls().filter((c) => c.call === 'Echo');
    assert.deepStrictEqual(echoes.map((c) => [c.args[0].v, c.location]), [['on b', siteB.url('/withdraw.html')]]);
    const found = await app.hook.find('Page');
    assert.strictEqual(found.element.location, siteB.url('/withdraw.html'));
  } finally {
    app.close();
  }
});
