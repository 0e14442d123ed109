'use strict';
// The message conversions of cirrolanode's script classes against protobufjs,
// in one run, on a listing: DiskFileBatchQueryMsgRsp holding N FileItem
// records, each with a FileExtInfo.
//
//   from   plain object -> message    new X(plain)             protobufjs Type.fromObject(plain)
//   to     message -> plain object    x.toJsObject()           protobufjs Type.toObject(m, options)
//   round  plain -> message -> bytes -> message -> plain object: the legs
//          above with the native serialise and parse between   protobufjs encode/decode between
//
// Each side runs in a process of its own (a child of this one, with the
// same engine flags), so that it pays for its own garbage and for nobody
// else's: the other side's collections never land in its rounds, and no
// collection is forced between rounds (a forced full collection before every
// round would time what a program meets only after its rare full collections:
// a heap still to be swept while it allocates, optimised code thrown away).
// Only one side runs at a time. Both sides get the same warm-up and the same
// number of timed rounds, alternating (ours-peer, then peer-ours). The warm-up
// takes each leg through the same number of records whatever the size (at
// least 400,000 and at least 5 rounds; --warmup N sets the rounds): a fresh
// process first grows its heaps, and until its first full collection gives
// back what the early rounds dropped, every round pays for fresh pages (at 1k
// records that was most of a round's time, on both sides); a leg that makes
// more short-lived objects than the one before it grows the young generation
// again, a few rounds of fresh pages at each step (at 10k records the `to`
// leg after `from` took about 25 rounds to get there). Printed per
// leg: the median wall time with the spread (min-max), the median CPU time of
// the side's process (all its threads, collector included) and the ratio of
// the medians. The peak memory of the round trip is taken per side in a
// child process of its own (same engine flags): the highest resident size
// while it runs the rounds, above its size before them.
//
//   node [--max-semi-space-size=64] bench/jsmsg/conversions.js [records ...] [--rounds N] [--warmup N]
//        [--collect none|young|full]
//   (bench/jsmsg/run runs it with Node's defaults and with --max-semi-space-size=64;
//   --collect forces a young-generation or a full collection in the side's
//   process before each timed round, for comparison)
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const v8 = require('v8');
const vm = require('vm');
const protobuf = require('protobufjs');
const { load, top } = require('../../testing/addons');
const { startChild, cpusAllowed, placement, placeSides, placementLine } = require('../child');
const { median } = require('../stats');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const CLASS = 'DiskFileBatchQueryMsgRsp';
const toObjectOptions = { longs: Number, bytes: String, defaults: false };

function parseArgs(argv) {
  const out = { sizes: [], rounds: 11, warmup: null, memory: null, side: null, collect: 'none' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--rounds') out.rounds = Number(argv[++i]);
    else if (a === '--warmup') out.warmup = Number(argv[++i]);
    else if (a === '--memory') out.memory = argv[++i];
    else if (a === '--side') out.side = argv[++i];
    else if (a === '--collect') out.collect = argv[++i];
    else if (/^\d+$/.test(a)) out.sizes.push(Number(a));
    else throw new Error(`unknown argument ${a}`);
  }
  if (!out.sizes.length) out.sizes = [1000, 10000, 100000];
  if (!(out.collect in collectors)) throw new Error('--collect takes none, young or full');
  return out;
}

const hex = (n, len) => n.toString(16).padStart(len, '0');
const toB64 = (h) => Buffer.from(h, 'hex').toString('base64');

// One record as each side takes it: bytes as hexadecimal text for
// cirrolanode, as base64 text (protobufjs' text form of bytes) for protobufjs.
function record(i, bytes) {
  return {
    file_id: `file-${i}-${hex(i * 7919, 12)}`,
    filename: `IMG_${i}.jpg`,
    file_size: 1000000 + i * 37,
    file_cursize: 1000000 + i * 37,
    file_sha: bytes(hex(i, 40)),
    file_md5: bytes(hex(i * 3, 32)),
    file_ctime: 1700000000000 + i,
    file_mtime: 1700000000500 + i,
    file_attr: 0,
    file_version: 3,
    appid: 30013,
    file_status: 0,
    pdir_key: bytes(hex(i % 50, 32)),
    ppdir_key: bytes(hex(7, 32)),
    star_flag: i % 2,
    has_been_deleted: false,
    ext_info: { width: 4032, height: 3024, take_time: 1690000000 + i, longitude: 116.4, latitude: 39.9,
      dev_name: 'phone' },
    pdir_name: 'Camera',
    file_exist_option: 6,
  };
}

