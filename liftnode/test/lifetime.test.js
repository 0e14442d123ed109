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
