'use strict';
// A child's standard output as lines: next(re) resolves to the first line
// matching re, read already or to come (the others stay for later calls).
const readline = require('node:readline');

function lines(child) {
  const rl = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const got = [];
  rl.on('line', (l) => {
    const w = waiting.findIndex((x) => x.re.test(l));
    if (w >= 0) waiting.splice(w, 1)[0].resolve(l);
    else got.push(l);
  });
  return (re) => {
    const i = got.findIndex((l) => re.test(l));
    if (i >= 0) return Promise.resolve(got.splice(i, 1)[0]);
    return new Promise((resolve) => waiting.push({ re, resolve }));
  };
}

module.exports = { lines };
