'use strict';
// A source that cannot be played: the source host refuses the request (a
// cookie it does not take), libvlc reports its error, the window shows the
// error text with the play button; the play button tries the same address
// and cookie again, which plays once the host takes them. A new request,
// loading or failing, shows nothing of the video before: neither its
// membership tips nor its last picture. While a source has not answered, the
// pause button and space abandon the opening: the play button shows, and
// plays the request again from the start; so they do right after a new
// play, before the window has heard of its player. A source that stops sending
// leaves libvlc buffering for good: the pause button and space pause it at
// once, and the play button and space go back to the loading.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, near, screenCentre } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, assertShowsPattern } = require('../support/player');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let xvfb, work, pki, server, video, short;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-err-'));
  pki = makeServerPki(path.join(work, 'pki'));
  video = makeTestVideo(path.join(work, 'video.mp4'), { seconds: 20, gop: 12 });
  // Ten seconds: libvlc's buffer holds all of it.
  short = makeTestVideo(path.join(work, 'short.mp4'), { seconds: 10, gop: 12 });
  server = await new VideoServer(pki).start();
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const ERROR_TEXT = '视频因格式不支持或者服务器或网络的问题无法加载';

test('a refused source shows the error; the play button tries it again', async (t) => {
  // The host wants another cookie than the one the request carries.
  server.addFile('/v/refused.mp4', video.file, 'sid=the-right-one');
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: 'bad0', title: 'refused', sourceUrl: server.url('/v/refused.mp4', 'sig=X1'),
                               cookie: 'sid=stale', uin: 3 });
  let tree = await p.waitFor((tr) => p.shown(tr, 'ErrorImage') && tr, 'the error display', 30000);
  assert.strictEqual(p.text(tree, 'ErrorImage'), ERROR_TEXT);
  assert.ok(!p.shown(tree, 'LoadingImage') && !p.shown(tree, 'BufferPercent'), 'no loading beside the error');
  assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'PauseBtn'), 'the play button shows');
  assert.ok(server.requests.some((r) => r.url.startsWith('/v/refused.mp4') && r.status === 403));

  // The host takes the cookie now: a click on the play button prepares the
  // same address with the same cookie again, and it plays.
  server.addFile('/v/refused.mp4', video.file, 'sid=stale');
  const before = server.requests.length;
  await p.hook.click('PlayBtn', 'OperatorFloatWnd');
  tree = await p.waitPlaying('the video to play after the retry');
  assert.ok(!p.shown(tree, 'ErrorImage'));
  const retried = server.requests.slice(before).filter((r) => r.url.startsWith('/v/refused.mp4'));
  assert.ok(retried.length > 0);
  for (const r of retried) {
    assert.strictEqual(r.url, '/v/refused.mp4?sig=X1');
    assert.strictEqual(r.headers.cookie, 'sid=stale');
  }

  // The log is written out when the program ends.
  assert.strictEqual(await p.client.player.exit(), 1);
  assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
  const log = p.log();
  assert.match(log, /Player state change to 7/);
  assert.strictEqual(log.split('libvlc_media_player_play complete.').length - 1, 2, 'one play and one retry');
  assert.ok(!log.includes('sid=stale') && !log.includes('sig=X1'), 'neither cookie nor query in the log');
});

