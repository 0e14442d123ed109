'use strict';
// The secure password control in its test form under Xvfb, driven with real
// input (xdotool): the module's masked entry inside the form, the typed
// password nowhere but in the module (not in the tree dump, the screenshot,
// the output or any log), the digest the loopback sign-on service accepts,
// the caps-lock tip, enabling, the release, and the plain control with its
// texts when the module is refused.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  startXvfb, xdotool, screenCentre, findIn, near, startWindowProgram, waitUntil,
} = require('../../../../testing/gui');
const { startService, passwordDigest } = require('../../../../testing/sso_service/client');
const { textsInMemory } = require('../../../tests/gui/login_app');

const FORM = process.env.PWDEDIT_TESTFORM;
const SIGN = process.env.SAFEEDIT_SIGN;
const SIGNER_KEY = process.env.SAFEEDIT_SIGNER_KEY_FILE;
const UNSIGNED = process.env.SAFEEDIT_UNSIGNED_MODULE;
const VARIANT = process.env.SAFEEDIT_VARIANT_MODULE;

const FAIL_TITLE = '安全输入控件加载失败';
const FAIL_TEXT = '安全输入控件加载失败，请重新安装客户端后再试';

let xvfb;
let sso;
let work;
let uin;
const PASSWORD = 'Tr0ub4dor&3x';
const OTHER = 'correct-horse';

before(async () => {
  for (const [name, value] of Object.entries({ PWDEDIT_TESTFORM: FORM, SAFEEDIT_SIGN: SIGN, SAFEEDIT_UNSIGNED_MODULE: UNSIGNED, SAFEEDIT_VARIANT_MODULE: VARIANT }))
    assert.ok(value, `${name} names a file of the build`);
  xvfb = await startXvfb({ width: 1024, height: 768 });
  sso = await startService();
  const account = await sso.client.post('/test/accounts', { account: 'alice', password: PASSWORD, nickName: '爱丽丝' });
  uin = account.uin;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'pwdedit-gui-'));
});

after(async () => {
  if (sso) await sso.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Starts the test form (program: another copy of it, beside another module);
// resolves to { hook, lines, waitLine, pid, exited, output, xdg, stop }.
async function startForm(program = FORM) {
  const id = `${Date.now()}-${Math.random().toString(16).slice(2)}`;
  const xdg = path.join(work, `xdg-${id}`);
  for (const d of ['config', 'data', 'cache', 'state', 'runtime']) fs.mkdirSync(path.join(xdg, d), { recursive: true, mode: 0o700 });
  const env = {
    PASSGATE_SERVICE_URL: sso.url,
    CIRROLA_PLATFORM_PACKAGE: path.join(path.dirname(path.dirname(FORM)), 'platform.zpc'),
    XDG_CONFIG_HOME: path.join(xdg, 'config'), XDG_DATA_HOME: path.join(xdg, 'data'),
    XDG_CACHE_HOME: path.join(xdg, 'cache'), XDG_STATE_HOME: path.join(xdg, 'state'),
    XDG_RUNTIME_DIR: path.join(xdg, 'runtime'),
  };
  const app = await startWindowProgram(program, [], { xvfb, env, hookDir: work, readyMs: 15000 });
  const { child, hook, exited } = app;
  return {
    hook, lines: app.lines, ready: app.ready, pid: app.pid, exited, xdg,
    waitLine: (check, what, timeoutMs = 15000) => app.waitFor(check, what, timeoutMs),
    output: () => app.stdout() + '\n' + app.stderr(),
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        try { await hook.close('PwdTestWnd'); } catch (err) { /* ended already */ }
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      hook.end();
    },
  };
}

function x(args) {
  return execFileSync(args[0], args.slice(1), {
    env: { ...process.env, ...xvfb.env }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
  });
}

// A real click at a point of the screen (moving there and clicking in one
// go: "mousemove --sync" never returns when the pointer is there already).
function clickAt(px, py) {
  return xdotool(xvfb.env).run('mousemove', String(px), String(py), 'click', '1');
}

// The window's state as the X server has it: 'IsViewable', 'IsUnMapped', or
// null when there is no such window.
function mapState(id) {
  try {
    const m = /Map State: (\w+)/.exec(x(['xwininfo', '-id', String(id)]));
    return m ? m[1] : '?';
  } catch (err) {
    return null;
  }
}

function childrenOf(id) {
  const out = x(['xwininfo', '-children', '-id', String(id)]);
  return [...out.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number(m[1]));
}

function mapsOf(pid) {
  return fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
}

function count(lines, event) {
  return lines.filter((l) => l.event === event).length;
}

// Every file below a folder, as text.
function filesBelow(dir) {
  const all = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) all.push(...filesBelow(p));
    else if (entry.isFile()) all.push({ path: p, text: fs.readFileSync(p).toString('latin1') });
  }
  return all;
}

