'use strict';
// The "command:" line the drive benchmarks print: the build folder as a path
// relative to the tree when it lies inside it, else as <build>, so that the
// line holds no folder of the machine it ran on.
const path = require('node:path');

const top = path.resolve(__dirname, '..', '..');

function shownBuild(buildDir = process.env.BUILD_DIR) {
  if (!buildDir) return 'build';
  const relative = path.relative(top, path.resolve(buildDir));
  return relative && !relative.startsWith('..') && !path.isAbsolute(relative) ? relative : '<build>';
}

// "command: BUILD_DIR=<shown build> |settings| |command|"
function commandLine(command, settings = '') {
  return `command: BUILD_DIR=${shownBuild()}${settings ? ` ${settings}` : ''} ${command}`;
}

module.exports = { shownBuild, commandLine };
