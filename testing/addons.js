'use strict';
// Locates the built add-ons for tests, scripts and benchmarks.
const path = require('path');

const top = path.resolve(__dirname, '..');
const buildDir = process.env.BUILD_DIR || path.join(top, 'build');

function addonPath(name) {
  return path.join(buildDir, 'addons', `${name}.node`);
}

module.exports = {
  top,
  buildDir,
  addonPath,
  load: (name) => require(addonPath(name)),
};
