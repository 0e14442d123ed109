'use strict';
// Play positions: the position of the video being left is kept per account
// and file in Record.ini, and the next play of that file resumes there; a
// close of the window and an exit keep it too. Another account's positions
// are its own, a corrupt file is read as no record, and a file id that is no
// hexadecimal text is stored under its digest. A resume starts at its place
// and shows it at once; a place in the last seconds plays from the start; an
// oversized record file is set aside. A resume under a CPU load is
// positions_under_load.test.js's (it loads every CPU, so it runs alone).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { xdotool } = require('../../../testing/gui');
const { makeHome, startPlayer, assertShowsPattern } = require('../support/player');
const { A, B, startPositionsFixture, stopPositionsFixture } = require('../support/positions_fixture');

const LENGTH_MS = 20000;
let fixture, xvfb, work, pki, requestA, requestB;

before(async () => {
  fixture = await startPositionsFixture('cirrolacine-pos-');
  ({ xvfb, work, pki, requestA, requestB } = fixture);
});

after(() => stopPositionsFixture(fixture));

function records(home, uin) {
  const file = home.recordFile(uin);
  if (!fs.existsSync(file)) return null;
  const out = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([^=[]+)=(.*)$/.exec(line);
    if (m) out[m[1]] = Number(m[2]);
  }
  return out;
}

// The first progress the window shows after a play: where the video resumed.
async function firstProgress(p) {
  const tree = await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') &&
                                       !p.shown(tr, 'BlackCover') && p.text(tr, 'DurationText') === '00:00:20' && tr,
                               'the video to play after the resume');
  return (p.seekPos(tree) * LENGTH_MS) / 1000;
}

