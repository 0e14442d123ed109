'use strict';
// A test program that writes one JSON object a line to its standard output
// (the GUI tests' probes): started with the test's environment on top,
// every line kept, standard error kept for failure messages. A window
// program writes {"ready":true,...} once its window is shown:
// startWindowProgram starts one on an Xvfb and waits for that line.
const path = require('node:path');
const { spawn } = require('node:child_process');
const { HookClient } = require('./hook');

function startProgram(file, args, { env = {}, stdin = false } = {}) {
  const child = spawn(file, args, {
    env: { ...process.env, ...env },
    stdio: [stdin ? 'pipe' : 'ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  let out = '';
  let raw = '';
  let stderr = '';
  let outputEnded = false;
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    raw += chunk;
    out += chunk;
    let nl;
    while ((nl = out.indexOf('\n')) >= 0) {
      const line = out.slice(0, nl);
      out = out.slice(nl + 1);
      try { lines.push(JSON.parse(line)); } catch { lines.push({ text: line }); }
    }
  });
  child.stdout.on('end', () => { outputEnded = true; });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (c) => { stderr += c; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    pid: child.pid,
    lines,
    exited,
    stderr: () => stderr,
    // Everything the program wrote to its standard output, as written.
    stdout: () => raw,
    // Writes a line to the program's standard input.
    send: (text) => child.stdin.write(text + '\n'),
    // Resolves to the first line for which check is true.
    async waitFor(check, what = 'a line', timeoutMs = 20000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const hit = lines.find(check);
        if (hit) return hit;
        // Ended, and every line it wrote has been read.
        if (outputEnded && (child.exitCode !== null || child.signalCode)) {
          throw new Error(`the program ended before ${what}: ${stderr}`);
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${stderr}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    kill: () => child.kill('SIGKILL'),
  };
}

let hookCount = 0;

// Starts a window program on xvfb's display and waits for its "ready" line.
// With hookDir, the program gets the test hook on a socket of its own in
// that folder. Resolves to the program (as startProgram) with `ready` (the
// line) and `hook` (the hook's client, or null); a program that does not
// get ready is killed.
async function startWindowProgram(file, args, { xvfb, env = {}, stdin = false, hookDir, readyMs = 20000 } = {}) {
  const fullEnv = { ...(xvfb ? xvfb.env : {}), ...env };
  const sock = hookDir ? path.join(hookDir, `hook-${process.pid}-${++hookCount}.sock`) : null;
  if (sock) fullEnv.GANTRY_TEST_HOOK = sock;
  const app = startProgram(file, args, { env: fullEnv, stdin });
  app.hook = null;
  try {
    if (sock) app.hook = await HookClient.connect(sock);
    app.ready = await app.waitFor((l) => l.ready, 'the window', readyMs);
  } catch (err) {
    if (app.hook) app.hook.end();
    app.kill();
    throw err;
  }
  return app;
}

module.exports = { startProgram, startWindowProgram };
