'use strict';
// Polling for a condition of a test.

// Calls check (it may be async) until it gives a truthy value, and resolves
// to that value; rejects after timeoutMs, naming what was awaited.
async function waitUntil(check, what, timeoutMs = 20000, { intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

module.exports = { waitUntil };