// The pixels of an element's rectangle in a decoded screenshot.
function region(shot, rect) {
  const [l, t, r, b] = rect;
  const px = [];
  for (let y = t; y < b; y++) for (let xx = l; xx < r; xx++) px.push(shot.pixel(xx, y).slice(0, 3).join(','));
  return px;
}

// Pixels of text or marks on a white field.
function inkPixels(shot, rect) {
  const [l, t, r, b] = rect;
  let n = 0;
  for (let y = t; y < b; y++) for (let xx = l; xx < r; xx++) {
    const [pr, pg, pb] = shot.pixel(xx, y);
    if (Math.min(pr, pg, pb) < 230) n++;
  }
  return n;
}

function darkPixels(shot, rect) {
  const [l, t, r, b] = rect;
  let n = 0;
  for (let y = t; y < b; y++) for (let xx = l; xx < r; xx++) {
    const [pr, pg, pb] = shot.pixel(xx, y);
    if (pr + pg + pb < 240) n++;
  }
  return n;
}

// An element of the form, from a dump made once the window manager has
// placed the form: real input goes by the window's origin on the screen,
// which before the placement is the origin from before (the client area the
// framework keeps is already where the window goes).
async function elementOf(form, name) {
  let found = null;
  await waitUntil(async () => {
    found = await form.hook.find(name, 'PwdTestWnd');
    const w = found && found.window;
    return !w || !w.origin || !w.screen || (w.origin[0] === w.screen[0] && w.origin[1] === w.screen[1]);
  }, 'the form placed by the window manager', 10000);
  assert.ok(found, `${name} is in the form`);
  return found;
}

// The password control's area: the inner part of its frame.
async function passwordArea(form) {
  const { element } = await elementOf(form, 'PasswordEdit');
  const [l, t, r, b] = element.rect;
  return [l + 5, t + 5, Math.min(r - 5, l + 5 + 200), t + 5 + 20];
}

// Clicks into the secure edit with the pointer; resolves once it has the focus.
async function focusEdit(form) {
  const before = count(form.lines, 457);
  // Read where the edit is and click there, again if need be: right after the
  // form shows, a busy window manager may still move it (its frame) after the
  // place was read, and a click then goes beside the edit.
  for (let attempt = 1; ; attempt++) {
    const { element, window } = await elementOf(form, 'PasswordEdit');
    const c = screenCentre(window, element);
    await clickAt(c.x - 60, c.y);
    try {
      await waitUntil(() => count(form.lines, 457) > before, 'the edit to take the focus', attempt < 3 ? 5000 : 20000);
      return;
    } catch (err) {
      if (attempt >= 3) throw err;
    }
  }
}

async function clickElement(form, name) {
  const { element, window } = await elementOf(form, name);
  const c = screenCentre(window, element);
  await clickAt(c.x, c.y);
}

