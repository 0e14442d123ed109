'use strict';
// A source that cannot be played: the source host refuses the request (a
// cookie it does not take), libvlc reports its error, the window shows the
// error text with the play button; the play button tries the same address
// and cookie again, which plays once the host takes them.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki, server, video;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-err-'));
  pki = makeServerPki(path.join(work, 'pki'));
  video = makeTestVideo(path.join(work, 'video.mp4'), { seconds: 20, gop: 12 });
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