test('positions are kept per account and file, and the next play resumes there', async (t) => {
  const home = makeHome(path.join(work, 'home'));
  const p = await startPlayer({ xvfb, home, caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);

  await p.client.player.play(requestA(1001));
  await p.waitPlaying();
  const left = await p.seekTo(x, 0.5);
  // A new request keeps the position of the video it replaces.
  await p.client.player.play(requestB(1001));
  await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B' && p.shown(tr, 'PauseBtn'), 'B to play');
  const kept = records(home, 1001);
  assert.ok(kept && Math.abs(kept[A] - 500) <= 60, `A was left at about 500 (seek bar ${p.seekPos(left)}): ${JSON.stringify(kept)}`);

  await t.test('the same file resumes where it was left, within a second', async () => {
    await p.client.player.play(requestA(1001));
    const at = await firstProgress(p);
    const target = (kept[A] * LENGTH_MS) / 1000;
    assert.ok(Math.abs(at - target) <= 1000, `resumed at ${at} ms, kept at ${target} ms`);
    assert.match(p.log(), new RegExp(`Play from position ${kept[A]}\\.`));
  });

  await t.test("another account's positions are separate", async () => {
    await p.client.player.play(requestA(1002));
    const at = await firstProgress(p);
    assert.ok(at < 2000, `account 1002 starts A at the beginning (${at} ms)`);
    assert.strictEqual(records(home, 1002), null, 'nothing was kept for 1002 yet');
    assert.ok(Math.abs(records(home, 1001)[A] - kept[A]) <= 60, "1001's record of A is still there");
  });

  await t.test('a corrupt record file is ignored, and kept when written', async () => {
    const file = home.recordFile(1003);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const garbage = Buffer.from([0xff, 0xfe, 0x00, 0x5b, 0x56, 0x69, 0x0a, 0x3d, 0x3d, 0x0a, 0x61, 0x61, 0x30, 0x30]);
    fs.writeFileSync(file, garbage);
    await p.client.player.play(requestA(1003));
    const at = await firstProgress(p);
    assert.ok(at < 2000, `starts at the beginning (${at} ms)`);
    await p.seekTo(x, 0.3);
    await p.client.player.play(requestB(1003));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B', 'B to play');
    const bytes = fs.readFileSync(file);
    assert.deepStrictEqual(bytes.subarray(0, garbage.length), garbage, 'what it did not understand stays');
    assert.ok(Math.abs(records(home, 1003)[A] - 300) <= 60, JSON.stringify(records(home, 1003)));
  });

  await t.test('a file id that is no hexadecimal text is stored under its digest', async () => {
    const odd = '../../x y=[z]';
    await p.client.player.play(requestA(1004, odd));
    await p.waitPlaying();
    await p.seekTo(x, 0.4);
    await p.client.player.play(requestB(1004));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B', 'B to play');
    const text = fs.readFileSync(home.recordFile(1004), 'utf8');
    const key = require('node:crypto').createHash('sha256').update(odd).digest('hex');
    assert.match(text, new RegExp(`^\\[VideoRecord\\]\\n${key}=\\d+\\n$`));
    assert.ok(fs.readdirSync(path.join(home.config, 'Orvane', 'cirrola')).every((d) => /^\d+$/.test(d)));
    await p.client.player.play(requestA(1004, odd));
    const at = await firstProgress(p);
    assert.ok(Math.abs(at - 0.4 * LENGTH_MS) <= 1500, `resumed at ${at} ms`);
  });
});

test('closing the window keeps the position, and ends the program', async (t) => {
  const home = makeHome(path.join(work, 'home-close'));
  const p = await startPlayer({ xvfb, home, caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  await p.client.player.play(requestA(1005));
  await p.waitPlaying();
  await p.seekTo(x, 0.3);
  const disconnected = new Promise((resolve) => p.client.once('disconnect', resolve));
  const asked = Date.now();
  await p.hook.close('VideoPlayerWnd');
  await disconnected;
  assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
  assert.ok(Date.now() - asked >= 1400, 'the program ends 1500 ms after the close');
  const kept = records(home, 1005);
  assert.ok(kept && kept[A] >= 280 && kept[A] <= 400, JSON.stringify(kept));

  await t.test('an exit keeps it too, and a new player resumes there', async (t2) => {
    const q = await startPlayer({ xvfb, home, caFile: pki.caFile });
    t2.after(() => q.stop());
    await q.client.player.play(requestA(1005));
    const at = await firstProgress(q);
    assert.ok(Math.abs(at - (kept[A] * LENGTH_MS) / 1000) <= 1000, `a new player resumed at ${at} ms`);
    await q.seekTo(x, 0.7);
    await q.client.player.exit();
    assert.deepStrictEqual(await q.client.exited, { code: 0, signal: null });
    const now = records(home, 1005);
    // The video plays on for the 1500 ms until the program ends.
    assert.ok(now[A] >= 680 && now[A] <= 900, JSON.stringify(now));
  });
});

test('a resume starts at its place: shown at once, and a place at the very end plays from the start', async (t) => {
  const home = makeHome(path.join(work, 'home-resume'));
  const file = home.recordFile(1006);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const p = await startPlayer({ xvfb, home, caFile: pki.caFile });
  t.after(() => p.stop());

  await t.test('the kept place shows on the bar and the clock as soon as the length is known', async () => {
    fs.writeFileSync(file, `[VideoRecord]\n${A}=500\n`);
    await p.client.player.play(requestA(1006));
    const first = await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'A' && tr, 'the play to start');
    assert.strictEqual(p.seekPos(first), 500, 'the bar at the kept place at once');
    const known = await p.waitFor((tr) => p.text(tr, 'DurationText') === '00:00:20' && tr, 'the length');
    assert.strictEqual(p.text(known, 'CurTimeText'), '00:00:10', 'the time of the kept place with the length');
    assert.strictEqual(p.seekPos(known), 500);
    const at = await firstProgress(p);
    assert.ok(Math.abs(at - 10000) <= 1000, `resumed at ${at} ms`);
    await assertShowsPattern(p, 'the resumed picture');
  });

  await t.test('a place within the last seconds counts as the end: the video plays from the start', async () => {
    // Leaving A keeps its place; then the file says 980 of 20 s: 0.4 s
    // before the end.
    await p.client.player.play(requestB(1006));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B', 'B to play');
    fs.writeFileSync(file, `[VideoRecord]\n${A}=980\n`);
    await p.client.player.play(requestA(1006));
    const tree = await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'A' && p.shown(tr, 'PauseBtn') &&
                                         !p.shown(tr, 'LoadingImage') && !p.shown(tr, 'BlackCover') &&
                                         p.seekPos(tr) > 0 && tr, 'A to play');
    assert.ok(p.seekPos(tree) < 300, `from the start (${p.seekPos(tree)})`);
    assert.ok(!p.shown(tree, 'PlayBackFrame'), 'not the end');
    assert.match(p.log(), /Position 980 is at the end: playing from the start/);
    await assertShowsPattern(p, 'playing from the start');
  });

  await t.test('an oversized record file is set aside, and playback starts at once', async () => {
    // 64 MiB of records: read, it would hold up the start for seconds.
    const line = `${'0'.repeat(60)}=500\n`;
    const big = Buffer.alloc(64 * 1024 * 1024, line);
    await p.client.player.play(requestB(1006));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B', 'B to play');
    fs.writeFileSync(file, Buffer.concat([Buffer.from(`[VideoRecord]\n${A}=500\n`), big]));
    await p.client.player.play(requestA(1006));
    const at = await firstProgress(p);
    assert.ok(at < 3000, `no record: A starts at the beginning (${at} ms)`);
    assert.ok(fs.existsSync(`${file}.damaged`), 'the damaged file is set aside');
    assert.strictEqual(fs.statSync(`${file}.damaged`).size, big.length + `[VideoRecord]\n${A}=500\n`.length);
    assert.match(p.log(), /Record file .*Record\.ini is damaged \(too large\): set aside, a new one is started\./);
    // The next request keeps A's place in a new file of its own.
    await p.seekTo(xdotool(xvfb.env), 0.3);
    await p.client.player.play(requestB(1006));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B', 'B to play');
    const kept = records(home, 1006);
    assert.ok(Object.keys(kept).every((k) => k === A || k === B), JSON.stringify(kept));
    assert.ok(fs.statSync(file).size < 1024, 'a new file of its own');
    assert.ok(Math.abs(kept[A] - 300) <= 60, JSON.stringify(kept));
  });
});