test('the typed password is masked, found nowhere else, and its digest signs in', async () => {
  const form = await startForm();
  try {
    assert.strictEqual(form.ready.secure, true, 'the module was proven');
    const edit = form.ready.editWindow;
    assert.ok(edit > 0);
    // Mapped with the form; viewable once the window manager has mapped the
    // form's own window (on a busy machine a moment after the form is ready).
    await waitUntil(() => mapState(edit) === 'IsViewable', `the masked entry to show (${mapState(edit)})`, 10000);
    assert.ok(childrenOf(form.ready.container).includes(edit), 'inside the form\'s surface');
    assert.match(mapsOf(form.pid), /KSSafeEdit\.dat/);

    await form.hook.type('alice', 'AccountEdit');
    const area = await passwordArea(form);
    // The empty box as drawn (a window just mapped is black until it is).
    let empty;
    await waitUntil(async () => {
      empty = await form.hook.screenshot('PwdTestWnd');
      return darkPixels(empty, area) < 40;
    }, 'the form drawn with its empty password box', 10000);

    await focusEdit(form);
    const typed = count(form.lines, 448);
    await xdotool(xvfb.env).type(PASSWORD);
    await waitUntil(() => count(form.lines, 448) >= typed + PASSWORD.length, 'the edit to report each key');
    // The focus back to the account box: the entry shows no caret.
    await clickElement(form, 'AccountEdit');
    // 458 twice: the framework's focus moved, and the module's edit lost it.
    await waitUntil(() => count(form.lines, 458) >= 2, 'the edit to lose the focus');
    await new Promise((r) => setTimeout(r, 150));
    const withPassword = await form.hook.screenshot('PwdTestWnd');
    const tree = JSON.stringify(await form.hook.tree());
    assert.ok(!tree.includes(PASSWORD) && !tree.includes(PASSWORD.slice(0, 5)), 'not in the tree dump');
    assert.ok(!withPassword.png.includes(Buffer.from(PASSWORD)), 'not in the screenshot file');
    const dots = darkPixels(withPassword, area);
    assert.ok(dots > darkPixels(empty, area) + 40, `the mask characters show (${dots} dark pixels)`);

    // Another password of the same length looks the same: only masks show.
    await clickElement(form, 'ClearBtn');
    await focusEdit(form);
    const beforeSame = count(form.lines, 448);
    await xdotool(xvfb.env).type('i'.repeat(PASSWORD.length));
    await waitUntil(() => count(form.lines, 448) >= beforeSame + PASSWORD.length, 'the edit to report each key');
    await clickElement(form, 'AccountEdit');
    await new Promise((r) => setTimeout(r, 250));
    const sameLength = await form.hook.screenshot('PwdTestWnd');
    assert.deepStrictEqual(region(sameLength, area), region(withPassword, area), 'the screen shows no character');

    // The digest of the typed text is what the sign-on service accepts.
    await clickElement(form, 'ClearBtn');
    await focusEdit(form);
    const beforeAgain = count(form.lines, 448);
    await xdotool(xvfb.env).type(PASSWORD);
    await waitUntil(() => count(form.lines, 448) >= beforeAgain + PASSWORD.length, 'the keys');
    await form.hook.click('SignInBtn');
    const ok = await form.waitLine((l) => l.signin === 'ok' || l.signin === 'failed' || l.signin === 'nodigest', 'the sign-in');
    assert.deepStrictEqual(ok, { signin: 'ok', uin: String(uin) });

    // Another text is refused as a wrong password.
    await clickElement(form, 'ClearBtn');
    await focusEdit(form);
    await xdotool(xvfb.env).type(OTHER);
    await new Promise((r) => setTimeout(r, 200));
    const seen = form.lines.length;
    await form.hook.click('SignInBtn');
    const refused = await form.waitLine((l, i) => i >= seen && (l.signin === 'ok' || l.signin === 'failed'), 'the refusal');
    assert.strictEqual(refused.signin, 'failed');
    assert.strictEqual(refused.errorType, 3);

    // Keys typed for the account box land there, also with the pointer
    // resting over the secure edit.
    await clickElement(form, 'AccountEdit');
    const { element: pwdFrame, window: formWindow } = await elementOf(form, 'PasswordEdit');
    const over = screenCentre(formWindow, pwdFrame);
    await xdotool(xvfb.env).run('mousemove', String(over.x - 60), String(over.y));
    const edits = count(form.lines, 448);
    await xdotool(xvfb.env).type('zed');
    await form.hook.waitFor((windows) => {
      const e = findIn(windows.find((w) => w.name === 'PwdTestWnd'), 'AccountEdit');
      return e && e.text.includes('zed');
    }, { what: 'the account box to take the keys' });
    await new Promise((r) => setTimeout(r, 100));
    assert.strictEqual(count(form.lines, 448), edits, 'the secure edit took none of them');

    // Neither password nor its digest travelled to the service.
    const requests = JSON.stringify(await sso.client.post('/test/requests', {}));
    for (const secret of [PASSWORD, OTHER, passwordDigest(PASSWORD).toString('hex'), passwordDigest(OTHER).toString('hex')])
      assert.ok(!requests.includes(secret), 'nothing secret in the requests');
  } finally {
    await form.stop();
  }
  // Nothing the program wrote holds either password.
  const everything = [{ path: 'output', text: form.output() }, ...filesBelow(form.xdg)];
  assert.ok(everything.some((f) => f.path.endsWith('.zlg')), 'the program wrote its log');
  for (const f of everything) {
    for (const secret of [PASSWORD, OTHER])
      assert.ok(!f.text.includes(secret), `${f.path} holds no password`);
  }
});