function withLegs(s) {
  s.message = s.from(s.input);
  s.legs = {
    from: () => s.from(s.input),
    to: () => s.to(s.message),
    round: () => s.to(s.decode(s.encode(s.from(s.input)))),
  };
  return s;
}

function makeOurs(records) {
  const cz = load('jsmsg_bench');
  const native = cz.__bench;
  return withLegs({
    name: 'cirrolanode',
    input: { file_list: Array.from({ length: records }, (_, i) => record(i, (h) => h)) },
    from: (plain) => new cz[CLASS](plain),
    to: (message) => message.toJsObject(),
    encode: (message) => native.serialize(CLASS, message),
    decode: (bytes) => native.parse(CLASS, bytes),
  });
}

function makePeer(records) {
  const root = new protobuf.Root().loadSync(path.join(top, 'proto', 'cirrola_lite_message.proto'),
    { keepCase: true });
  const Listing = root.lookupType(`cirrola.${CLASS}`);
  return withLegs({
    name: `protobufjs ${require('protobufjs/package.json').version}`,
    input: { file_list: Array.from({ length: records }, (_, i) => record(i, toB64)) },
    from: (plain) => Listing.fromObject(plain),
    to: (message) => Listing.toObject(message, toObjectOptions),
    encode: (message) => Listing.encode(message).finish(),
    decode: (bytes) => Listing.decode(bytes),
  });
}

// Both sides make the same listing, and the same bytes.
function check(ours, peer, records) {
  const a = ours.legs.round();
  const b = peer.legs.round();
  const i = records - 1;
  if (a.file_list.length !== records || b.file_list.length !== records ||
      a.file_list[i].filename !== b.file_list[i].filename ||
      a.file_list[i].file_sha !== Buffer.from(b.file_list[i].file_sha, 'base64').toString('hex') ||
      a.file_list[i].ext_info.take_time !== b.file_list[i].ext_info.take_time ||
      !Buffer.from(ours.encode(ours.message)).equals(Buffer.from(peer.encode(peer.message)))) {
    throw new Error('the two sides disagree');
  }
}

function timed(fn) {
  const c0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  fn();
  const wall = Number(process.hrtime.bigint() - t0) / 1e6;
  const c = process.cpuUsage(c0);
  return { wall, cpu: (c.user + c.system) / 1000 };
}

// What runs in a side's process before each timed round.
const collectors = { none: () => {}, young: () => gc({ type: 'minor' }), full: () => gc() };

// Child: one side, running the legs its parent asks for, one at a time.
function sideChild(name, records, collect) {
  const s = name === 'ours' ? makeOurs(records) : makePeer(records);
  process.on('message', (m) => {
    if (m.op === 'end') {
      process.disconnect();
      return;
    }
    if (m.timed) collectors[collect]();
    process.send(timed(s.legs[m.leg]));
  });
  process.send({ ready: true, name: s.name });
}

// A side's process; it says when its side is made.
function startSide(side, records, collect) {
  const child = startChild(side, __filename, [String(records), '--side', side, '--collect', collect],
    { execArgv: process.execArgv });
  return { pid: child.pid, ready: child.next(), ask: child.ask,
    end: () => { child.send({ op: 'end' }); return child.ended; } };
}

// Warm-up rounds at a size: the same records for every size, unless set.
const warmupRounds = (records, set) => set ?? Math.max(5, Math.ceil(400000 / records));

async function measureLeg(sides, leg, rounds, warmup) {
  for (let i = 0; i < warmup; i++) {
    await sides.ours.ask({ leg });
    await sides.peer.ask({ leg });
  }
  const t = { ours: [], peer: [] };
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 ? ['peer', 'ours'] : ['ours', 'peer'];
    for (const side of order) t[side].push(await sides[side].ask({ leg, timed: true }));
  }
  return t;
}

const fmt = (x) => (x >= 100 ? x.toFixed(0) : x >= 10 ? x.toFixed(1) : x.toFixed(2));
function summary(samples) {
  const walls = samples.map((s) => s.wall);
  return { wall: median(walls), min: Math.min(...walls), max: Math.max(...walls), cpu: median(samples.map((s) => s.cpu)) };
}

