'use strict';
// A second player start ends the running login programs that are genuinely
// the maker's (signed under the publisher's authority, the maker's name in
// the signer) and leaves every other one alone; then it starts normally.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb } = require('../../../testing/gui');
const { makePublisherPki } = require('../support/pki');
const { startLoginProgram } = require('../support/login_program');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-signer-'));
  pki = makePublisherPki(path.join(work, 'pki'));
});

after(async () => {
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

function loginProgram(folder, signer) { return startLoginProgram(path.join(work, folder), signer); }

test('a second player ends the genuine login programs and starts', async (t) => {
  const genuine = await loginProgram('genuine', pki.maker);
  const unsignedOne = await loginProgram('unsigned', null);
  const otherMaker = await loginProgram('other', pki.otherMaker);
  t.after(() => {
    for (const p of [genuine, unsignedOne, otherMaker]) if (p.running()) p.child.kill('SIGKILL');
  });
  const home = makeHome(path.join(work, 'home'));
  const first = await startPlayer({ xvfb, home });
  t.after(() => first.stop());
  // The first player found no earlier instance: nothing was ended.
  assert.ok(genuine.running(), 'the first start ends nothing');

  const second = await startPlayer({
    xvfb, home,
    env: { CIRROLACINE_TEST_PUBLISHER_CERT: pki.caFile, CIRROLACINE_TEST_PUBLISHER_NAME: pki.makerName },
  });
  t.after(() => second.stop());
  assert.deepStrictEqual(await genuine.exited, { code: 0, signal: null }, 'ended with SIGTERM, exit code 0');
  assert.ok(unsignedOne.running(), 'an unsigned login program keeps running');
  assert.ok(otherMaker.running(), "another maker's login program keeps running");
  assert.strictEqual(first.client.exitInfo, null, 'the first player keeps running');
  // The second player serves its channel like the first.
  assert.strictEqual(await second.client.player.play({ fileId: '', sourceUrl: '' }), 1);
  const out = second.client.stdout;
  assert.ok(out.includes(`The file "${genuine.file}" is signed and the signature was verified.`), out);
  assert.ok(out.includes(`The file "${unsignedOne.file}" is not signed.`), out);
  assert.ok(out.includes('Subject Name: Someone Else Ltd.'), out);
});