test('the caps-lock tip shows only while Caps Lock is on and the edit has the focus', async () => {
  const form = await startForm();
  const caps = async () => (await elementOf(form, 'CapsStatic')).element.hidden === false;
  try {
    assert.strictEqual(await caps(), false);
    await focusEdit(form);
    await xdotool(xvfb.env).key('Caps_Lock');
    await waitUntil(caps, 'the tip to show');
    await clickElement(form, 'AccountEdit');
    await waitUntil(async () => !(await caps()), 'the tip to hide when the focus leaves');
    await focusEdit(form);
    await waitUntil(caps, 'the tip again with the focus');
    await xdotool(xvfb.env).key('Caps_Lock');
    await waitUntil(async () => !(await caps()), 'the tip to hide with Caps Lock off');
  } finally {
    await form.stop();
  }
});

// The darkest channel value of a rectangle's pixels (the dots' ink).
function darkest(shot, [l, t, r, b]) {
  let min = 255;
  for (let y = t; y < b; y++)
    for (let x = l; x < r; x++) min = Math.min(min, ...shot.pixel(x, y));
  return min;
}

// Disabled, the edit keeps the box's background (a band of another colour
// would cut the program's password box in two) and greys its dots.
test('a disabled edit takes no keys and looks disabled; enabled again it types', async () => {
  const form = await startForm();
  try {
    const area = await passwordArea(form);
    await focusEdit(form);
    await xdotool(xvfb.env).type('ab');
    await waitUntil(() => count(form.lines, 448) >= 2, 'the keys');
    await form.hook.click('DisableBtn');
    await new Promise((r) => setTimeout(r, 200));
    const before = count(form.lines, 448);
    await focusEdit(form).catch(() => {});  // a disabled edit does not take the focus
    await xdotool(xvfb.env).type('cd');
    await new Promise((r) => setTimeout(r, 300));
    assert.strictEqual(count(form.lines, 448), before, 'no key reached the disabled edit');
    const shot = await form.hook.screenshot('PwdTestWnd');
    const [l, t, , b] = area;
    assert.ok(near(shot.pixel(l + 190, Math.floor((t + b) / 2)), [255, 255, 255], 6), 'the background kept');
    const grey = darkest(shot, area);
    assert.ok(grey > 0x60 && grey < 0xd0, `the dots greyed (darkest ${grey})`);
    await form.hook.click('EnableBtn');
    await new Promise((r) => setTimeout(r, 150));
    await focusEdit(form);
    await xdotool(xvfb.env).type('e');
    await waitUntil(() => count(form.lines, 448) > before, 'the key after enabling');
    const enabled = await form.hook.screenshot('PwdTestWnd');
    assert.ok(near(enabled.pixel(l + 190, Math.floor((t + b) / 2)), [255, 255, 255], 6), 'the enabled colour');
    assert.ok(darkest(enabled, area) < 0x50, `the dots dark again (darkest ${darkest(enabled, area)})`);
  } finally {
    await form.stop();
  }
});

test('release leaves no window and no loaded library', async () => {
  const form = await startForm();
  try {
    const edit = form.ready.editWindow;
    await waitUntil(() => mapState(edit) === 'IsViewable', 'the masked entry to show', 10000);
    assert.match(mapsOf(form.pid), /KSSafeEdit\.dat/);
    await form.hook.click('ReleaseBtn');
    await form.waitLine((l) => l.released, 'the release');
    await waitUntil(() => mapState(edit) === null, 'the edit window to go');
    assert.ok(!childrenOf(form.ready.container).includes(edit));
    assert.doesNotMatch(mapsOf(form.pid), /KSSafeEdit\.dat/, 'the module is unloaded');
  } finally {
    await form.stop();
  }
});

// The typed password is in the program only while the edit holds it:
// emptied, or released with the control, its text is nowhere in the
// program's memory.
test('an emptied or released edit leaves the typed password nowhere in memory', async () => {
  const form = await startForm();
  try {
    const secret = { password: PASSWORD };
    await focusEdit(form);
    const typed = count(form.lines, 448);
    await xdotool(xvfb.env).type(PASSWORD);
    await waitUntil(() => count(form.lines, 448) >= typed + PASSWORD.length, 'the edit to report each key');
    // The search finds what the edit holds.
    assert.notDeepStrictEqual(textsInMemory(form.pid, secret), []);
    await clickElement(form, 'ClearBtn');
    await waitUntil(() => count(form.lines, 448) > typed + PASSWORD.length, 'the edit emptied');
    assert.deepStrictEqual(textsInMemory(form.pid, secret), [], 'emptied');

    await focusEdit(form);
    const again = count(form.lines, 448);
    await xdotool(xvfb.env).type(OTHER);
    await waitUntil(() => count(form.lines, 448) >= again + OTHER.length, 'the keys');
    assert.notDeepStrictEqual(textsInMemory(form.pid, { other: OTHER }), []);
    await form.hook.click('ReleaseBtn');
    await form.waitLine((l) => l.released, 'the release');
    assert.deepStrictEqual(textsInMemory(form.pid, { other: OTHER }), [], 'released');
  } finally {
    await form.stop();
  }
});

