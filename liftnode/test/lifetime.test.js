'use strict';
// A bare script (no timers of its own) lives exactly as long as its uploads.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { addonPath } = require('../../testing/addons');
const { startUploadService } = require('../../testing/upload_service');
const { bytes, makeDir } = require('./harness');

function runScript(source, env = {}) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', source], { env: { ...process.env, ...env } });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, out }); });
  });
}

test('a started upload keeps the script alive until it ends, then the process exits by itself', async () => {
  const service = await startUploadService();
  const dir = makeDir();
  try {
    const file = path.join(dir, 'alive.bin');
    fs.writeFileSync(file, bytes(3 * 1024 * 1024 + 5, 9));
    const source = `
      const lift = require(${JSON.stringify(addonPath('liftnode'))});
      const sdk = new lift.kxUploadSDKJS();
      sdk.init(${JSON.stringify(service.url)}, '', 'u-1', '', 'lifetime-test', false, 2);
      sdk.setCallBack(
        (code, id) => console.log('END ' + code),
        (id) => console.log('STOPPED'),
        () => {}, () => {}, () => {}, () => {});
      const id = sdk.createKxUploadTask(7, ${JSON.stringify(file)}, 'alive.bin', [], '', '', 0,
        false, '', 0, 0, 30);
      sdk.startTask(id);`;
    const r = await runScript(source);
    assert.equal(r.signal, null, 'exited by itself');
    assert.equal(r.code, 0);
    assert.match(r.out, /^END 0$/m);
  } finally {
    await service.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('loading the add-on and starting an unknown task does not keep the script alive', async () => {
  const source = `
    const lift = require(${JSON.stringify(addonPath('liftnode'))});
    const sdk = new lift.kxUploadSDKJS();
    sdk.init('http://127.0.0.1:9', '', 'u-1', '', 'lifetime-test', false, 1);
    sdk.setCallBack((code) => console.log('END ' + code), () => {}, () => {}, () => {}, () => {}, () => {});
    sdk.startTask('no-such-task');`;
  const r = await runScript(source);
  assert.equal(r.signal, null);
  assert.equal(r.code, 0);
  assert.match(r.out, /^END -?\d+$/m);
});

// The engine's workers may still digest or upload when the script's process
// exits: by the end of its last line (digests do not keep it alive) or by
// process.exit while uploads run. Its exit must stay clean whenever it comes.
// Each case runs several scripts that exit at different moments of the work.
test('a process exiting while the workers digest or upload exits cleanly', async () => {
  const service = await startUploadService();
  const dir = makeDir();
  try {
    const file = path.join(dir, 'work.bin');
    fs.writeFileSync(file, bytes(1024 * 1024, 5));
    const start = `
      const lift = require(${JSON.stringify(addonPath('liftnode'))});
      const sdk = new lift.kxUploadSDKJS();
      sdk.init(${JSON.stringify(service.url)}, '', 'u-1', '', 'lifetime-test', false, 8);
      sdk.setCallBack(() => {}, () => {}, () => {}, () => {}, () => {}, () => {});`;
    const digests = `for (let i = 0; i < 200; ++i) sdk.startCalcSHA(${JSON.stringify(file)});`;
    const uploads = `for (let i = 0; i < 8; ++i) {
        sdk.startTask(sdk.createKxUploadTask(7, ${JSON.stringify(file)}, 'w' + i, [], 'exit-' + i + '-' + process.pid,
          '', 0, false, '', 16384, 0, 30));
        sdk.startCalcSHA(${JSON.stringify(file)});
      }`;
    const cases = [
      { what: 'digests, script ends', work: digests, end: () => '' },
      { what: 'digests, process.exit', work: digests, end: (n) => `setTimeout(() => process.exit(0), ${n % 5});` },
      { what: 'uploads, process.exit', work: uploads, end: (n) => `setTimeout(() => process.exit(0), ${n % 5 * 3});` },
    ];
    for (const c of cases) {
      // Three scripts at a time.
      for (let n = 0; n < 6; n += 3) {
        const results = await Promise.all([0, 1, 2].map((k) => runScript(start + c.work + c.end(n + k))));
        results.forEach((r, k) => {
          assert.equal(r.signal, null, `${c.what}, script ${n + k}: exited by itself`);
          assert.equal(r.code, 0, `${c.what}, script ${n + k}`);
        });
      }
    }
  } finally {
    await service.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
