'use strict';
// The explorer's only source of chance: a seeded generator (xoshiro128**,
// its state filled by splitmix32 from the seed), so that a seed names one
// walk. Math.random is never used for a choice.

function splitmix32(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x9e3779b9) >>> 0;
    let z = s;
    z = Math.imul(z ^ (z >>> 16), 0x85ebca6b) >>> 0;
    z = Math.imul(z ^ (z >>> 13), 0xc2b2ae35) >>> 0;
    return (z ^ (z >>> 16)) >>> 0;
  };
}

class Prng {
  constructor(seed) {
    const fill = splitmix32(Number(seed) >>> 0);
    this.s = [fill(), fill(), fill(), fill()];
    if (this.s.every((v) => v === 0)) this.s[0] = 1;
  }

  // A 32-bit unsigned whole number.
  next() {
    const s = this.s;
    const rotl = (x, k) => ((x << k) | (x >>> (32 - k))) >>> 0;
    const result = Math.imul(rotl(Math.imul(s[1], 5) >>> 0, 7), 9) >>> 0;
    const t = (s[1] << 9) >>> 0;
    s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3];
    s[2] = (s[2] ^ t) >>> 0;
    s[3] = rotl(s[3], 11);
    for (let i = 0; i < 4; i++) s[i] >>>= 0;
    return result;
  }

  // A number in [0, 1).
  float() { return this.next() / 4294967296; }

  // A whole number in [lo, hi].
  int(lo, hi) { return lo + Math.floor(this.float() * (hi - lo + 1)); }

  // True with probability p.
  chance(p) { return this.float() < p; }

  pick(list) {
    if (!list.length) throw new Error('pick from an empty list');
    return list[Math.floor(this.float() * list.length)];
  }

  // One of [[weight, value], ...] by weight (weights of 0 never).
  weighted(pairs) {
    const live = pairs.filter(([w]) => w > 0);
    const total = live.reduce((a, [w]) => a + w, 0);
    if (!live.length) throw new Error('no choice has a weight');
    let x = this.float() * total;
    for (const [w, v] of live) {
      if (x < w) return v;
      x -= w;
    }
    return live[live.length - 1][1];
  }
}

module.exports = { Prng };
