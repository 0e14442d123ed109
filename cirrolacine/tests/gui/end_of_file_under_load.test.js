'use strict';
// A stream that keeps breaking off, under a CPU load: stress-ng on every CPU,
// and the window still gives up in the network error within a minute. It
// loads every CPU itself, so CTest runs it alone (RUN_SERIAL).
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
const { startCpuLoad } = require('../support/load');

let xvfb, work, pki, server;

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-endload-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const long = makeTestVideo(path.join(work, 'long.mp4'), { seconds: 20, gop: 12 });
  // The connection breaks at 65 % (or 30 %) of a 20 s video's bytes, every time.
  const size = fs.statSync(long.file).size;
  server = await new VideoServer(pki).start();
  server.addFile('/v/cut.mp4', long.file, 'k=1', { cutAt: Math.floor(size * 0.65) });
  server.addFile('/v/cut30.mp4', long.file, 'k=1', { cutAt: Math.floor(size * 0.3) });
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const NETWORK_ERROR = '视频因格式不支持或者服务器或网络的问题无法加载';
const restarts = (log) => [...log.matchAll(/Play from position (\d+)\./g)].map((m) => Number(m[1]));

test('under a CPU load a stream that keeps breaking off still ends in the network error within a minute', async (t) => {
  // Every CPU busy: the window handles libvlc's reports late (the bar lags
  // what libvlc played, the playing state may never be seen before the
  // end), and each restart from the bar starts a little before the break.
  // The restarts still get no further than the break, and the window gives
  // up.
  const load = await startCpuLoad();
  t.after(() => load.stop());
  for (const [file, share] of [['/v/cut30.mp4', '30 %'], ['/v/cut.mp4', '65 %']]) {
    await t.test(`cut at ${share} of its bytes`, async (t2) => {
      const p = await startPlayer({ xvfb, home: makeHome(path.join(work, `home-load-${file.length}`)),
                                    caFile: pki.caFile });
      t2.after(() => p.stop());
      const started = Date.now();
      await p.client.player.play({ fileId: `c0de${file.length}`, title: file, sourceUrl: server.url(file),
                                   cookie: 'k=1', uin: 6 });
      const tree = await p.waitFor((tr) => p.text(tr, 'VideoTitle') === file && p.shown(tr, 'ErrorImage') && tr,
                                   'the network error within 60 s', 60000);
      const count = restarts(p.log()).length;
      console.log(`load: stress-ng --cpu ${load.cpus}; cut at ${share}: the error after ${Date.now() - started} ms ` +
                  `and ${count} restarts`);
      assert.strictEqual(p.text(tree, 'ErrorImage'), NETWORK_ERROR);
      assert.ok(p.shown(tree, 'PlayBtn') && !p.shown(tree, 'PauseBtn'), 'the play button');
      assert.ok(!p.shown(tree, 'PlayBackFrame'), 'not the end');
      assert.ok(count >= 1, `${count} restarts before giving up`);
    });
  }
});
