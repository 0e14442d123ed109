'use strict';
// A resume under a CPU load: a fresh play and a resume at the middle, in
// turns, beside stress-ng on every CPU; the first frame comes at its place.
// It loads every CPU itself, so CTest runs it alone (RUN_SERIAL).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { makeHome, startPlayer, assertShowsPattern } = require('../support/player');
const { startPositionsFixture, stopPositionsFixture } = require('../support/positions_fixture');
const { startCpuLoad } = require('../support/load');

let fixture, xvfb, work, pki, requestA, requestB;

before(async () => {
  fixture = await startPositionsFixture('cirrolacine-posload-');
  ({ xvfb, work, pki, requestA, requestB } = fixture);
});

after(() => stopPositionsFixture(fixture));

test('under a CPU load a resume comes to its first frame at its place, as a fresh play does', async (t) => {
  // A fresh play and a resume at the middle, in turns, beside a CPU load:
  // the resume opens its stream as the fresh play does, and waits on nothing
  // of libvlc's that takes longer on a busy machine. The times are printed;
  // how they compare is bench/player's (BENCH_LOAD=cpu), not a test's: on a
  // machine busy with more than this load, single plays of either kind took
  // half as long again as the others.
  const load = await startCpuLoad();
  t.after(() => load.stop());
  const home = makeHome(path.join(work, 'home-load'));
  const file = home.recordFile(1007);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // Each measured play comes while another video (B) plays in the same
  // player, as when the user opens a video again: from the request to the
  // window playing it (a playing state handled after the request) and its
  // first frame on the screen.
  const p = await startPlayer({ xvfb, home, caFile: pki.caFile });
  t.after(() => p.stop());
  const playing = () => p.log().split('Player state change to 3').length;
  const firstFrame = async (request, resumed) => {
    await p.client.player.play(requestB(1007));
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === 'B' && p.shown(tr, 'PauseBtn') &&
                            !p.shown(tr, 'LoadingImage') && tr, 'B to play', 60000);
    await new Promise((r) => setTimeout(r, 1000));
    const before = playing();
    const log = p.log().length;
    const started = Date.now();
    await p.client.player.play(request);
    await p.waitFor((tr) => playing() > before && p.text(tr, 'VideoTitle') === request.title &&
                            p.shown(tr, 'PauseBtn') && !p.shown(tr, 'LoadingImage') && !p.shown(tr, 'BlackCover') &&
                            p.text(tr, 'DurationText') === '00:00:20' && tr, `${request.title} to play`, 60000);
    await assertShowsPattern(p, `the first frame of ${request.title}`, 30000);
    const ms = Date.now() - started;
    if (resumed) assert.ok(/Play from position 500\./.test(p.log().slice(log)), 'a resume at the middle');
    return ms;
  };
  const times = { fresh: [], resumed: [] };
  for (let round = 0; round < 3; round++) {
    for (const side of round % 2 ? ['resumed', 'fresh'] : ['fresh', 'resumed']) {
      const fileId = `${side === 'fresh' ? 'f' : 'e'}${round}0a0b`;
      fs.writeFileSync(file, side === 'resumed' ? `[VideoRecord]\n${fileId}=500\n` : '[VideoRecord]\n');
      times[side].push(await firstFrame({ ...requestA(1007, fileId), title: `${side} ${round}` }, side === 'resumed'));
    }
  }
  console.log(`load: stress-ng --cpu ${load.cpus}; first frame, fresh ${times.fresh.join(' ')} ms, ` +
              `resumed ${times.resumed.join(' ')} ms`);
});
