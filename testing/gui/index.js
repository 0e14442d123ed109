'use strict';
// Helpers of every GUI test: an Xvfb of the test's own, the test-hook
// client with screenshots decoded to pixels, real input with xdotool, and a
// loopback server for the pages of web controls, the test programs that
// write JSON lines and their test packages, and polling.
module.exports = {
  ...require('./xvfb'),
  ...require('./hook'),
  ...require('./png'),
  ...require('./xdotool'),
  ...require('./pages'),
  ...require('./program'),
  ...require('./package'),
  ...require('./wait'),
};
