'use strict';
// A test program that writes one JSON object a line to its standard output
// (the GUI tests' probes): started with the test's environment on top,
// every line kept, standard error kept for failure messages.
const { spawn } = require('node:child_process');

function startProgram(file, args, { env = {}, stdin = false } = {}) {
  const child = spawn(file, args, {
    env: { ...process.env, ...env },
    stdio: [stdin ? 'pipe' : 'ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  let out = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    out += chunk;
    let nl;
    while ((nl = out.indexOf('\n')) >= 0) {
      const line = out.slice(0, nl);
      out = out.slice(nl + 1);
      try { lines.push(JSON.parse(line)); } catch { lines.push({ text: line }); }
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (c) => { stderr += c; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    pid: child.pid,
    lines,
    exited,
    stderr: () => stderr,
    // Writes a line to the program's standard input.
    send: (text) => child.stdin.write(text + '\n'),
    // Resolves to the first line for which check is true.
    async waitFor(check, what = 'a line', timeoutMs = 20000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const hit = lines.find(check);
        if (hit) return hit;
        if (child.exitCode !== null || child.signalCode) {
          throw new Error(`the program ended before ${what}: ${stderr}`);
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${stderr}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    kill: () => child.kill('SIGKILL'),
  };
}

module.exports = { startProgram };
