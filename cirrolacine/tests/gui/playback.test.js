'use strict';
// The player end to end under Xvfb: the desktop-client stand-in asks it to
// play an https video on a loopback server that wants a cookie; the player
// fetches it through its relay and shows it. Real input (xdotool) pauses,
// resumes, seeks, changes the volume and the speed, switches the definition
// and goes to full screen and back; Exit ends the program.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool, screenCentre, near } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo, QUADRANTS } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, assertShowsPattern } = require('../support/player');

let xvfb, work, pki, server, video;

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-play-'));
  pki = makeServerPki(path.join(work, 'pki'));
  // Long enough that the video is still playing when the last control is
  // tried on a slow machine (the steps wait for the player, not the clock).
  video = makeTestVideo(path.join(work, 'quadrants.mp4'), { seconds: 120, gop: 12 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/source.mp4', video.file, 'sid=s3cr3t-cookie');
  server.addFile('/v/hd.mp4', video.file, '=');
  // Ten seconds: a place in its middle has less than libvlc's buffer left.
  server.addFile('/v/ten.mp4', makeTestVideo(path.join(work, 'ten.mp4'), { seconds: 10, gop: 12 }).file,
                 'sid=s3cr3t-cookie');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const LENGTH_MS = 120000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a video plays through the relay and every control works on it', async (t) => {
  const home = makeHome(path.join(work, 'home'));
  // On libvlc's OpenGL output, which users with a graphics card get (the
  // other tests draw without it: support/player.js).
  const p = await startPlayer({ xvfb, home, caFile: pki.caFile, gl: true });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const control = () => p.control();
  // Moves the pointer over the bottom panel (shows the panels) and clicks an element.
  const clickElement = async (name) => {
    let win = await control();
    const panelAt = screenCentre(win, p.element([win], 'BottomPanel'));
    await x.run('mousemove', String(panelAt.x), String(panelAt.y));
    await p.waitFor((tr) => p.shown(tr, name), `${name} to show`);
    win = await control();
    const at = screenCentre(win, p.element([win], name));
    await x.click(at.x, at.y);
  };
  const playing = (tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage');
  const seekBarPoint = (fraction) => p.seekBarPoint(x, fraction);

  const request = {
    fileId: 'a1b2c3d4', title: '四色测试 quadrants.mp4', reservedText: 'kept', reservedInts: [1, 2, 3, 4, 5, 6],
    sourceUrl: server.url('/v/source.mp4', 'sig=SIGNATURE-1&e=99'), hdUrl: server.url('/v/hd.mp4', 'sig=HD'),
    cookie: 'sid=s3cr3t-cookie', vipLevel: 2, uin: '18446744073709551615',
  };
  assert.strictEqual(await p.client.player.play(request), 1);
  let tree = await p.waitPlaying();
  assert.strictEqual(p.text(tree, 'VideoTitle'), request.title);
  assert.strictEqual(p.text(tree, 'DurationText'), '00:02:00');
  assert.ok(p.shown(tree, 'OriginalButton'), 'both renditions and a membership: the definition button shows');

  await t.test('frames are shown', async () => {
    await p.waitFor((tr) => p.seekPos(tr) > 0, 'the progress to move');
    await assertShowsPattern(p, 'playing');
    // Drawn by OpenGL: Mesa's driver is loaded in the player.
    const maps = fs.readFileSync(`/proc/${p.client.child.pid}/maps`, 'utf8');
    assert.match(maps, /_dri\.so/, 'the player draws through an OpenGL driver');
  });

  await t.test('the source was fetched through the relay with the cookie', () => {
    const fetched = server.requests.filter((r) => r.url.startsWith('/v/source.mp4'));
    assert.ok(fetched.length > 0);
    for (const r of fetched) {
      assert.strictEqual(r.url, '/v/source.mp4?sig=SIGNATURE-1&e=99');
      assert.strictEqual(r.headers.cookie, 'sid=s3cr3t-cookie');
      assert.strictEqual(r.headers.host, `localhost:${server.port}`);
      // libvlc may ask once more from the end of a file it has read all of:
      // the server answers 416 to a range that starts at the file's size.
      const from = /^bytes=(\d+)-/.exec(r.headers.range || '');
      const pastTheEnd = r.status === 416 && from && Number(from[1]) >= fs.statSync(video.file).size;
      assert.ok([200, 206].includes(r.status) || pastTheEnd, `status ${r.status} for range ${r.headers.range}`);
    }
  });

  await t.test('pause and resume', async () => {
    await clickElement('PauseBtn');
    tree = await p.waitFor((tr) => p.shown(tr, 'PlayBtn') && tr, 'the play button after pausing');
    assert.strictEqual(p.text(tree, 'PlayPauseHint'), '播放');
    const pausedAt = p.seekPos(tree);
    await sleep(1200);
    assert.strictEqual(p.seekPos(await p.hook.tree()), pausedAt, 'the time stands while paused');
    // The space key plays again (the keys go to the control window, which
    // has the focus since the click).
    await x.key('space');
    tree = await p.waitFor((tr) => playing(tr) && p.seekPos(tr) > pausedAt && tr, 'playing again after space');
    assert.strictEqual(p.text(tree, 'PlayPauseHint'), '暂停');
  });

  await t.test('dragging the seek bar seeks', async () => {
    const from = await seekBarPoint(0.6);
    await x.run('mousemove', String(from.x), String(from.y));
    await x.run('mousedown', '1');
    const mid = await seekBarPoint(0.45);
    await x.run('mousemove', String(mid.x), String(mid.y));
    const to = await seekBarPoint(0.4);
    await x.run('mousemove', String(to.x), String(to.y));
    await sleep(300);
    const dragging = await p.hook.tree();
    const target = p.seekPos(dragging);
    assert.ok(Math.abs(target - 400) <= 10, `the bar follows the pointer (${target})`);
    await x.run('mouseup', '1');
    const targetMs = (target * LENGTH_MS) / 1000;
    // The progress stands still until libvlc has buffered at the new place;
    // then it shows where the video is.
    tree = await p.waitFor((tr) => playing(tr) && p.seekPos(tr) !== target && tr, 'the progress after the seek');
    const at = (p.seekPos(tree) * LENGTH_MS) / 1000;
    assert.ok(Math.abs(at - targetMs) <= 1000, `after the seek the video is at ${at} ms, the target was ${targetMs} ms`);
    await assertShowsPattern(p, 'after the seek');
  });

  await t.test('volume keys step by five, stop at 200 and mute at 0; the popup shows the same volume', async () => {
    await x.key('Up');
    tree = await p.waitFor((tr) => p.text(tr, 'CurVolume') === '105%' && tr, 'the volume 105');
    assert.ok(p.shown(tree, 'SoundTips'));
    assert.strictEqual(p.text(tree, 'SoundTipsStatic'), '当前音量:105%');
    assert.strictEqual(p.element(tree, 'SoundSlider').pos, 105, 'the slider covers what the keys reach');
    // Each step starts from the volume libvlc has; on a busy machine it may
    // not have taken the step before yet, and that step is lost: a few more
    // presses, one at a time, make up for it.
    const volumeTo = async (key, want, presses) => {
      await x.key(...Array(presses).fill(key));
      let shown;
      for (let more = 0; more <= 10; more++) {
        // Until the volume shown has stood still for a second.
        let since = 0;
        for (shown = null; ;) {
          const tr = await p.hook.tree();
          const now = p.text(tr, 'CurVolume');
          if (now === `${want}%`) return tr;
          if (now !== shown) [shown, since] = [now, Date.now()];
          else if (Date.now() - since > 1000) break;
          await sleep(100);
        }
        await x.key(key);
      }
      assert.fail(`the volume ${want}: it stays at ${shown}`);
    };
    tree = await volumeTo('Up', 200, 24);
    await x.key('Up', 'Up');
    await sleep(300);
    tree = await p.hook.tree();
    assert.strictEqual(p.text(tree, 'CurVolume'), '200%', 'up stops at 200');
    tree = await volumeTo('Down', 0, 40);
    assert.strictEqual(p.element(tree, 'MuteBtn').hidden, false, 'muted: the mute button');
    assert.strictEqual(p.element(tree, 'SoundBtn').hidden, true);
    tree = await volumeTo('Up', 150, 30);
    assert.strictEqual(p.text(tree, 'SoundTipsStatic'), '当前音量:150%');

    // The volume popup shows the volume the keys set, as the tip does: the
    // text, and the slider three quarters of the way along its scale.
    await clickElement('SoundBtn');
    tree = await p.waitFor((tr) => p.shown(tr, 'PopupSoundFrame') && tr, 'the volume popup');
    assert.strictEqual(p.text(tree, 'CurVolume'), '150%');
    assert.strictEqual(p.element(tree, 'SoundSlider').pos, 150);
    const fill = [0x2f, 0x7c, 0xf6], track = [0x55, 0x55, 0x55];
    const slider = p.element(tree, 'SoundSlider').rect;
    const y = Math.floor((slider[1] + slider[3]) / 2);
    const at = (f) => slider[0] + Math.floor((slider[2] - slider[0]) * f);
    let looks;
    for (const until = Date.now() + 5000; ;) {
      const shot = await p.hook.screenshot('OperatorFloatWnd');
      looks = [0.5, 0.65, 0.88, 0.95].map((f) => shot.pixel(at(f), y).slice(0, 3));
      if ((near(looks[0], fill, 40) && near(looks[1], fill, 40) && near(looks[2], track, 40) &&
           near(looks[3], track, 40)) || Date.now() > until) break;
      await sleep(200);
    }
    assert.ok(near(looks[0], fill, 40) && near(looks[1], fill, 40), `filled up to 150 of 200: ${JSON.stringify(looks)}`);
    assert.ok(near(looks[2], track, 40) && near(looks[3], track, 40), `not beyond 150 of 200: ${JSON.stringify(looks)}`);
    // A step by key from there: the tip and the popup say the same.
    await x.key('Up');
    tree = await p.waitFor((tr) => p.text(tr, 'SoundTipsStatic') === '当前音量:155%' && tr, 'the tip at 155');
    assert.strictEqual(p.text(tree, 'CurVolume'), '155%');
    assert.strictEqual(p.element(tree, 'SoundSlider').pos, 155);
    await clickElement('SoundBtn');
    await p.waitFor((tr) => !p.shown(tr, 'PopupSoundFrame'), 'the popup to close');
    tree = await volumeTo('Down', 100, 11);
    // The tip goes a second after the last key.
    await p.waitFor((tr) => !p.shown(tr, 'SoundTips') && p.text(tr, 'SoundTipsStatic') === '', 'the tip to go');
  });

  await t.test('speed 1.5 plays faster, and back to 1.0', async () => {
    await clickElement('SpeedButton');
    await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame'), 'the speed menu of a level-2 member');
    let win = await control();
    let at = screenCentre(win, p.element([win], 'Speed_150'));
    await x.click(at.x, at.y);
    tree = await p.waitFor((tr) => p.element(tr, 'Speed_150_Panel').state === 'SelectVideoSpeedPanel' && tr,
                           'the 1.5 panel selected');
    assert.strictEqual(p.element(tree, 'Speed_100_Panel').state, 'UnSelectVideoSpeedPanel');
    assert.ok(!p.shown(tree, 'SpeedSelectFrame'), 'choosing closes the menu');
    // From a fifth of the video, so that the measured stretch fits.
    const fifth = await seekBarPoint(0.2);
    await x.click(fifth.x, fifth.y);
    const asked = await p.waitFor((tr) => playing(tr) && p.seekPos(tr) >= 200 && p.seekPos(tr) < 300 && tr,
                                  'playing from a fifth');
    // The bar shows the place asked for until libvlc reports a time from
    // there: the stretch is measured from its first report past it.
    let first = await p.waitFor((tr) => playing(tr) && p.seekPos(tr) > p.seekPos(asked) && tr, 'playing at 1.5');
    // Video time against wall time over a stretch of 2 s, at most three
    // stretches: on a busy machine the player can stall for part of one.
    // Over 1.25x tells 1.5x from 1.0x with the bar's steps of 120 ms.
    const stretches = [];
    let faster = false;
    for (let i = 0; i < 3 && !faster; i++) {
      if (i > 0) first = await p.waitFor((tr) => playing(tr) && tr, 'playing at 1.5');
      const t0 = Date.now();
      await sleep(2000);
      const second = await p.hook.tree();
      const wall = Date.now() - t0;
      const media = ((p.seekPos(second) - p.seekPos(first)) * LENGTH_MS) / 1000;
      stretches.push(`${media} ms of video in ${wall} ms from ${(p.seekPos(first) * LENGTH_MS) / 1000} ms`);
      faster = playing(second) && media > 1.25 * wall;
    }
    assert.ok(faster, `1.5x: ${stretches.join('; ')}`);
    await clickElement('SpeedButton');
    win = await control();
    at = screenCentre(win, p.element([win], 'Speed_100'));
    await x.click(at.x, at.y);
    await p.waitFor((tr) => p.element(tr, 'Speed_100_Panel').state === 'SelectVideoSpeedPanel', 'the 1.0 panel');
  });

  await t.test('a double click goes to full screen; Esc comes back', async () => {
    const first = await p.hook.tree();
    const before = first.find((w) => w.name === 'VideoPlayerWnd').screen;
    const floatBefore = first.find((w) => w.name === 'OperatorFloatWnd').screen;
    const win = await control();
    const centre = { x: win.origin[0] + 300, y: win.origin[1] + 200 };
    await x.run('mousemove', String(centre.x), String(centre.y));
    await x.run('click', '--repeat', '2', '--delay', '80', '1');
    // Playing in full screen: the panels go away, the buttons changed.
    // The buttons change at once; the window takes the screen when the X
    // server has moved it, a moment later on a busy machine.
    const covers = (tr, name) => {
      const w = tr.find((e) => e.name === name);
      return w && w.screen.join() === '0,0,1280,1024';
    };
    tree = await p.waitFor((tr) => p.element(tr, 'ExitFullBtn').hidden === false &&
                                   covers(tr, 'VideoPlayerWnd') && covers(tr, 'OperatorFloatWnd') && tr,
                           'full screen');
    const main = tree.find((w) => w.name === 'VideoPlayerWnd');
    assert.deepStrictEqual(main.screen, [0, 0, 1280, 1024]);
    assert.deepStrictEqual(tree.find((w) => w.name === 'OperatorFloatWnd').screen, [0, 0, 1280, 1024]);
    assert.strictEqual(p.element(tree, 'FullScreenBtn').hidden, true);
    assert.strictEqual(p.element(tree, 'BottomPanel').hidden, true);
    assert.strictEqual(p.text(tree, 'FullHint'), '退出全屏');
    const shot = await assertShowsPattern(p, 'full screen');
    assert.deepStrictEqual([shot.width, shot.height], [1280, 1024]);
    await x.key('Escape');
    // The controls come back over the window too (the X server moves the
    // control window a moment after the window on a busy machine).
    tree = await p.waitFor((tr) => p.element(tr, 'FullScreenBtn').hidden === false &&
                                   tr.find((w) => w.name === 'VideoPlayerWnd').screen.join() === before.join() &&
                                   tr.find((w) => w.name === 'OperatorFloatWnd').screen.join() === floatBefore.join() && tr,
                           'back from full screen');
    assert.deepStrictEqual(tree.find((w) => w.name === 'VideoPlayerWnd').screen, before);
    assert.deepStrictEqual(tree.find((w) => w.name === 'OperatorFloatWnd').screen, floatBefore);
    assert.strictEqual(p.text(tree, 'FullHint'), '全屏');
    assert.strictEqual(p.element(tree, 'ExitFullBtn').hidden, true);
  });

  await t.test('the high definition plays its own address with its own cookie', async () => {
    await clickElement('OriginalButton');
    await p.waitFor((tr) => p.shown(tr, 'VideoSelectFrame'), 'the definition menu');
    const win = await control();
    const at = screenCentre(win, p.element([win], 'HigthDefVideo'));
    await x.click(at.x, at.y);
    tree = await p.waitFor((tr) => p.text(tr, 'OriginalButton') === '高清' && playing(tr) && tr, 'playing in high definition');
    assert.strictEqual(p.element(tree, 'HigthDefVideo').state, 'SelectedDefStatic');
    await p.waitFor(() => server.requests.some((r) => r.url === '/v/hd.mp4?sig=HD' && r.status === 206), 'the hd request');
    for (const r of server.requests.filter((q) => q.url.startsWith('/v/hd.mp4'))) assert.strictEqual(r.headers.cookie, '=');
    await assertShowsPattern(p, 'high definition');
  });

  await t.test('with the high definition chosen, a request without one plays its source', async () => {
    // The high definition's player is done with its requests first (the
    // switch resumes it at its place, a request of its own that a loaded
    // machine makes late): what comes after the new request is the new
    // player's.
    const hdAsked = () => server.requests.filter((r) => r.url.startsWith('/v/hd.mp4')).length;
    let seen = hdAsked();
    let quietSince = Date.now();
    await p.waitFor(() => {
      if (hdAsked() !== seen) {
        seen = hdAsked();
        quietSince = Date.now();
      }
      return Date.now() - quietSince >= 1500;
    }, 'the high definition requests to settle', 20000);
    const before = server.requests.length;
    await p.client.player.play({ ...request, fileId: 'a1b2c3d5', title: 'no hd', hdUrl: '',
                                 sourceUrl: server.url('/v/source.mp4', 'sig=SIGNATURE-1&e=98') });
    tree = await p.waitPlaying('the request without a high definition to play');
    assert.strictEqual(p.text(tree, 'VideoTitle'), 'no hd');
    assert.ok(!p.shown(tree, 'ErrorImage'));
    const asked = server.requests.slice(before);
    assert.ok(asked.some((r) => r.url === '/v/source.mp4?sig=SIGNATURE-1&e=98' &&
                                r.headers.cookie === 'sid=s3cr3t-cookie'), 'the source with its cookie');
    const hd = asked.filter((r) => r.url.startsWith('/v/hd.mp4'));
    assert.ok(hd.length === 0, `nothing of the high definition: ${JSON.stringify(hd.map((r) => [r.url, r.headers.range, r.status]))}`);
    await assertShowsPattern(p, 'the source of a request without a high definition');
  });

  await t.test('Exit closes the window and the channel; the program ends with 0', async () => {
    const disconnected = new Promise((resolve) => p.client.once('disconnect', resolve));
    const asked = Date.now();
    assert.strictEqual(await p.client.player.exit(), 1);
    assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
    assert.ok(Date.now() - asked >= 1400, 'the program ends 1500 ms after the request');
    await disconnected;
  });

  await t.test('the log tells the states in their order and keeps secrets out', () => {
    const log = p.log();
    const first = log.slice(0, log.indexOf('Player state change to 3'));
    assert.ok(first.length > 0, 'the window handled the playing state');
    const order = ['libvlc_media_new_location complete.', 'libvlc_media_player_new_from_media complete.',
                   'libvlc_media_player_play complete.', 'libvlc_MediaPlayerOpening.', 'libvlc_MediaPlayerPlaying.'];
    let at = -1;
    for (const line of order) {
      const next = log.indexOf(line, at + 1);
      assert.ok(next > at, `"${line}" comes after the one before it`);
      at = next;
    }
    const states = [...first.matchAll(/Player state change to (\d)/g)].map((m) => Number(m[1]));
    assert.ok(states.every((s) => s === 1 || s === 2), `before playing only opening and buffering: ${states}`);
    assert.ok(log.includes('Player state change to 4'), 'paused');
    assert.ok(log.includes('Player kernal SwitchVideSpeed complete.result(0) the rate(1.500000)'));
    assert.ok(!/Player state change to 7/.test(log), 'no error state');
    for (const secret of ['SIGNATURE-1', 'sig=HD', 's3cr3t-cookie', 'token=', 'index=']) {
      assert.ok(!log.includes(secret), `the log holds no "${secret}"`);
    }
    assert.ok(log.includes(`Play url: https://localhost:${server.port}/v/source.mp4, local url: http://127.0.0.1:`));
  });
});

test('the speed menu closes whichever frame it showed; steps by key bring no membership tips and no dead end', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-menus')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const request = (vipLevel, title) => ({ fileId: `5eed${vipLevel}`, title, sourceUrl: server.url('/v/source.mp4'),
                                          cookie: 'sid=s3cr3t-cookie', vipLevel, uin: 11 });
  const clickIn = (panel, name) => p.clickIn(x, panel, name);

  await t.test("a menu opened for another membership level closes at a member's video, whose button opens the member's", async () => {
    await p.client.player.play(request(0, 'level 0'));
    await p.waitPlaying();
    await clickIn('BottomPanel', 'SpeedButton');
    await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrameNoVip'), 'the speed menu of other accounts');
    // A member's video comes while the menu is open: the new request closes
    // it, and the button opens the member's menu, then closes it.
    await p.client.player.play(request(2, 'level 2'));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'level 2' && tr, 'the next video');
    let tree = await p.waitPlaying();
    assert.ok(!p.shown(tree, 'SpeedSelectFrameNoVip') && !p.shown(tree, 'SpeedSelectFrame'), 'no menu open');
    await clickIn('BottomPanel', 'SpeedButton');
    tree = await p.waitFor((tr) => p.shown(tr, 'SpeedSelectFrame') && tr, "the member's speed menu");
    assert.ok(!p.shown(tree, 'SpeedSelectFrameNoVip'));
    await clickIn('BottomPanel', 'SpeedButton');
    await p.waitFor((tr) => !p.shown(tr, 'SpeedSelectFrame') && !p.shown(tr, 'SpeedSelectFrameNoVip'), 'the menu to close', 5000);
  });

  await t.test('Right and Left held seek; the bufferings they make are no stalls of the network', async () => {
    await p.client.player.play(request(1, 'level 1'));
    await p.waitPlaying();
    // Keys go to the control window once it has the focus: a click on the
    // title gives it that, and does nothing else.
    await clickIn('TopOperateFrame', 'VideoTitle');
    // Right held: a step every key repeat, each a seek, over a tenth of the
    // video; then Left held back, twelve times. Each buffering at a new
    // place is the user's doing.
    for (let i = 0; i < 12; i++) {
      const key = i % 2 ? 'Left' : 'Right';
      await x.run('keydown', key);
      await sleep(1200);
      await x.run('keyup', key);
      await sleep(700);
    }
    await p.waitPlaying('playing after the steps');
    await sleep(2000);
    const tree = await p.hook.tree();
    assert.ok(!p.shown(tree, 'VideoPlayTips'), 'no membership tips ("当前网络不佳") after seeking by key');
  });

  await t.test('steps right after ❚❚ (before the pause shows) leave the video paused at the new place', async () => {
    const paused = (tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage');
    for (let round = 0; round < 3; round++) {
      await p.client.player.play({ ...request(1, `ten ${round}`), fileId: `7e${round}`,
                                   sourceUrl: server.url('/v/ten.mp4') });
      await p.waitFor((tr) => p.text(tr, 'VideoTitle') === `ten ${round}` && p.seekPos(tr) >= 300 && tr,
                      'the short video past a third');
      await clickIn('BottomPanel', 'PauseBtn');
      // At once, as a user does: the window may not have seen the pause yet.
      await x.key('Right', 'Right', 'Right');
      const tree = await p.waitFor((tr) => paused(tr) && tr, 'paused at the new place, without the spinner', 8000);
      await sleep(1500);
      assert.ok(paused(await p.hook.tree()), `still paused: ${JSON.stringify(p.summary(tree))}`);
      // Space plays on.
      await x.key('space');
      await p.waitFor((tr) => p.shown(tr, 'PauseBtn') || p.shown(tr, 'PlayBackFrame'), 'playing on after space');
    }
  });
});

