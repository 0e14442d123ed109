'use strict';
// Figures the benchmarks print from their rounds.

// The middle value (the mean of the two middle ones for an even count).
function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

module.exports = { median };
