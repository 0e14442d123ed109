'use strict';
// A CPU load beside a GUI test: stress-ng with one worker per CPU (a Debian
// package), for the roads whose timing must hold on a busy machine.
//
//   const load = await startCpuLoad();
//   t.after(() => load.stop());       // in every case
const { spawn } = require('node:child_process');
const os = require('node:os');

async function startCpuLoad({ seconds = 280 } = {}) {
  const cpus = os.cpus().length;
  const child = spawn('stress-ng', ['--cpu', String(cpus), '--timeout', `${seconds}s`, '--quiet'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await new Promise((resolve, reject) => {
    child.once('spawn', resolve);
    child.once('error', reject);
  });
  // The workers take a moment to start.
  await new Promise((r) => setTimeout(r, 1000));
  return {
    cpus,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

module.exports = { startCpuLoad };
