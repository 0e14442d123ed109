'use strict';
// Sums the results of CTest's JUnit file and node's TAP stream into one line,
// after naming each test that failed, with the last lines a failed C++ test
// printed (the end of a long log is what is read).
const fs = require('fs');
// More JUnit files may follow the TAP stream (the fuzz targets' CTest run).
const [ctestXml, nodeTap, ...moreXml] = process.argv.slice(2);
let passed = 0, failed = 0, skipped = 0;
const failures = [];
const tailLines = 40;

const unescapeXml = (t) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
  .replace(/&apos;/g, "'").replace(/&amp;/g, '&');

for (const file of [ctestXml, ...moreXml]) {
  if (!file || !fs.existsSync(file)) continue;
  const xml = fs.readFileSync(file, 'utf8');
  for (const m of xml.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = m[2] || '';
    const status = (m[0].match(/status="(\w+)"/) || [])[1];
    if (/<skipped/.test(body) || status === 'notrun' || status === 'disabled') skipped++;
    else if (/<failure|<error/.test(body) || status === 'fail') {
      failed++;
      const name = (m[0].match(/\bname="([^"]*)"/) || [])[1] || '?';
      const time = (m[0].match(/\btime="([^"]*)"/) || [])[1];
      let text = `ctest: ${name}${time ? ` (${time} s)` : ''}`;
      const out = body.match(/<system-out>([\s\S]*?)<\/system-out>/);
      if (out) {
        const lines = unescapeXml(out[1]).trimEnd().split('\n');
        const shown = lines.slice(-tailLines).map((l) => `  | ${l}`);
        if (lines.length > tailLines) shown.unshift(`  | (last ${tailLines} of ${lines.length} lines)`);
        text += `\n${shown.join('\n')}`;
      }
      failures.push(text);
    }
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
  // A failed test is a "not ok" line; a file that fails as a whole has one too.
  for (const m of tap.matchAll(/^ *not ok \d+ - (.*)$/gm)) {
    failures.push(`node: ${m[1]}`);
  }
}
for (const f of failures) console.log(`FAILED ${f}`);
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed ? 1 : 0);
