'use strict';
// Real input through the X server with xdotool, on a given display.
const { execFile } = require('node:child_process');

function run(env, args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env: { ...process.env, ...env }, timeout: 10000 }, (err, stdout, stderr) => {
      if (err) return reject(new Error(`xdotool ${args.join(' ')}: ${stderr || err.message}`));
      resolve(stdout.trim());
    });
  });
}

// env: { DISPLAY, XAUTHORITY } of the display (startXvfb's env).
function xdotool(env) {
  return {
    moveTo: (x, y) => run(env, ['mousemove', '--sync', String(x), String(y)]),
    click: async (x, y) => {
      await run(env, ['mousemove', '--sync', String(x), String(y)]);
      await run(env, ['click', '1']);
    },
    // Types text into the window that has the keyboard focus.
    type: (text) => run(env, ['type', '--delay', '20', text]),
    key: (...keys) => run(env, ['key', ...keys]),
    focusWindow: (id) => run(env, ['windowfocus', '--sync', String(id)]),
    run: (...args) => run(env, args),
  };
}

module.exports = { xdotool };
