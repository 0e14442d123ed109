'use strict';
// One side of a benchmark in a child process of its own, spoken to over the
// IPC channel one request at a time: ask(m) sends m and resolves to the
// child's next message (rejects on a message carrying an error, or when the
// child ends first); next() waits for a message without sending one.
const { fork } = require('node:child_process');

function startChild(name, script, args = [], options = {}) {
  const child = fork(script, args, options);
  let waiting = null;
  const next = () => new Promise((resolve, reject) => {
    waiting = { resolve, reject };
  });
  child.on('message', (m) => {
    const w = waiting;
    waiting = null;
    if (!w) return;
    if (m && m.error) w.reject(new Error(`${name}: ${m.error}`));
    else w.resolve(m);
  });
  child.on('exit', (code, signal) => {
    if (waiting) waiting.reject(new Error(`${name} ended (${signal || code})`));
  });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const ask = (m) => {
    const answer = next();
    child.send(m);
    return answer;
  };
  return { name, pid: child.pid, next, ask, send: (m) => child.send(m), ended, kill: () => child.kill() };
}

module.exports = { startChild };
