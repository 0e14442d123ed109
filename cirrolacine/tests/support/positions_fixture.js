'use strict';
// What the play-position tests share: a display, a loopback video server
// with two copies of a 20 s test video (/v/a.mp4 and /v/b.mp4, each with its
// cookie), and the play requests for them.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb } = require('../../../testing/gui');
const { makeServerPki } = require('./pki');
const { makeTestVideo } = require('./video');
const { VideoServer } = require('./video_server');

const A = 'aa00bb11cc22dd33';
const B = 'ee44ff55';

// Resolves to { xvfb, work, pki, server, requestA(uin, fileId), requestB(uin) }.
async function startPositionsFixture(prefix) {
  const xvfb = await startXvfb({ width: 1280, height: 1024 });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: 20, gop: 12 });
  const server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'c=a');
  server.addFile('/v/b.mp4', video.file, 'c=b');
  return {
    xvfb, work, pki, server,
    requestA: (uin, fileId = A) => ({ fileId, title: 'A', sourceUrl: server.url('/v/a.mp4'), cookie: 'c=a', uin }),
    requestB: (uin) => ({ fileId: B, title: 'B', sourceUrl: server.url('/v/b.mp4'), cookie: 'c=b', uin }),
  };
}

// Stops what startPositionsFixture started (any part of it may be missing).
async function stopPositionsFixture(f) {
  if (!f) return;
  if (f.server) await f.server.stop();
  if (f.xvfb) await f.xvfb.stop();
  if (f.work) fs.rmSync(f.work, { recursive: true, force: true });
}

module.exports = { A, B, startPositionsFixture, stopPositionsFixture };