// How many of the test pattern's four colours the picture area shows, in
// the middle of each quadrant.
async function patternColours(p) {
  const shot = await p.hook.screenshot('VideoRenderWnd');
  const w = shot.width, h = shot.height;
  const points = { topLeft: [w / 4, h / 4], topRight: [(3 * w) / 4, h / 4], bottomLeft: [w / 4, (3 * h) / 4],
                   bottomRight: [(3 * w) / 4, (3 * h) / 4] };
  let n = 0;
  for (const [name, [px, py]] of Object.entries(points)) {
    if (near(shot.pixel(Math.floor(px), Math.floor(py)), QUADRANTS[name], 40)) n++;
  }
  return n;
}

test('after steps while paused, ▶ and a click on the bar: the picture shows while the video plays', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home-paused-steps')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  const clickIn = (panel, name) => p.clickIn(x, panel, name);
  const clickBar = async (fraction) => {
    const at = await p.seekBarPoint(x, fraction);
    await x.click(at.x, at.y);
  };
  const paused = (tr) => p.shown(tr, 'PlayBtn') && !p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage');
  const playing = (tr) => p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') && !p.shown(tr, 'ErrorImage');
  // The pause lasts this long: before, the picture stayed black about as
  // long after the click on the bar.
  const PAUSED_MS = 6000;
  // What the test allows the picture to be missing while the window shows
  // the video playing (the explorer's bound is 4 s).
  const MISSING_MS = 3000;
  const roads = [
    { name: 'two steps back', whilePaused: async () => x.key('Left', 'Left') },
    {
      name: 'a step back, the speed 0.75, a step back',
      whilePaused: async () => {
        await x.key('Left');
        await clickIn('BottomPanel', 'SpeedButton');
        await clickIn('SpeedSelectFrame', 'Speed_075');
        await x.key('Left');
      },
    },
    {
      name: 'a click on the bar and a step forward',
      whilePaused: async () => {
        await clickBar(0.4);
        await x.key('Right');
      },
    },
  ];
  let round = 0;
  for (const road of roads) {
    await t.test(`${road.name}`, async () => {
      round++;
      await p.client.player.play({ fileId: `9a${round}`, title: `paused ${round}`, vipLevel: 2, uin: 12,
                                   sourceUrl: server.url('/v/ten.mp4', `round=${round}`), cookie: 'sid=s3cr3t-cookie' });
      await p.waitFor((tr) => p.text(tr, 'VideoTitle') === `paused ${round}` && playing(tr) && p.seekPos(tr) >= 50 &&
                              tr, 'the video to play on');
      // Keys go to the control window once it has the focus: a click on the
      // title gives it that, and does nothing else.
      await clickIn('TopOperateFrame', 'VideoTitle');
      await x.key('space');
      await p.waitFor((tr) => paused(tr) && tr, 'paused');
      await road.whilePaused();
      await sleep(PAUSED_MS);
      assert.ok(paused(await p.hook.tree()), 'still paused');
      await clickIn('BottomPanel', 'PlayBtn');
      await p.waitFor((tr) => playing(tr) && tr, 'playing on after ▶');
      await clickBar(0.15);
      // Looked at for longer than the pause: the picture is never missing for
      // long while the window shows the video playing, and it plays on.
      let missingSince = null, shown = 0, moved = false;
      for (const until = Date.now() + PAUSED_MS + MISSING_MS; Date.now() < until;) {
        const tree = await p.hook.tree();
        const colours = await patternColours(p);
        if (!playing(tree) || colours >= 3) {
          missingSince = null;
          if (colours >= 3) shown++;
        } else {
          missingSince = missingSince ?? Date.now();
          assert.ok(Date.now() - missingSince <= MISSING_MS, `the video plays (${JSON.stringify(p.summary(tree))}) ` +
                    `but its picture has not shown for ${Date.now() - missingSince} ms; the player's last lines:\n${
                      p.logTail()}`);
        }
        if (p.seekPos(tree) > 200 || p.shown(tree, 'PlayBackFrame')) moved = true;
        await sleep(200);
      }
      assert.ok(shown > 0 && moved, `the picture showed (${shown} looks) and the video played on from 15 %`);
    });
  }
});
