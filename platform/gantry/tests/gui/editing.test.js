'use strict';
// Text fields, notices and screen positions as a desktop user meets them:
// real input (xdotool) under the window manager, the desktop's clipboard
// through xclip, GTK's simple input method.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {
  startXvfb, xdotool, findIn, startWindowProgram, makeTestPackage, waitUntil,
} = require('../../../../testing/gui');

const SHOW = process.env.GANTRY_SHOW;
const DATA = process.env.GANTRY_TEST_DATA || path.join(__dirname, '..', 'data');
const LAYOUT = 'platformxtml:ShowTest.xml|EditWnd';

let xvfb;
let pkg;

before(async () => {
  assert.ok(SHOW, 'GANTRY_SHOW names the test program');
  xvfb = await startXvfb();
  pkg = makeTestPackage(DATA, 'gantry-edit-');
  fs.mkdirSync(path.join(pkg.package, 'theme', 'Dialog'), { recursive: true });
});

after(async () => {
  if (xvfb) await xvfb.stop();
  if (pkg) pkg.remove();
});

async function show(args) {
  const app = await startWindowProgram(SHOW, ['--package', pkg.package, ...args], {
    xvfb, hookDir: pkg.work, env: { GTK_IM_MODULE: 'gtk-im-context-simple' },
  });
  // Clicks go by the window's place on the screen, which is only its own once
  // the window manager has placed it (its client area's origin): on a busy
  // machine a first click could come before that, to where it was.
  try {
    await app.hook.waitFor((t) => {
      const w = t.find((v) => v.name === 'EditWnd');
      return w && w.visible && w.origin && w.screen && w.screen[0] === w.origin[0] && w.screen[1] === w.origin[1];
    }, { what: 'the window placed by the window manager' });
  } catch (e) {
    app.kill();
    app.hook.end();
    await app.exited;
    throw e;
  }
  return { hook: app.hook, events: app.lines, exited: app.exited, kill: app.kill };
}