// --- the module refused: the plain control and its texts ---

function trailerOf(file) {
  assert.strictEqual(file.subarray(file.length - 8).toString('latin1'), 'KSSESIG1');
  const total = file.readUInt32LE(file.length - 12);
  return { content: file.subarray(0, file.length - total), trailer: file.subarray(file.length - total) };
}

function trailerWith(block, signature) {
  const n = Buffer.alloc(2);
  n.writeUInt16LE(signature.length);
  const total = Buffer.alloc(4);
  total.writeUInt32LE(24 + 2 + signature.length + 4 + 8);
  return Buffer.concat([block, n, signature, total, Buffer.from('KSSESIG1', 'latin1')]);
}

const genuinePath = () => path.join(path.dirname(FORM), 'KSSafeEdit.dat');

const refusals = [
  ['no module', () => null],
  ['a copied block', () => {
    const { trailer } = trailerOf(fs.readFileSync(genuinePath()));
    return Buffer.concat([fs.readFileSync(VARIANT), trailer]);
  }],
  ['a changed byte', () => {
    const f = Buffer.from(fs.readFileSync(genuinePath()));
    const at = f.indexOf('GCC: (');
    f[at >= 0 ? at + 2 : 100] ^= 0x20;
    return f;
  }],
  ['a signature length that does not fit', () => {
    const { trailer } = trailerOf(fs.readFileSync(genuinePath()));
    return Buffer.concat([fs.readFileSync(UNSIGNED), trailerWith(trailer.subarray(0, 24), Buffer.alloc(235, 0x30))]);
  }],
  ['a version below the minimum', (dir) => {
    const out = path.join(dir, 'old.dat');
    execFileSync(SIGN, ['sign', SIGNER_KEY, '0.9.0.0', UNSIGNED, out]);
    return fs.readFileSync(out);
  }],
];

for (const [name, make] of refusals) {
  test(`${name}: the control stays plain and tells why`, async (t) => {
    if (name.includes('version') && !(SIGNER_KEY && fs.existsSync(SIGNER_KEY))) return t.skip('the build\'s signing key is not at hand');
    const dir = fs.mkdtempSync(path.join(work, 'bin-'));
    const program = path.join(dir, 'pwdedit_testform');
    fs.copyFileSync(FORM, program);
    fs.chmodSync(program, 0o755);
    const module = make(dir);
    if (module) fs.writeFileSync(path.join(dir, 'KSSafeEdit.dat'), module);
    const form = await startForm(program);
    try {
      assert.strictEqual(form.ready.secure, false);
      assert.strictEqual(form.ready.state, 1);
      const told = await form.waitLine((l) => l.loadFailed, 'the failure notice');
      assert.deepStrictEqual(told.loadFailed, { title: FAIL_TITLE, text: FAIL_TEXT });
      const notice = await form.hook.waitFor((windows) => {
        const e = findIn(windows.find((w) => w.name === 'PwdTestWnd'), 'NoticeText');
        return e && e.text ? e.text : null;
      }, { what: 'the notice text' });
      assert.strictEqual(notice, `${FAIL_TITLE}\n${FAIL_TEXT}`);
      assert.doesNotMatch(mapsOf(form.pid), /KSSafeEdit\.dat/, 'the module was released');
      assert.deepStrictEqual(childrenOf(form.ready.container), [], 'no edit window in the form');
      // The field shows the short text in the plain control's place.
      const area = await passwordArea(form);
      const shot = await form.hook.screenshot('PwdTestWnd');
      assert.ok(inkPixels(shot, area) > 30, 'the field shows the failure\'s text');
      await form.hook.click('SignInBtn');
      await form.waitLine((l) => l.signin === 'nodigest', 'no digest to sign in with');
    } finally {
      await form.stop();
    }
  });
}