// Where the text of the error box sits on the screen: the first and last
// rows of its bright pixels, against the box's own rows. The window is drawn
// a moment after its tree changed, so a box without text is looked at again
// for a few seconds.
async function errorTextRows(p) {
  const tree = await p.hook.tree();
  const [l, top, r, bottom] = p.element(tree, 'ErrorImage').rect;
  for (const until = Date.now() + 5000; ;) {
    const shot = await p.hook.screenshot('OperatorFloatWnd');
    let first = -1, last = -1;
    for (let y = top; y < bottom; y++) {
      for (let x = l; x < r; x++) {
        const [cr, cg, cb] = shot.pixel(x, y);
        if (cr + cg + cb > 450) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    if (first >= 0 || Date.now() > until) return { first, last, top, bottom };
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

test('a failing new request starts at 0 on the bar and the clock; its error text sits in the middle of its box',
     async (t) => {
  server.addFile('/v/good.mp4', video.file, 'sid=ok');
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-next')), caFile: pki.caFile });
  t.after(() => p.stop());
  await p.client.player.play({ fileId: 'a0a0', title: 'good', sourceUrl: server.url('/v/good.mp4'), cookie: 'sid=ok', uin: 4 });
  let tree = await p.waitFor((tr) => p.shown(tr, 'PauseBtn') && p.seekPos(tr) >= 50 && tr, 'the first video to play on');
  assert.notStrictEqual(p.text(tree, 'CurTimeText'), '00:00:00');
  // The next video is not there (404).
  await p.client.player.play({ fileId: 'b0b0', title: 'missing', sourceUrl: server.url('/v/missing.mp4'), cookie: 'sid=ok', uin: 4 });
  tree = await p.waitFor((tr) => p.shown(tr, 'ErrorImage') && tr, 'the error of the new request', 30000);
  assert.strictEqual(p.text(tree, 'ErrorImage'), ERROR_TEXT);
  assert.strictEqual(p.text(tree, 'VideoTitle'), 'missing');
  assert.strictEqual(p.text(tree, 'CurTimeText'), '00:00:00', 'the time of the new request');
  assert.strictEqual(p.text(tree, 'DurationText'), '00:00:00');
  assert.strictEqual(p.seekPos(tree), 0, 'the bar of the new request');
  const rows = await errorTextRows(p);
  assert.ok(rows.first >= 0, 'the error text is on the screen');
  const above = rows.first - rows.top, below = rows.bottom - 1 - rows.last;
  assert.ok(Math.abs(above - below) <= 4, `the text sits in the middle: ${above} px above it, ${below} px below`);
});

// The middle of each quadrant of the picture area, where the test pattern's
// colours are while a video shows: black there is no picture at all.
async function pictureIsBlack(p) {
  const shot = await p.hook.screenshot('VideoRenderWnd');
  const points = [[1, 1], [3, 1], [1, 3], [3, 3]].map(([fx, fy]) =>
    shot.pixel(Math.floor((shot.width * fx) / 4), Math.floor((shot.height * fy) / 4)).slice(0, 3));
  return points.every(([r, g, b]) => r + g + b < 60) ? true : points;
}

async function waitBlack(p, what) {
  // The old player goes on the reaper's thread: a moment may pass.
  let looks;
  for (const until = Date.now() + 5000; (looks = await pictureIsBlack(p)) !== true && Date.now() < until;) await sleep(200);
  assert.strictEqual(looks, true, `the picture area ${what} shows ${JSON.stringify(looks)}; the player's last lines:\n${
    p.logTail()}`);
}

test('a new request carries nothing of the video before: neither its membership tips nor its picture', async (t) => {
  server.addFile('/v/shown.mp4', video.file, 'sid=ok');
  // A source that never answers: the window loads for good.
  server.addFile('/v/slow.mp4', video.file, 'sid=ok', { hang: true });
  // The host refuses the request's cookie.
  server.addFile('/v/refused-here.mp4', video.file, 'sid=another');
  server.addFile('/v/short.mp4', short.file, 'sid=ok');
  server.addFile('/v/hd.mp4', video.file, '=');
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-carry')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const clickIn = (panel, name) => p.clickIn(x, panel, name);
  const request = (fileId, title, file) => ({ fileId, title, sourceUrl: server.url(file), cookie: 'sid=ok', uin: 9 });
  // A level-2 member's request (the speed menu of members), with a high
  // definition address when asked (高清 not chosen: the source plays).
  const member = (fileId, title, file, hd = false) => ({ ...request(fileId, title, file), vipLevel: 2,
                                                        hdUrl: hd ? server.url('/v/hd.mp4') : '' });

  await p.client.player.play(request('c1', 'first', '/v/shown.mp4'));
  await p.waitPlaying();
  await assertShowsPattern(p, 'the first video');

  await t.test('a new video that loads shows no picture of the one before', async () => {
    await p.client.player.play(request('c2', 'slow', '/v/slow.mp4'));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'slow' && p.shown(tr, 'LoadingImage'), 'the new title, loading');
    // Ten seconds of loading bring the membership tips (of this video).
    await p.waitFor((tr) => p.shown(tr, 'VideoPlayTips'), 'the membership tips after ten seconds of loading', 25000);
    await waitBlack(p, 'under the new title');
  });

  await t.test('the next video starts without the tips of the one before', async () => {
    await p.client.player.play(request('c3', 'next', '/v/shown.mp4'));
    let tree = await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'next' && tr, 'the next title');
    assert.ok(!p.shown(tree, 'VideoPlayTips'), 'no membership tips with the new title');
    tree = await p.waitPlaying('the next video to play');
    assert.ok(!p.shown(tree, 'VideoPlayTips'), 'no membership tips while it plays');
    await assertShowsPattern(p, 'the next video');
    await sleep(3000);
    tree = await p.hook.tree();
    assert.ok(!p.shown(tree, 'VideoPlayTips'), 'no membership tips three seconds on');
    // Nor on the screen: the tips' box is not drawn.
    const shot = await p.hook.screenshot('OperatorFloatWnd');
    const tips = p.element(tree, 'VideoPlayTips').rect;
    const corner = shot.pixel(tips[0] + 3, tips[1] + 3).slice(0, 3);
    assert.ok(!near(corner, [0x2b, 0x2b, 0x2b], 4), `no tips box on the screen (${corner})`);
  });

  // A new video that fails, after what a user did to the videos before it.
  const hold = async (key, ms) => {
    await x.run('keydown', key);
    await sleep(ms);
    await x.run('keyup', key);
  };
  const clickBar = async (fraction) => {
    const at = await p.seekBarPoint(x, fraction);
    await x.click(at.x, at.y);
  };
  const roads = [
    { name: 'right after a video that plays', fileId: 'c4', file: '/v/none.mp4', before: async () => {} },
    {
      // Seeks while paused left libvlc's stop of that player waiting for
      // seconds (the window now seeks a paused player only when it plays
      // on); the video played after it is let go meanwhile, in the middle of
      // its own seeks.
      name: 'after seeks while paused, then seeks of the next video (the bar, Left held)',
      fileId: 'c5', file: '/v/refused-here.mp4',
      before: async () => {
        await p.client.player.play(request('c6', 'paused', '/v/short.mp4'));
        await p.waitPlaying('the video to pause');
        await clickIn('TopOperateFrame', 'VideoTitle');
        await clickBar(0.75);
        await clickIn('BottomPanel', 'PauseBtn');
        await p.waitFor((tr) => p.shown(tr, 'PlayBtn') && tr, 'paused');
        await x.key('Right', 'Right', 'Left');
        await hold('Left', 4000);
        await x.key('Right', 'Right');
        await p.client.player.play(request('c7', 'seeked', '/v/short.mp4'));
        await p.waitPlaying('the next video to play');
        await assertShowsPattern(p, 'the next video');
        await clickBar(0.6);
        await hold('Left', 2900);
        await x.key('Left');
        await sleep(500);
      },
    },
    {
      // A video slowed to 0.75 and stepped back, let go at once: libvlc's
      // stop of that player takes seconds, while its video output goes on
      // drawing. The failing video after it is stepped on (Right held), and
      // the picture area is looked at all along.
      name: 'right after a video slowed and stepped back (the speed menu, Left), with Right held',
      fileId: 'c8', file: '/v/refused-here.mp4', hd: true,
      before: async () => {
        await p.client.player.play(member('c9', 'missing first', '/v/none.mp4'));
        await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'missing first' && p.shown(tr, 'ErrorImage'),
                        'the error of the missing source', 30000);
        await clickIn('TopOperateFrame', 'VideoTitle');
        await x.key('space');
        await p.client.player.play(member('c10', 'member', '/v/shown.mp4', true));
        await clickIn('BottomPanel', 'SpeedButton');
        await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame'), 'the speed menu');
        await p.client.player.play(member('c11', 'slowed', '/v/short.mp4'));
        // Slowed as it starts: the menu (closed by the new request) opened
        // over it at once.
        await clickIn('BottomPanel', 'SpeedButton');
        await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame'), 'the speed menu over the slowed video');
        await clickIn('SpeedSelectFrame', 'Speed_075');
        await p.waitFor((tr) => p.element(tr, 'Speed_075_Panel').state === 'SelectVideoSpeedPanel', 'the 0.75 panel');
        await clickIn('BottomPanel', 'SpeedButton');
        await clickIn('BottomPanel', 'SpeedButton');
        await p.waitPlaying('the slowed video to play');
        await sleep(1500);
        await x.key('Left');
        await sleep(40);
      },
      during: async (title) => {
        await x.run('keydown', 'Right');
        try {
          const until = Date.now() + 3200;
          await p.waitFor((tr) => p.text(tr, 'VideoTitle') === title && p.shown(tr, 'ErrorImage'), 'the error', 30000);
          // Looked at once at least, however long the error took.
          do {
            const looks = await pictureIsBlack(p);
            assert.strictEqual(looks, true, `beside the error, Right held, the picture area shows ${
              JSON.stringify(looks)}; the player's last lines:\n${p.logTail()}`);
          } while (Date.now() < until);
        } finally {
          await x.run('keyup', 'Right');
        }
      },
    },
  ];
  for (const road of roads) {
    await t.test(`a new video that fails ${road.name} shows no picture of the one before`, async () => {
      await road.before();
      const title = `failing ${road.fileId}`;
      await p.client.player.play((road.hd ? member : request)(road.fileId, title, road.file, road.hd));
      if (road.during) await road.during(title);
      const tree = await p.waitFor((tr) => p.text(tr, 'VideoTitle') === title && p.shown(tr, 'ErrorImage') && tr,
                                   'the error', 30000);
      assert.strictEqual(p.text(tree, 'ErrorImage'), ERROR_TEXT);
      assert.ok(!p.shown(tree, 'LoadingImage') && p.shown(tree, 'PlayBtn'), 'the error with the play button');
      await waitBlack(p, 'beside the error');
    });
  }
});

test('while the source has not answered, ❚❚ and space abandon the opening; ▶ plays the request from the start',
     async (t) => {
  // A source that does not answer until the test lets it.
  server.addFile('/v/waiting.mp4', video.file, 'sid=ok', { hang: true });
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-opening')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const request = (fileId) => ({ fileId, title: 'waiting', sourceUrl: server.url('/v/waiting.mp4'), cookie: 'sid=ok',
                                 uin: 10 });
  const clickIn = (panel, name) => p.clickIn(x, panel, name);
  const opening = async (what) => {
    const tree = await p.waitFor((tr) => p.shown(tr, 'LoadingImage') && p.shown(tr, 'PauseBtn') && tr, what);
    assert.strictEqual(p.text(tree, 'DurationText'), '00:00:00', 'no length: the source has not answered');
  };
  const idle = async (what) => {
    await p.waitFor((tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') &&
                            tr, what, 5000);
    // And it stays so: nothing of the opening goes on.
    await sleep(1500);
    const tree = await p.hook.tree();
    assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'LoadingImage'), `${what}: still idle`);
    assert.strictEqual(p.seekPos(tree), 0);
    assert.strictEqual(p.text(tree, 'CurTimeText'), '00:00:00');
  };

  await t.test('❚❚ abandons the opening: the play button shows', async () => {
    await p.client.player.play(request('w1'));
    await opening('the opening');
    await clickIn('BottomPanel', 'PauseBtn');
    await idle('after ❚❚');
  });

  await t.test('space does what the button shown does: ❚❚ while opening, then ▶', async () => {
    await p.client.player.play(request('w2'));
    await opening('the second opening');
    // Keys go to the control window once it has the focus: a click on the
    // title gives it that, and does nothing else.
    await clickIn('TopOperateFrame', 'VideoTitle');
    await x.key('space');
    await idle('after space');
    // The source answers now: space plays the request from the start.
    server.addFile('/v/waiting.mp4', video.file, 'sid=ok');
    await x.key('space');
    const tree = await p.waitPlaying('the request to play again after space');
    assert.ok(p.seekPos(tree) < 300, `from the start (${p.seekPos(tree)})`);
    await assertShowsPattern(p, 'the video played again');
  });

  await t.test('▶ after an abandoned opening plays the request from the start', async () => {
    server.addFile('/v/waiting.mp4', video.file, 'sid=ok', { hang: true });
    await p.client.player.play(request('w3'));
    await opening('the third opening');
    await clickIn('BottomPanel', 'PauseBtn');
    await idle('after ❚❚ once more');
    server.addFile('/v/waiting.mp4', video.file, 'sid=ok');
    await clickIn('BottomPanel', 'PlayBtn');
    const tree = await p.waitPlaying('the request to play after ▶');
    assert.ok(p.seekPos(tree) < 300, `from the start (${p.seekPos(tree)})`);
  });
});

