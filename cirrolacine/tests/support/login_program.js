'use strict';
// A running copy of the stand-in login program (fake_login_program), named
// czlogin in a folder of its own, signed by the given signer or not at all:
//
//   const p = await startLoginProgram(dir, pki.maker);
//   p.running(); await p.exited;  // { code, signal }
//   p.child.kill('SIGKILL');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { signFile } = require('./pki');

const FAKE = process.env.FAKE_LOGIN_PROGRAM ||
  path.join(__dirname, '..', '..', '..', 'build', 'bin', 'fake_login_program');

async function startLoginProgram(dir, signer) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'czlogin');
  fs.copyFileSync(FAKE, file);
  fs.chmodSync(file, 0o755);
  if (signer) signFile(file, signer);
  const child = spawn(file, [], { stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // It writes a line once it runs.
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('error', reject);
  });
  return { child, exited, file, running: () => child.exitCode === null && child.signalCode === null };
}

module.exports = { startLoginProgram };
