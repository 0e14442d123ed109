'use strict';
// Sums the results of CTest's JUnit file and node's TAP stream into one line.
const fs = require('fs');
const [ctestXml, nodeTap] = process.argv.slice(2);
let passed = 0, failed = 0, skipped = 0;

if (ctestXml && fs.existsSync(ctestXml)) {
  const xml = fs.readFileSync(ctestXml, 'utf8');
  for (const m of xml.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = m[2] || '';
    const status = (m[0].match(/status="(\w+)"/) || [])[1];
    if (/<skipped/.test(body) || status === 'notrun' || status === 'disabled') skipped++;
    else if (/<failure|<error/.test(body) || status === 'fail') failed++;
    else passed++;
  }
}
if (nodeTap && fs.existsSync(nodeTap)) {
  const tap = fs.readFileSync(nodeTap, 'utf8');
  const count = (k) => { const m = tap.match(new RegExp(`^# ${k} (\\d+)$`, 'm')); return m ? +m[1] : 0; };
  passed += count('pass') - 0;
  failed += count('fail') + count('cancelled');
  skipped += count('skipped') + count('todo');
  // node counts skipped tests among neither pass nor fail; nothing to subtract.
}
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed ? 1 : 0);
