'use strict';
// Building and converting a listing of 10,000 file records from and to plain
// objects: the script classes of cirrolanode (DiskFileBatchQueryMsgRsp with
// its list of FileItem) against protobufjs doing the same work on the same
// schema, in the same run.
//
//   BUILD_DIR=build node bench/jsmsg/listing.js [records] [rounds]
const path = require('path');
const protobuf = require('protobufjs');
const { load, top } = require('../../testing/addons');

const records = Number(process.argv[2] || 10000);
const rounds = Number(process.argv[3] || 15);

const cz = load('cirrolanode');
const root = new protobuf.Root().loadSync(path.join(top, 'proto', 'cirrola_lite_message.proto'), { keepCase: true });
const Listing = root.lookupType('cirrola.DiskFileBatchQueryMsgRsp');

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

const plainHex = { file_list: Array.from({ length: records }, (_, i) => record(i, (h) => h)) };
const plainB64 = { file_list: Array.from({ length: records }, (_, i) => record(i, toB64)) };
const toObjectOptions = { longs: Number, bytes: String, defaults: false };

function cirrolanodeRound() {
  const msg = new cz.DiskFileBatchQueryMsgRsp(plainHex);
  return msg.toJsObject();
}
function protobufjsRound() {
  const msg = Listing.fromObject(plainB64);
  return Listing.toObject(msg, toObjectOptions);
}

// Both produce the same listing.
const a = cirrolanodeRound();
const b = protobufjsRound();
if (a.file_list.length !== records || b.file_list.length !== records ||
    a.file_list[123].filename !== b.file_list[123].filename ||
    a.file_list[123].file_sha !== Buffer.from(b.file_list[123].file_sha, 'base64').toString('hex')) {
  throw new Error('the two sides disagree');
}

// Rounds alternate between the two sides, so that a change in the machine's
// load during the run weighs on both alike; the medians are compared.
function median(times) {
  const sorted = [...times].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)];
}
function timed(fn) {
  const t0 = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - t0) / 1e6;
}
for (let i = 0; i < 3; i++) { cirrolanodeRound(); protobufjsRound(); }
const oursTimes = [];
const peerTimes = [];
for (let r = 0; r < rounds; r++) {
  oursTimes.push(timed(cirrolanodeRound));
  peerTimes.push(timed(protobufjsRound));
}
const ours = median(oursTimes);
const peer = median(peerTimes);

console.log(`command: BUILD_DIR=${process.env.BUILD_DIR || 'build'} node bench/jsmsg/listing.js ${records} ${rounds}`);
console.log(`work: ${records} FileItem records in DiskFileBatchQueryMsgRsp, plain object -> message -> plain object`);
console.log(`cirrolanode (czv8 classes): ${ours.toFixed(1)} ms per round (median of ${rounds})`);
console.log(`protobufjs ${require('protobufjs/package.json').version} fromObject+toObject: ${peer.toFixed(1)} ms per round (median of ${rounds})`);
console.log(`ratio cirrolanode / protobufjs: ${(ours / peer).toFixed(2)}`);