// The clipboard of the test's display: xclip owns what is put there until
// another client takes it (or it is stopped).
function clipboard() {
  const owners = [];
  const env = { ...process.env, ...xvfb.env };
  return {
    put(text, selection = 'clipboard') {
      const child = spawn('xclip', ['-quiet', '-selection', selection, '-i'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
      child.stdin.end(text);
      owners.push(child);
      return waitUntil(() => this.get(selection) === text, 'xclip to own the selection');
    },
    get(selection = 'clipboard') {
      try {
        return execFileSync('xclip', ['-o', '-selection', selection], { env, timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] })
          .toString();
      } catch {
        return null;
      }
    },
    stop() {
      for (const c of owners) if (c.exitCode === null) c.kill();
    },
  };
}

// Where a field's text starts and its middle is on the screen.
// Real input at a place: a move (not waited for: the pointer may be there
// already) then the button; the X server keeps their order.
function at(x, px, py) {
  return {
    click: async (button = 1, repeat = 1) => {
      await x.run('mousemove', String(px), String(py));
      await x.run('click', '--repeat', String(repeat), '--delay', '80', String(button));
    },
  };
}

async function fieldPlace(hook, name) {
  const { window, element } = await hook.find(name);
  const [l, t, r, b] = element.rect;
  const y = window.origin[1] + ((t + b) >> 1);
  return { left: window.origin[0] + l + 4, right: window.origin[0] + r - 4, y, element, window };
}

async function field(hook, name) {
  return findIn((await hook.tree()).find((w) => w.name === 'EditWnd'), name);
}

async function waitField(hook, name, check, what) {
  return hook.waitFor((t) => {
    const w = t.find((x) => x.name === 'EditWnd');
    const f = w && findIn(w, name);
    return f && check(f) && f;
  }, { what });
}

// A click right of a field's text, then the field focused: its place.
async function focusField(app, x, name) {
  const p = await fieldPlace(app.hook, name);
  await at(x, p.right, p.y).click();
  await waitField(app.hook, name, (f) => f.focused, 'the focus');
  return p;
}

// Runs body(app, x, clip) on the test program shown with args: x the real
// input on the display, clip its clipboard. The program and what xclip holds
// are stopped however body ends.
async function withWindow(args, body) {
  const app = await show(args);
  const x = xdotool(xvfb.env);
  const clip = clipboard();
  try {
    await body(app, x, clip);
  } finally {
    clip.stop();
    app.kill();
    app.hook.end();
    await app.exited;
  }
}

test('keys, clicks, a drag and a double click select and place the caret', async () => {
  await withWindow([LAYOUT], async (app, x, clip) => {
    let p = await fieldPlace(app.hook, 'WordEdit');
    // A click far right of the text puts the caret at its end.
    await at(x, p.right, p.y).click();
    await waitField(app.hook, 'WordEdit', (f) => f.focused && f.caret === 16, 'the caret at the end');
    // A click at the text's left edge puts the caret before the first letter:
    // a letter typed lands there.
    await at(x, p.left + 1, p.y).click();
    await waitField(app.hook, 'WordEdit', (f) => f.caret === 0, 'the caret at the start');
    await x.type('Z');
    await waitField(app.hook, 'WordEdit', (f) => f.text === 'Zalpha beta gamma', 'the letter at the caret');
    // A click inside the text puts the caret between its letters.
    await at(x, p.left + 30, p.y).click();
    const inside = await waitField(app.hook, 'WordEdit', (f) => f.caret > 1 && f.caret < 10, 'the caret inside');
    await x.type('#');
    const t = 'Zalpha beta gamma';
    await waitField(app.hook, 'WordEdit', (f) => f.text === t.slice(0, inside.caret) + '#' + t.slice(inside.caret),
                    'the letter where the click put the caret');
    // A double click selects the word under the pointer; typing replaces it.
    await at(x, p.right, p.y).click(1, 2);
    // Far right of the text: the last word.
    await waitField(app.hook, 'WordEdit', (f) => f.selected[1] - f.selected[0] === 5 && f.selected[1] === f.text.length,
                    'the last word selected');
    assert.strictEqual(clip.get('primary'), 'gamma', 'a selection is the primary selection');
    await x.type('omega');
    await waitField(app.hook, 'WordEdit', (f) => f.text.endsWith(' beta omega'), 'the word replaced');
    // Ctrl+A selects everything; typing replaces it.
    await x.key('ctrl+a');
    await waitField(app.hook, 'WordEdit', (f) => f.selected[0] === 0 && f.selected[1] === f.text.length, 'all selected');
    await x.type('new words');
    await waitField(app.hook, 'WordEdit', (f) => f.text === 'new words', 'the text replaced');
    // Shift with the moving keys selects.
    await x.key('shift+Home');
    await waitField(app.hook, 'WordEdit', (f) => f.selected[0] === 0 && f.selected[1] === 9, 'Shift+Home');
    await x.key('End', 'shift+Left', 'shift+Left');
    await waitField(app.hook, 'WordEdit', (f) => f.selected[0] === 7 && f.selected[1] === 9, 'Shift+Left twice');
    await x.key('BackSpace');
    await waitField(app.hook, 'WordEdit', (f) => f.text === 'new wor', 'the selection deleted');
    // A drag from the text's left edge to beyond its end selects it all.
    p = await fieldPlace(app.hook, 'WordEdit');
    await x.run('mousemove', String(p.left + 1), String(p.y));
    await x.run('mousedown', '1');
    await x.run('mousemove', '--sync', String(p.left + 20), String(p.y));
    await x.run('mousemove', '--sync', String(p.right), String(p.y));
    await x.run('mouseup', '1');
    await waitField(app.hook, 'WordEdit', (f) => f.selected[0] === 0 && f.selected[1] === 7, 'the dragged selection');
    await waitUntil(() => clip.get('primary') === 'new wor', 'the drag selection as the primary selection');
  });
});

test('the clipboard: Ctrl+V pastes, Ctrl+C and Ctrl+X copy out, a masked field gives nothing', async () => {
  await withWindow([LAYOUT], async (app, x, clip) => {
    await focusField(app, x, 'WordEdit');
    await clip.put('从剪贴板 pasted');
    await x.key('ctrl+a', 'ctrl+v');
    await waitField(app.hook, 'WordEdit', (f) => f.text === '从剪贴板 pasted', 'the pasted text');
    assert.ok(app.events.filter((e) => e.event === 448 && e.source === 'WordEdit').length >= 1);
    // Ctrl+C copies the selection.
    await x.key('shift+Home', 'ctrl+c');
    await waitUntil(() => clip.get() === '从剪贴板 pasted', 'the copied text on the clipboard');
    // Ctrl+X copies and deletes.
    await x.key('End', 'shift+Left', 'shift+Left', 'ctrl+x');
    await waitField(app.hook, 'WordEdit', (f) => f.text === '从剪贴板 past', 'the cut text gone');
    await waitUntil(() => clip.get() === 'ed', 'the cut text on the clipboard');
    // The length limit holds for pasted text: as much as fits goes in.
    let p = await fieldPlace(app.hook, 'LimitEdit');
    await at(x, p.right, p.y).click();
    await clip.put('123456789');
    await x.key('ctrl+v');
    await waitField(app.hook, 'LimitEdit', (f) => f.text === '123456', 'the paste cut to the limit');
    // A masked field takes a paste but copies nothing out.
    p = await fieldPlace(app.hook, 'MaskEdit');
    await at(x, p.right, p.y).click();
    await clip.put('marker');
    await x.type('secret1');
    await waitUntil(() => app.events.filter((e) => e.event === 448 && e.source === 'MaskEdit').length === 7,
                    'the masked typing');
    await x.key('ctrl+a', 'ctrl+c', 'ctrl+x');
    await x.key('ctrl+a', 'ctrl+c');
    // The keys were handled (a round trip through the hook), the clipboard
    // still holds what it held.
    await app.hook.tree();
    assert.strictEqual(clip.get(), 'marker');
    assert.strictEqual(clip.get('primary') === 'secret1', false);
    assert.ok(!JSON.stringify(await app.hook.tree()).includes('secret1'));
    // The middle button pastes the primary selection where it clicks.
    await clip.put('mid', 'primary');
    p = await fieldPlace(app.hook, 'LimitEdit');
    await at(x, p.left + 1, p.y).click(2);
    await waitField(app.hook, 'LimitEdit', (f) => f.text === '123456', 'a full field takes nothing');
    p = await fieldPlace(app.hook, 'AccountCombo');
    await at(x, p.left + 1, p.y).click(2);
    await waitField(app.hook, 'AccountCombo', (f) => f.text === 'mid', 'the primary selection pasted');
    assert.ok(app.events.find((e) => e.event === 417 && e.source === 'AccountCombo'));
  });
});

test("an input method's composed text shows in the field and its commit goes in", async () => {
  await withWindow([LAYOUT], async (app, x) => {
    for (const name of ['WordEdit', 'AccountCombo']) {
      await focusField(app, x, name);
      await x.key('ctrl+a', 'BackSpace');
      // GTK's simple input method: Ctrl+Shift+U, the code, space.
      await x.key('ctrl+shift+u');
      await x.type('4e2d');
      await waitField(app.hook, name, (f) => f.preedit.includes('4e2d') && f.text === '', 'the composed text shown');
      await x.key('space');
      await waitField(app.hook, name, (f) => f.text === '中' && f.preedit === '', 'the committed text');
      await x.type('ab');
      await waitField(app.hook, name, (f) => f.text === '中ab', 'typing after it');
    }
  });
});

test('a notice answers Enter, Esc and Space; the focus comes back after it', async () => {
  await withWindow(['--modal', 'NoticeBtn', LAYOUT], async (app, x) => {
    const ends = () => app.events.filter((e) => e.modal === 'end');
    const open = async () => {
      const before = ends().length;
      const p = await fieldPlace(app.hook, 'NoticeBtn');
      await at(x, (p.left + p.right) >> 1, p.y).click();
      await app.hook.waitFor((t) => t.find((w) => w.name === 'NoticeBtnDialog' && w.visible && w.modal),
                             { what: 'the notice' });
      return before;
    };
    await focusField(app, x, 'WordEdit');
    // Enter: the default button.
    let before = await open();
    await x.key('Return');
    await waitUntil(() => ends().length > before, 'the notice closed by Enter');
    assert.strictEqual(ends().at(-1).code, 1);
    assert.ok(app.events.find((e) => e.event === 4099 && e.source === 'NoticeOK'));
    // Esc: the close button (its close request), the run ends.
    before = await open();
    await x.key('Escape');
    await waitUntil(() => ends().length > before, 'the notice closed by Esc');
    assert.strictEqual(ends().at(-1).code, 0);
    assert.ok(app.events.find((e) => e.event === 256 && e.source === 'NoticeBtnDialog'));
    // Space: the focused button; Tab moves the focus to the next one.
    before = await open();
    await x.key('Tab');
    await app.hook.waitFor((t) => {
      const w = t.find((v) => v.name === 'NoticeBtnDialog');
      return w && findIn(w, 'NoticeCancel').focused;
    }, { what: 'the focus on the second button' });
    await x.key('space');
    await waitUntil(() => ends().length > before, 'the notice closed by Space');
    assert.strictEqual(ends().at(-1).code, 2);
    // The field that had the focus has it again: typing reaches it.
    await x.type('X');
    await waitField(app.hook, 'WordEdit', (f) => f.text.endsWith('X') && f.focused, 'typing after the notice');
  });
});

test('under a window manager the screen rectangle is where the client area is', async () => {
  await withWindow(['--modal', 'NoticeBtn', LAYOUT], async (app, x) => {
    assert.ok(xvfb.wm, 'a window manager runs');
    let win = await app.hook.waitFor((t) => {
      const w = t.find((v) => v.name === 'EditWnd');
      return w && w.origin && w.screen[0] === w.origin[0] && w.screen[1] === w.origin[1] && w;
    }, { what: 'the screen rectangle at the client origin' });
    // The window manager moves the window: the rectangle follows.
    const from = win.origin;
    await x.run('windowmove', '--sync', String(win.hwnd), String(from[0] + 37), String(from[1] + 23));
    win = await app.hook.waitFor((t) => {
      const w = t.find((v) => v.name === 'EditWnd');
      return w && (w.origin[0] !== from[0] || w.origin[1] !== from[1]) && w.screen[0] === w.origin[0] &&
        w.screen[1] === w.origin[1] && w;
    }, { what: 'the rectangle after the move' });
    // A notice opens centred over the client area it belongs to.
    const p = await fieldPlace(app.hook, 'NoticeBtn');
    await at(x, (p.left + p.right) >> 1, p.y).click();
    const dialog = await app.hook.waitFor((t) => t.find((w) => w.name === 'NoticeBtnDialog' && w.visible &&
      w.origin && w.screen[1] === w.origin[1]), { what: 'the notice' });
    assert.strictEqual(dialog.screen[0], win.screen[0] + 210 - 130);
    assert.strictEqual(dialog.screen[1], win.screen[1] + 115 - 55);
  });
});
