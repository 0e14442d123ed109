'use strict';
// The test package of a window program (its --package folder): config/ and
// xtml/ from a test's data folder, an empty theme/, in a fresh temporary
// folder; and a default browser that only records what it is asked to open.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// A fresh folder (named with prefix) holding package/ made from data's
// config/ and xtml/: { work, package, remove() }.
function makeTestPackage(data, prefix = 'gui-test-') {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const pkg = path.join(work, 'package');
  fs.cpSync(path.join(data, 'config'), path.join(pkg, 'config'), { recursive: true });
  fs.cpSync(path.join(data, 'xtml'), path.join(pkg, 'xtml'), { recursive: true });
  fs.mkdirSync(path.join(pkg, 'theme'), { recursive: true });
  return { work, package: pkg, remove: () => fs.rmSync(work, { recursive: true, force: true }) };
}

// An xdg-open in dir/bin that writes each address it gets to a file: `env`
// puts it first on a program's PATH, `opened()` lists the addresses so
// far, `forget()` clears them.
function recordingBrowser(dir) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const record = path.join(dir, 'opened');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    opened: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    forget: () => fs.rmSync(record, { force: true }),
  };
}

module.exports = { makeTestPackage, recordingBrowser };
