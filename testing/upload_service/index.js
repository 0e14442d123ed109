'use strict';
// Starts the loopback upload receiver (server.js) in a child process and
// gives tests its address and control calls.
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

async function startUploadService({ token } = {}) {
  const args = [path.join(__dirname, 'server.js')];
  if (token) args.push('--token', token);
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(JSON.parse(line).port));
    child.once('exit', (code) => reject(new Error(`upload service exited with ${code}`)));
  });
  const url = `http://127.0.0.1:${port}`;
  const control = async (method, what, body) => {
    const r = await fetch(`${url}/_control/${what}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: r.status, body: await r.json() };
  };
  return {
    url,
    port,
    // Fails |count| requests of |method| (after |skip| matching ones) with
    // |status|, or holds them back |delayMs| when no status is given.
    fail: (rule) => control('POST', 'fail', rule),
    reset: () => control('POST', 'reset', {}),
    // What the service holds for |key|: offset, size, ranges, sha1, md5, commit.
    upload: async (key) => {
      const r = await control('GET', `uploads/${encodeURIComponent(key)}`);
      return r.status === 200 ? r.body : null;
    },
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}

module.exports = { startUploadService };
