'use strict';
// Every way the player goes leaves nothing registered behind: the window's
// ✕ (a real click) while a video plays, is paused, loads or fills the
// screen, the window manager's close, the desktop client's Exit and SIGTERM.
// A listener left in a window reports "Assertion failed: ComSink使用不当..."
// on standard error and an [OVAssert] line in the log; the player's tests
// fail on any Assertion line (tests/support/player.js), and this one checks
// the log too.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki, server;

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-close-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: 60, gop: 12 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'sid=c');
  // Answers nothing: the window stays loading.
  server.addFile('/v/hang.mp4', video.file, 'sid=c', { hang: true });
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

let homes = 0;

// A player playing (or loading) a video; resolves to { p, x }.
async function playerWith(t, urlPath, { playing = true } = {}) {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, `home-${++homes}`)), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: `c105e${homes}`, title: 'close', sourceUrl: server.url(urlPath),
                               cookie: 'sid=c', vipLevel: 2, uin: 7 });
  if (playing) await p.waitPlaying();
  else await p.waitFor((tr) => p.shown(tr, 'LoadingImage') && tr, 'the loading');
  return { p, x: xdotool(xvfb.env) };
}

// The close button clicked as a user does: the pointer over the top panel
// first, which shows it.
async function clickClose(p, x) {
  await p.clickIn(x, 'TopOperateFrame', 'CloseBtn');
}

async function assertClean(p, road) {
  const exit = await p.client.exited;
  assert.ok(exit.code === 0 || exit.signal === null, `${road}: the program ended (${JSON.stringify(exit)})`);
  assert.deepStrictEqual(p.client.assertionLines(), [], `${road}: no Assertion on standard error`);
  const asserted = p.log().split('\n').filter((l) => l.includes('[OVAssert]') || l.includes('Assertion failed'));
  assert.deepStrictEqual(asserted, [], `${road}: no assertion in the log`);
}

const roads = [
  ['✕ while playing', 'a.mp4', true, async (p, x) => clickClose(p, x)],
  ['✕ while paused', 'a.mp4', true, async (p, x) => {
    await p.clickIn(x, 'BottomPanel', 'PauseBtn');
    await p.waitFor((tr) => p.shown(tr, 'PlayBtn'), 'paused');
    await clickClose(p, x);
  }],
  ['✕ while loading', 'hang.mp4', false, async (p, x) => clickClose(p, x)],
  ['✕ in full screen', 'a.mp4', true, async (p, x) => {
    await p.clickIn(x, 'BottomPanel', 'FullScreenBtn');
    await p.waitFor((tr) => p.element(tr, 'ExitFullBtn').hidden === false, 'full screen');
    await clickClose(p, x);
  }],
  ['the window manager closes the window', 'a.mp4', true, async (p, x) => {
    const win = (await p.hook.tree()).find((w) => w.name === 'OperatorFloatWnd');
    const at = screenCentre(win, p.element([win], 'VideoTitle'));
    await x.run('mousemove', String(at.x), String(at.y));
    await x.key('alt+F4');
  }],
  ['the desktop client\'s Exit', 'a.mp4', true, async (p) => {
    assert.strictEqual(await p.client.player.exit(), 1);
  }],
  ['SIGTERM', 'a.mp4', true, async (p) => {
    p.client.child.kill('SIGTERM');
  }],
];

for (const [road, file, playing, close] of roads) {
  test(`no listener is left behind: ${road}`, async (t) => {
    const { p, x } = await playerWith(t, `/v/${file}`, { playing });
    await close(p, x);
    await assertClean(p, road);
  });
}
