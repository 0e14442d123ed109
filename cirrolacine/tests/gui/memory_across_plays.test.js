'use strict';
// The player's memory across plays on libvlc's OpenGL output, the output
// users with an OpenGL driver get: the desktop client plays 20 videos in a
// row, each until its picture shows, and the player's resident memory after
// the last is within 60 MB of what it was after the second (each player let
// go gives back what its video output took).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer, assertShowsPattern } = require('../support/player');

let xvfb, work, pki, server;
const PLAYS = 20;
const BOUND_KB = 60 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-memory-'));
  pki = makeServerPki(path.join(work, 'pki'));
  // Small and short: each play only needs its first pictures.
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: 20, gop: 25 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'sid=m');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Resident memory of a process, in kB.
function residentKb(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

test(`${PLAYS} videos in a row on the OpenGL output keep the memory flat`, async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile, gl: true });
  t.after(() => p.stop());
  const pid = p.client.child.pid;
  const resident = [];
  for (let i = 1; i <= PLAYS; i++) {
    assert.strictEqual(await p.client.player.play({
      fileId: `m${i}`, title: `第${i}个`, sourceUrl: server.url('/v/a.mp4'), cookie: 'sid=m', vipLevel: 2, uin: 31,
    }), 1);
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === `第${i}个`, `the title of play ${i}`);
    await p.waitPlaying(`play ${i}`);
    await assertShowsPattern(p, `play ${i}`, 15000);
    if (i === 1) {
      const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
      assert.match(maps, /_dri\.so/, 'the player draws through an OpenGL driver');
    }
    await sleep(500);
    resident.push(residentKb(pid));
  }
  const growth = resident[PLAYS - 1] - resident[1];
  t.diagnostic(`resident memory after each play (kB): ${resident.join(' ')}`);
  assert.ok(growth < BOUND_KB,
            `the memory grew by ${growth} kB from the second play to the ${PLAYS}th (kB after each: ${resident.join(' ')})`);
});