// Child: the round trip of one side, for its peak memory.
function memoryChild(side, records, rounds, warmup) {
  const s = side === 'ours' ? makeOurs(records) : makePeer(records);
  gc();
  fs.writeFileSync('/proc/self/clear_refs', '5'); // the peak starts over from here
  const status = () => fs.readFileSync('/proc/self/status', 'utf8');
  const kb = (text, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(text)[1]);
  const before = kb(status(), 'VmRSS');
  for (let i = 0; i < warmup + rounds; i++) s.legs.round();
  const after = status();
  process.stdout.write(JSON.stringify({ before, peak: kb(after, 'VmHWM') }));
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (args.memory) return memoryChild(args.memory, args.sizes[0], args.rounds, args.warmup ?? 5);
  if (args.side) return sideChild(args.side, args.sizes[0], args.collect);
  const flags = process.execArgv.join(' ');
  const sizes = args.sizes.join(' ');
  // The build folder as <build>: the line reads the same on every machine.
  console.log(`command: ${process.env.BUILD_DIR ? 'BUILD_DIR=<build> ' : ''}node ${flags ? `${flags} ` : ''}` +
    `bench/jsmsg/conversions.js ${sizes} --rounds ${args.rounds}${args.warmup === null ? '' : ` --warmup ${args.warmup}`} ` +
    `--collect ${args.collect}`);
  console.log(`engine flags: ${flags || "Node's defaults"}; node ${process.version}; ` +
    `warm-up ${args.warmup === null ? 'of 400,000 records (at least 5 rounds)' : `${args.warmup} rounds`} + ` +
    `${args.rounds} timed rounds per side and leg, alternating; ` +
    `each side in a process of its own; collection forced before a timed round: ${args.collect}`);
  const allowed = cpusAllowed();
  const where = placement(allowed, { wideHelpers: true });
  console.log(placementLine(allowed, where, 'this process'));
  for (const records of args.sizes) {
    check(makeOurs(records), makePeer(records), records);
    gc();
    const sides = { ours: startSide('ours', records, args.collect), peer: startSide('peer', records, args.collect) };
    const peerName = (await sides.peer.ready).name;
    await sides.ours.ready;
    placeSides(where, [sides.ours.pid, sides.peer.pid]);
    console.log(`\n${records} FileItem records in ${CLASS}; peer: ${peerName}; ` +
      `${warmupRounds(records, args.warmup)} warm-up rounds per side and leg`);
    console.log('leg    side            wall ms median (min-max)      cpu ms median   ratio (wall, ours/peer)');
    for (const leg of ['from', 'to', 'round']) {
      const t = await measureLeg(sides, leg, args.rounds, warmupRounds(records, args.warmup));
      const a = summary(t.ours);
      const b = summary(t.peer);
      const row = (name, s) => `${leg.padEnd(6)} ${name.padEnd(15)} ` +
        `${`${fmt(s.wall)} (${fmt(s.min)}-${fmt(s.max)})`.padEnd(29)} ${fmt(s.cpu).padEnd(15)}`;
      console.log(`${row('cirrolanode', a)} ${(a.wall / b.wall).toFixed(2)}`);
      console.log(row('protobufjs', b));
    }
    await Promise.all([sides.ours.end(), sides.peer.end()]);
    const mem = {};
    const memoryWarmup = args.warmup ?? 5;
    for (const side of ['ours', 'peer']) {
      const out = execFileSync(process.execPath, [...process.execArgv, __filename, String(records),
        '--memory', side, '--rounds', String(args.rounds), '--warmup', String(memoryWarmup)], { encoding: 'utf8' });
      mem[side] = JSON.parse(out);
    }
    const mb = (k) => (k / 1024).toFixed(1);
    const grow = (m) => m.peak - m.before;
    console.log(`round  peak memory above the start (child process per side, ${memoryWarmup + args.rounds} round trips): ` +
      `cirrolanode ${mb(grow(mem.ours))} MB (peak ${mb(mem.ours.peak)} MB), ` +
      `protobufjs ${mb(grow(mem.peer))} MB (peak ${mb(mem.peer.peak)} MB), ` +
      `ratio ${(grow(mem.ours) / grow(mem.peer)).toFixed(2)}`);
  }
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exitCode = 1;
});
