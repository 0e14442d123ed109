'use strict';
// What the drive class writes to standard output, seen from a child process:
// the load line, the context and team-switch trace lines, the trace line of
// createDirReqRsp, and the line of a collected object whose answer still
// reaches its function.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const { skip } = require('./drive_fixture');

const child = `
require(${JSON.stringify(addonPath('cirrolanode'))});
const h = require(${JSON.stringify(addonPath('drive_testhooks'))});
const o = new h.CirrolaSDKV8(51);
o.setUin(5);
console.log('sync', o.setTeamUin(3));
h.scriptAnswer(51, 'createDirReqRsp', 510004);
o.createDirReqRsp(new h.DiskDirCreateMsgReq(), (...a) => console.log('reqrsp', JSON.stringify(a)));
(function () {
  const gone = new h.CirrolaSDKV8(52);
  gone.fetchDir('01', (code) => console.log('answer', code));
})();
let rounds = 0;
(function collect() {
  global.gc();
  if (++rounds < 5) setImmediate(collect);
})();
`;

test('trace lines, and a collected object still gets its answer delivered', { skip }, () => {
  const out = execFileSync(process.execPath, ['--expose-gc', '-e', child], { encoding: 'utf8', timeout: 60000 });
  const lines = out.split('\n');
  assert.strictEqual(lines.filter((l) => l === 'init start').length, 1);
  assert.ok(/^the context is (\(nil\)|0x0|0)$/.test(lines.find((l) => l.startsWith('the context is'))), out);
  const team = lines.filter((l) => l.startsWith('CirrolaSDKV8::setTeamUin'));
  assert.deepStrictEqual(team, [
    'CirrolaSDKV8::setTeamUin before door close',
    'CirrolaSDKV8::setTeamUin before reset',
    'CirrolaSDKV8::setTeamUin before set team uin',
    'CirrolaSDKV8::setTeamUin before return',
  ]);
  assert.ok(lines.includes('sync 0'));
  assert.ok(lines.includes('CirrolaSDKV8::createDirReqRsp - rsp - cirrola_team_dir_info - auth_level: 0, member_num: 0'));
  assert.ok(lines.includes('reqrsp [510004]'));
  assert.ok(lines.includes('answer 510005'), 'no context: the code alone');
  assert.ok(lines.includes('~CirrolaSDKV8'), out);
});
