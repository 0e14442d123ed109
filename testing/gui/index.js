'use strict';
// Helpers of every GUI test: an Xvfb of the test's own, the test-hook
// client with screenshots decoded to pixels, and real input with xdotool.
module.exports = {
  ...require('./xvfb'),
  ...require('./hook'),
  ...require('./png'),
  ...require('./xdotool'),
};
