'use strict';
// Starts duct_probe (a program with a channel and a recording client
// object) under the desktop-client stand-in.
const path = require('path');
const { DesktopClient } = require('../../../testing/desktop_client');

const top = path.resolve(__dirname, '../../..');
const probePath = process.env.DUCT_PROBE
  || path.join(process.env.BUILD_DIR || path.join(top, 'build'), 'bin', 'duct_probe');

// Starts the probe for a kind ('login' or 'player'); resolves with the
// client and the probe's "ready" event. Options go to DesktopClient and to
// start() (program may name a wrapper such as setpriv, with the probe in
// args).
async function startProbe(t, { kind = 'login', transport = 'socket', clientClosedAnswer, program, args, ...start } = {}) {
  const client = new DesktopClient({ kind, transport, clientClosedAnswer });
  t.after(() => client.stop());
  const kindNumber = kind === 'player' ? '4098' : '4097';
  await client.start(program || probePath, args || ['--kind', kindNumber], { connect: false, ...start });
  const ready = await client.waitForJson((e) => e.event === 'ready');
  return { client, ready };
}

// The next recording of a slot call.
function nextSlot(client, slot) {
  return client.waitForJson((e) => e.event === 'slot' && (!slot || e.slot === slot));
}

module.exports = { probePath, startProbe, nextSlot };
