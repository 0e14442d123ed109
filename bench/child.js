'use strict';
// One side of a benchmark in a child process of its own, spoken to over the
// IPC channel one request at a time: ask(m) sends m and resolves to the
// child's next message (rejects on a message carrying an error, or when the
// child ends first); next() waits for a message without sending one.
const { execFileSync, fork } = require('node:child_process');
const fs = require('node:fs');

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

// The CPUs this process may use (taskset), as the kernel lists them.
function cpusAllowed() {
  const m = /Cpus_allowed_list:\s*(\S+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return m ? m[1] : 'unknown';
}

// The CPU numbers of a list such as "4-7" or "0,2,5-6".
function cpuNumbers(list) {
  const cpus = [];
  for (const part of list.split(',')) {
    const [a, b = a] = part.split('-').map(Number);
    for (let c = a; c <= b; c++) cpus.push(c);
  }
  return cpus;
}

// Where the sides of a benchmark run, given the allowed CPU list: each side's
// script thread alone on the last CPU, its other threads on the one before,
// this process (and what it serves) on the rest; with |wideHelpers| the
// sides' other threads (the collector's helpers, which work in parallel) and
// this process share every CPU but the last. Only one side runs at a time, so
// both meet the same CPUs: on a virtual machine one CPU can run at half the
// speed of another for seconds at a time. Null with fewer than four CPUs or
// SPREAD=1: every process then uses every allowed CPU.
function placement(allowed, { wideHelpers = false } = {}) {
  const cpus = cpuNumbers(allowed);
  if (process.env.SPREAD === '1' || cpus.length < 4 || cpus.some(Number.isNaN)) return null;
  const script = cpus[cpus.length - 1];
  if (wideHelpers) {
    const others = cpus.slice(0, -1).join(',');
    return { script, helpers: others, rest: others };
  }
  return { script, helpers: cpus[cpus.length - 2], rest: cpus.slice(0, -2).join(',') };
}

// Moves every thread of |pid|, or only its main thread, to |cpus|.
function pin(pid, cpus, allThreads = true) {
  execFileSync('taskset', [allThreads ? '-apc' : '-pc', String(cpus), String(pid)], { stdio: 'ignore' });
}

// Applies |where| (see placement) once the sides' threads exist.
function placeSides(where, pids) {
  if (!where) return;
  pin(process.pid, where.rest);
  for (const pid of pids) {
    pin(pid, where.helpers);
    pin(pid, where.script, false);
  }
}

// The line a benchmark prints about where its processes run.
function placementLine(allowed, where, others) {
  return where
    ? `CPUs: ${allowed} allowed; each side's script thread on ${where.script}, its other threads on ` +
      `${where.helpers}; ${others} on ${where.rest}`
    : `CPUs allowed (every process uses them): ${allowed}`;
}

module.exports = { startChild, cpusAllowed, placement, placeSides, placementLine };