test('right after a new play, before the window has heard of its player, space and ❚❚ abandon the opening',
     async (t) => {
  // The video before plays, so ❚❚ is the button shown when the next request
  // comes; that request's source does not answer until the test lets it.
  server.addFile('/v/before.mp4', video.file, 'sid=ok');
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-first-moment')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const request = (fileId, title, file) => ({ fileId, title, sourceUrl: server.url(file), cookie: 'sid=ok', uin: 12 });
  const centreOf = async (panel, name) => {
    const win = await p.control();
    const at = screenCentre(win, p.element([win], panel));
    await x.run('mousemove', String(at.x), String(at.y));
    await p.waitFor((tr) => p.shown(tr, name), `${name} to show`);
    const shown = await p.control();
    return screenCentre(shown, p.element([shown], name));
  };
  const roads = [
    {
      name: 'space',
      // Keys go to the control window once it has the focus (a click on
      // the title, which does nothing else).
      ready: async () => p.clickIn(x, 'TopOperateFrame', 'VideoTitle'),
      press: () => x.key('space'),
      playAgain: () => x.key('space'),
    },
    {
      name: 'a click on ❚❚',
      // The pointer rests on ❚❚ already: the click comes at once.
      ready: async () => {
        const at = await centreOf('BottomPanel', 'PauseBtn');
        await x.run('mousemove', String(at.x), String(at.y));
      },
      press: () => x.run('click', '1'),
      playAgain: () => p.clickIn(x, 'BottomPanel', 'PlayBtn'),
    },
  ];
  for (const [i, road] of roads.entries()) {
    await t.test(`${road.name}: ▶ shows and stays, then plays the request from the start`, async () => {
      server.addFile('/v/late.mp4', video.file, 'sid=ok', { hang: true });
      await p.client.player.play(request(`f${i}`, 'before', '/v/before.mp4'));
      await p.waitPlaying('the video before to play');
      await road.ready();
      await p.client.player.play(request(`g${i}`, 'late', '/v/late.mp4'));
      await road.press();
      await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'late' && p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') &&
                              !p.shown(tr, 'LoadingImage') && tr, `▶ after ${road.name}`, 5000);
      // And it stays so: the request is not played again by itself.
      await sleep(1500);
      const tree = await p.hook.tree();
      assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'PauseBtn') && !p.shown(tree, 'LoadingImage'),
                `after ${road.name}: still idle; the player's last lines:\n${p.logTail()}`);
      assert.strictEqual(p.seekPos(tree), 0);
      assert.strictEqual(p.text(tree, 'CurTimeText'), '00:00:00');
      // The source answers now: the shown ▶ plays the request from the start.
      server.addFile('/v/late.mp4', video.file, 'sid=ok');
      await road.playAgain();
      const playing = await p.waitPlaying(`the request to play after ${road.name}, then ▶`);
      assert.strictEqual(p.text(playing, 'VideoTitle'), 'late');
      assert.ok(p.seekPos(playing) < 300, `from the start (${p.seekPos(playing)})`);
    });
  }
});

