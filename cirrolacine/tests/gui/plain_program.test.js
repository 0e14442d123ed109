'use strict';
// The program users run (cirrolacine) reads none of the test-only settings:
// given the tests' publisher and libvlc options in its environment it trusts
// only the publisher it was built with and makes libvlc with no option. The
// tests' program (cirrolacine_testing), given the same environment, uses
// both; each case shows the two side by side.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, waitUntil } = require('../../../testing/gui');
const { makePublisherPki } = require('../support/pki');
const { startLoginProgram } = require('../support/login_program');
const { makeHome, startPlayer, PROGRAM, PLAIN_PROGRAM } = require('../support/player');

let xvfb, work, pki;

before(async () => {
  xvfb = await startXvfb();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-plain-'));
  pki = makePublisherPki(path.join(work, 'pki'));
});

after(async () => {
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a publisher named by the environment: the plain program ends nothing, the tests\' program ends its login program',
     async (t) => {
  assert.notStrictEqual(path.basename(PLAIN_PROGRAM), path.basename(PROGRAM), 'two different programs');
  const genuine = await startLoginProgram(path.join(work, 'genuine'), pki.maker);
  t.after(() => { if (genuine.running()) genuine.child.kill('SIGKILL'); });
  const testPublisher = { CIRROLACINE_TEST_PUBLISHER_CERT: pki.caFile, CIRROLACINE_TEST_PUBLISHER_NAME: pki.makerName };
  const home = makeHome(path.join(work, 'signer'));
  // The plain program has no test hook: it is up once its channel is.
  const first = await startPlayer({ xvfb, home, program: PLAIN_PROGRAM, hook: false });
  t.after(() => first.stop());

  // A second start checks the running login programs before its window shows.
  const plain = await startPlayer({ xvfb, home, program: PLAIN_PROGRAM, env: testPublisher, hook: false });
  t.after(() => plain.stop());
  const verified = `The file "${genuine.file}" is signed and the signature was verified.`;
  const out = plain.client.stdout;
  // It looked at the login program and did not take the tests' authority:
  // with no publisher built in, the signature is "not trusted"; with one, the
  // chain to it fails.
  assert.match(out, /The signature is present, but not trusted\.|Error is: 0x800b0109\./, out);
  assert.ok(!out.includes(verified), out);
  assert.strictEqual(await Promise.race([genuine.exited, delay(500).then(() => 'running')]), 'running',
                     'the login program keeps running');

  const testing = await startPlayer({ xvfb, home, env: testPublisher });
  t.after(() => testing.stop());
  assert.deepStrictEqual(await genuine.exited, { code: 0, signal: null }, 'ended with SIGTERM, exit code 0');
  assert.ok(testing.client.stdout.includes(verified), testing.client.stdout);
});

test('libvlc options from the environment: the plain program makes libvlc without them, the tests\' program with them',
     async (t) => {
  // An option libvlc does not know: making the instance with it fails.
  const vlcOptions = '--cirrolacine-no-such-option';
  const init = 'Player kernal init complete.';
  const initError = '播放器初始化失败，请重试';
  // Starts the program, sends a Play (which makes the libvlc instance), waits
  // for what the window shows then (without the test hook: for the play to
  // reach the relay, as its log says), and ends the program.
  async function playOnce(name, program, { hook = true } = {}) {
    const p = await startPlayer({ xvfb, home: makeHome(path.join(work, name)), program, vlcOptions, hook });
    t.after(() => p.stop());
    assert.strictEqual(await p.client.player.play({ fileId: '', sourceUrl: '' }), 1);
    let error = null;
    if (hook) {
      const tree = await p.waitFor((tr) => p.shown(tr, 'ErrorImage') && tr, `${name}: the window after the play`);
      error = p.text(tree, 'ErrorImage');
    } else {
      await waitUntil(() => p.log().includes('Play url:'), `${name}: the play to reach the relay`);
    }
    assert.strictEqual(await p.client.player.exit(), 1);
    assert.deepStrictEqual(await p.client.exited, { code: 0, signal: null });
    return { error, log: p.log(), stderr: p.client.stderr };
  }

  // The plain program: the instance is made, and the play goes on to the
  // (empty) address, which libvlc cannot open.
  const plain = await playOnce('plain', PLAIN_PROGRAM, { hook: false });
  assert.ok(plain.log.includes(init), plain.log);
  assert.ok(!plain.stderr.includes('libvlc_new:'), plain.stderr);

  // The tests' program passes the option on, and the instance is not made.
  const testing = await playOnce('testing', PROGRAM);
  assert.strictEqual(testing.error, initError);
  assert.ok(!testing.log.includes(init), testing.log);
  assert.match(testing.stderr, /libvlc_new:/);
});
