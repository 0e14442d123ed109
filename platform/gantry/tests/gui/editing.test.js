'use strict';
// Text fields, notices and screen positions as a desktop user meets them:
// real input (xdotool) under the window manager, the desktop's clipboard
// through xclip, GTK's simple input method; text longer than its field
// scrolled as a GTK entry scrolls it (the tree dump and the pixels drawn).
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
const LONG = 'platformxtml:ShowTest.xml|ScrollWnd';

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

// The window of the layout reference that args end with.
async function show(args) {
  const main = args.at(-1).split('|')[1];
  const app = await startWindowProgram(SHOW, ['--package', pkg.package, ...args], {
    xvfb, hookDir: pkg.work, env: { GTK_IM_MODULE: 'gtk-im-context-simple' },
  });
  // Clicks go by the window's place on the screen, which is only its own once
  // the window manager has placed it (its client area's origin): on a busy
  // machine a first click could come before that, to where it was.
  try {
    await app.hook.waitFor((t) => {
      const w = t.find((v) => v.name === main);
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

// The room of a field's text (window coordinates): 4 in from its edges, and
// at a combo box's right end the drop-down arrow's 24.
function textRoom(element) {
  const [l, t, r, b] = element.rect;
  return [l + 4, t, r - (element.kind === 'ComboBox' ? 24 : 4), b];
}

// Where a field's text room starts and ends (its last column) and its middle
// on the screen.
async function fieldPlace(hook, name) {
  const { window, element } = await hook.find(name);
  const [l, t, r, b] = textRoom(element);
  const y = window.origin[1] + ((t + b) >> 1);
  return { left: window.origin[0] + l, right: window.origin[0] + r - 1, y, element, window };
}

function fieldIn(tree, name) {
  for (const w of tree) {
    const f = findIn(w, name);
    if (f) return f;
  }
  return null;
}

async function field(hook, name) {
  return fieldIn(await hook.tree(), name);
}

async function waitField(hook, name, check, what) {
  return hook.waitFor((t) => {
    const f = fieldIn(t, name);
    return f && check(f) && f;
  }, { what });
}

// A field as the screen shows it. The field is white; its text and its caret
// are dark (the text's smoothed edges grey), the drop-down arrow mid grey.
// caret: the column of the room where the caret is drawn (a dark line from
// 5 below the room's top to 5 above its bottom, taller than any character),
// null when there is none; ink(x0, x1): the pixels of text in the columns x0
// to x1 of the room, the caret's own left out; beyond: the dark pixels
// between the room's end and the field's border (under the arrow).
async function drawnField(hook, name) {
  const { window, element } = await hook.find(name);
  const room = textRoom(element);
  const [l, t, r, b] = room;
  const shot = await hook.screenshot(window.name);
  const level = (px, py) => Math.max(...shot.pixel(px, py).slice(0, 3));
  const dark = (px, py) => level(px, py) < 80;
  let caret = null;
  for (let px = l; px < r && caret === null; px++) {
    let line = true;
    for (let py = t + 5; py < b - 5 && line; py++) line = dark(px, py);
    if (line) caret = px;
  }
  const count = (x0, x1, below) => {
    let n = 0;
    for (let px = x0; px < x1; px++) {
      if (px === caret) continue;
      for (let py = t + 2; py < b - 2; py++) if (level(px, py) < below) n++;
    }
    return n;
  };
  return {
    room, caret, ink: (x0, x1) => count(Math.max(x0, l), Math.min(x1, r), 160), beyond: count(r, element.rect[2] - 2, 80),
  };
}

async function waitDrawn(hook, name, check, what) {
  return waitUntil(async () => {
    const d = await drawnField(hook, name);
    return check(d) && d;
  }, what);
}

// A click in a field's text room right of its text, then the field focused:
// its place.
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
    // The control that had the focus has it again: the button whose click
    // opened the notice took it, as a GTK button does, and Space on it
    // opens the notice once more.
    await app.hook.waitFor((t) => {
      const w = t.find((v) => v.name === 'EditWnd');
      return w && findIn(w, 'NoticeBtn').focused;
    }, { what: 'the focus back on the button that opened the notice' });
    before = ends().length;
    await x.key('space');
    await app.hook.waitFor((t) => t.find((w) => w.name === 'NoticeBtnDialog' && w.visible && w.modal),
                           { what: 'the notice opened by Space' });
    await x.key('Escape');
    await waitUntil(() => ends().length > before, 'the notice opened by Space closed by Esc');
    // A click into the field gives it the focus back: typing reaches it.
    await focusField(app, x, 'WordEdit');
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

// 45 characters, wider than the account box's room.
const ACCOUNT = 'usr_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ@mail';

// The caret drawn at the room's right end with the text's last characters
// just left of it, and nothing dark under the arrow.
const atEnd = (d) => d.caret !== null && d.caret >= d.room[2] - 2 && d.ink(d.caret - 8, d.caret) > 10 && d.beyond === 0;
// The caret at the room's left edge, the text's first characters right of it.
const atStart = (d) => d.caret === d.room[0] && d.ink(d.room[0], d.room[0] + 8) > 10;

test('a long text scrolls to keep the caret in view: typing, the arrows, Home and End', async () => {
  await withWindow([LONG], async (app, x) => {
    assert.strictEqual(ACCOUNT.length, 45);
    for (const name of ['LongCombo', 'LongEdit']) {
      await focusField(app, x, name);
      await x.type(ACCOUNT);
      let f = await waitField(app.hook, name, (v) => v.text === ACCOUNT && v.caret === 45, 'the long text typed');
      let d = await waitDrawn(app.hook, name, atEnd, `${name}: the last characters typed and the caret in view`);
      f = await field(app.hook, name);
      assert.ok(f.scroll > 0, `${name}: the text is scrolled (${f.scroll})`);
      assert.strictEqual(f.caretX, d.caret, `${name}: the caret where the dump puts it`);
      assert.deepStrictEqual(f.textRect, d.room);
      const scrolled = f.scroll;
      // The caret moves inside the room: the text stays where it is.
      await x.key('Left', 'Left', 'Left');
      await waitField(app.hook, name, (v) => v.caret === 42, 'three to the left');
      const end = d.caret;
      d = await waitDrawn(app.hook, name, (v) => v.caret !== null && v.caret < end - 10 && v.caret > v.room[0],
                          `${name}: the caret three characters in`);
      assert.strictEqual((await field(app.hook, name)).scroll, scrolled);
      // Home shows the first characters, End the last again.
      await x.key('Home');
      f = await waitField(app.hook, name, (v) => v.caret === 0 && v.scroll === 0, 'Home');
      await waitDrawn(app.hook, name, atStart, `${name}: Home shows the start`);
      await x.key('Right', 'Right');
      await waitField(app.hook, name, (v) => v.caret === 2 && v.scroll === 0, 'two to the right of the start');
      await x.key('End');
      await waitField(app.hook, name, (v) => v.caret === 45 && v.scroll === scrolled, 'End');
      await waitDrawn(app.hook, name, atEnd, `${name}: End shows the end`);
      // Deleting from the end brings the line back, never leaving the room
      // empty at its right.
      await x.key('ctrl+BackSpace');
      f = await waitField(app.hook, name, (v) => v.text === ACCOUNT.slice(0, 41), 'the last word deleted');
      assert.ok(f.scroll < scrolled);
      await waitDrawn(app.hook, name, atEnd, `${name}: the end after the deletion`);
    }
    // A field without the focus shows its text from the start.
    await waitField(app.hook, 'LongCombo', (v) => !v.focused && v.scroll === 0, 'the account box left');
    const d = await waitDrawn(app.hook, 'LongCombo', (v) => v.caret === null && v.ink(v.room[0], v.room[0] + 8) > 10,
                              'the account box from its start');
    assert.strictEqual(d.beyond, 0);
  });
});

test('ideographs typed and composed by the input method scroll as typed text does', async () => {
  await withWindow([LONG], async (app, x) => {
    const ideographs = '中'.repeat(30);
    await focusField(app, x, 'LongCombo');
    // Each composed (Ctrl+Shift+U, its code, space) and committed. (xdotool
    // typing 中 itself binds a spare key to it for the moment of the key
    // press, and on a busy machine the program may read the key after that.)
    const compose = ['ctrl+shift+u', '4', 'e', '2', 'd', 'space'];
    await x.key(...Array.from({ length: 30 }, () => compose).flat());
    await waitField(app.hook, 'LongCombo', (v) => v.text === ideographs, 'the ideographs typed');
    await waitDrawn(app.hook, 'LongCombo', atEnd, 'the last ideographs and the caret in view');
    assert.ok((await field(app.hook, 'LongCombo')).scroll > 0);
    // Composed text at the caret: in view while it is composed, then committed.
    await x.key('ctrl+shift+u');
    await x.type('4e2d');
    const f = await waitField(app.hook, 'LongCombo', (v) => v.preedit.includes('4e2d'), 'the composed text shown');
    await waitDrawn(app.hook, 'LongCombo', atEnd, 'the composed text and the caret in view');
    assert.ok(f.caretX <= f.textRect[2] - 1);
    await x.key('space');
    await waitField(app.hook, 'LongCombo', (v) => v.text === ideographs + '中' && v.preedit === '', 'the commit');
    await waitDrawn(app.hook, 'LongCombo', atEnd, 'the committed ideograph in view');
    await x.key('Home');
    await waitDrawn(app.hook, 'LongCombo', atStart, 'Home shows the first ideographs');
  });
});

test('a paste, a click and a drag beyond the edge go by the scrolled text', async () => {
  await withWindow([LONG], async (app, x, clip) => {
    const line = `${ACCOUNT}.and.some.more.text.after.it`;
    // A pasted long text shows its end.
    for (const name of ['LongEdit', 'LongCombo']) {
      await focusField(app, x, name);
      await clip.put(line);
      await x.key('ctrl+a', 'ctrl+v');
      await waitField(app.hook, name, (v) => v.text === line && v.caret === line.length, 'the paste');
      await waitDrawn(app.hook, name, atEnd, `${name}: the end of the pasted text`);
      assert.ok((await field(app.hook, name)).scroll > 0);
    }
    // A click at the room's left edge puts the caret at the character drawn
    // there, not at the text's start.
    const p = await fieldPlace(app.hook, 'LongCombo');
    const scrolled = (await field(app.hook, 'LongCombo')).scroll;
    await at(x, p.left + 1, p.y).click();
    let f = await waitField(app.hook, 'LongCombo', (v) => v.caret < line.length && !v.selected.includes(line.length),
                            'the click');
    assert.ok(f.caret > 20, `the caret at a character scrolled into view (${f.caret})`);
    assert.ok(Math.abs(f.scroll - scrolled) < 12, `the text stays in place (${f.scroll}, ${scrolled})`);
    await waitDrawn(app.hook, 'LongCombo', (d) => d.caret !== null && d.caret <= d.room[0] + 8, 'the caret by the click');
    // A drag from inside the room to beyond its right edge selects on and
    // scrolls the text; back beyond the left edge it scrolls back.
    await x.key('Home');
    await waitField(app.hook, 'LongCombo', (v) => v.caret === 0 && v.scroll === 0, 'Home');
    await waitDrawn(app.hook, 'LongCombo', atStart, 'the start drawn');
    await x.run('mousemove', String(p.left + 100), String(p.y));
    await x.run('mousedown', '1');
    try {
      const from = (await waitField(app.hook, 'LongCombo', (v) => v.caret > 5, 'the press')).caret;
      await x.run('mousemove', '--sync', String(p.left + 120), String(p.y));
      await x.run('mousemove', '--sync', String(p.right + 20), String(p.y));
      f = await waitField(app.hook, 'LongCombo', (v) => v.scroll > 0 && v.selected[0] === from, 'the drag beyond the right edge');
      assert.ok(f.selected[1] < line.length, `the selection ends in the text (${f.selected})`);
      await waitDrawn(app.hook, 'LongCombo', (d) => d.caret !== null && d.caret >= d.room[2] - 12 && d.beyond === 0,
                      'the end of the selection in view');
      // Each move beyond the edge scrolls on by what lies between the room's
      // edge and the pointer (as a GTK entry does): the pointer kept moving
      // there reaches the text's end, and beyond the left edge its start.
      const keepMoving = (px, check, what) => {
        let step = 0;
        return waitUntil(async () => {
          await x.run('mousemove', '--sync', String(px + (step++ % 2)), String(p.y));
          const v = await field(app.hook, 'LongCombo');
          return check(v) && v;
        }, what);
      };
      await keepMoving(p.right + 40, (v) => v.selected[1] === line.length, 'selected to the end');
      await waitDrawn(app.hook, 'LongCombo', atEnd, 'the end of the text in view');
      f = await keepMoving(p.left - 40, (v) => v.selected[0] === 0 && v.scroll === 0, 'the drag beyond the left edge');
      assert.deepStrictEqual(f.selected, [0, from]);
    } finally {
      await x.run('mouseup', '1');
    }
    await waitUntil(() => clip.get('primary') === line.slice(0, f.selected[1]), 'the dragged selection as the primary selection');
    await waitDrawn(app.hook, 'LongCombo', atStart, 'the start drawn again');
  });
});