test('a source that stops sending: ❚❚ and space pause at once, ▶ and space go back to loading', async (t) => {
  // The moov box and the first seconds come, then nothing more: libvlc
  // knows the length and buffers for good; a pause waits in libvlc for data.
  const size = fs.statSync(video.file).size;
  const stallAt = Math.floor(size * 0.4);
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-stall')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const clickIn = (panel, name) => p.clickIn(x, panel, name);
  const request = (fileId, file) => ({ fileId, title: `stalled ${fileId}`, sourceUrl: server.url(file), cookie: 'sid=ok',
                                       uin: 11 });
  const plays = () => p.log().split('libvlc_MediaPlayerPlaying.').length - 1;
  // The stream is open (libvlc reports playing once it knows the length) and
  // buffers: the window shows the loading with ❚❚.
  const stalled = async (what, playsBefore) => {
    await p.waitFor(() => plays() > playsBefore, `${what}: the stream opened`);
    const tree = await p.waitFor((tr) => p.shown(tr, 'LoadingImage') && p.shown(tr, 'PauseBtn') && tr,
                                 `${what}: the loading with ❚❚`, 5000);
    assert.strictEqual(p.text(tree, 'CurTimeText'), '00:00:00', `${what}: nothing played`);
  };
  const paused = (what) => p.waitFor((tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') &&
                                             !p.shown(tr, 'LoadingImage') && tr, what, 5000);
  const loading = (what) => p.waitFor((tr) => p.shown(tr, 'PauseBtn') && p.shown(tr, 'LoadingImage') && tr, what, 5000);
  const roads = [
    {
      name: 'a new request',
      fileId: 'e1', file: '/v/stalled-new.mp4',
      play: async (r) => p.client.player.play(r),
    },
    {
      // The explorer's road: a resumed video whose opening space abandons,
      // then ▶ plays it from the start. The resume left libvlc's buffering
      // reports unrecorded: the window showed the video playing at 00:00:00.
      name: 'a resumed video abandoned by space, then ▶',
      fileId: 'e2', file: '/v/stalled-resumed.mp4',
      play: async (r) => {
        const record = p.home.recordFile(11);
        fs.mkdirSync(path.dirname(record), { recursive: true });
        fs.writeFileSync(record, `[VideoRecord]\n${r.fileId}=700\n`);
        server.addFile(r.sourceUrl.replace(/^.*?\/v\//, '/v/'), video.file, 'sid=ok', { hang: true });
        await p.client.player.play(r);
        await p.waitFor((tr) => p.shown(tr, 'LoadingImage') && p.shown(tr, 'PauseBtn'), 'the opening of the resume');
        await clickIn('TopOperateFrame', 'VideoTitle');
        await x.key('space');
        await paused('the resume abandoned');
        server.addFile('/v/stalled-resumed.mp4', video.file, 'sid=ok', { stallAt });
        await clickIn('BottomPanel', 'PlayBtn');
      },
    },
  ];
  for (const road of roads) {
    await t.test(road.name, async () => {
      server.addFile(road.file, video.file, 'sid=ok', { stallAt });
      const before = plays();
      await road.play(request(road.fileId, road.file));
      await stalled(road.name, before);
      await clickIn('TopOperateFrame', 'VideoTitle');
      await x.key('space');
      await paused('space on the loading');
      await x.key('space');
      await loading('space on ▶: loading again');
      await clickIn('BottomPanel', 'PauseBtn');
      const tree = await paused('❚❚ on the loading');
      assert.strictEqual(p.text(tree, 'VideoTitle'), `stalled ${road.fileId}`);
      await clickIn('BottomPanel', 'PlayBtn');
      await loading('▶: loading again');
    });
  }
});
