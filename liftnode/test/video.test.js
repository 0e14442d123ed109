'use strict';
// getVideoInfo over libmediainfo, on sample videos made here with ffmpeg.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { addonPath } = require('../../testing/addons');
const { liftnode, makeDir } = require('./harness');

let dir;
let sdk;

function makeVideo(file, { size = '320x240', seconds = 2, metadata = [] } = {}) {
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=10`, '-t', String(seconds),
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p'];
  for (const m of metadata) args.push('-metadata', m);
  execFileSync('ffmpeg', [...args, file], { stdio: 'ignore', timeout: 60000 });
}

before(() => {
  dir = makeDir();
  sdk = new liftnode.kxUploadSDKJS();
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

test('a video with a date and a location gives all six values as strings, in order', () => {
  const file = path.join(dir, 'tagged.mov');
  makeVideo(file, { metadata: ['creation_time=2019-05-03T10:20:30Z', 'location=+37.5090+127.0620/'] });
  const info = sdk.getVideoInfo(file);
  assert.deepEqual(Object.keys(info), ['take_time', 'long_time', 'longitude', 'latitude', 'width', 'height']);
  assert.deepEqual(info, {
    take_time: String(Date.UTC(2019, 4, 3, 10, 20, 30)),
    long_time: '2000',
    longitude: '127.062000',
    latitude: '37.509000',
    width: '320',
    height: '240',
  });
});

test('a video without tags gives only what it has, also under a non-ASCII name', () => {
  const file = path.join(dir, '视频 clip.mp4');
  makeVideo(file, { size: '160x96', seconds: 1 });
  assert.deepEqual(sdk.getVideoInfo(file), { long_time: '1000', width: '160', height: '96' });
});

test('a missing file and a file that is no video give an empty object', () => {
  const text = path.join(dir, 'notes.txt');
  fs.writeFileSync(text, 'not a video at all\n'.repeat(100));
  for (const file of [path.join(dir, 'missing.mov'), text, dir, '']) {
    assert.deepEqual(sdk.getVideoInfo(file), {}, file);
  }
});

test('a path holding a NUL names no file, not even the video before the NUL', () => {
  const file = path.join(dir, 'before-nul.mp4');
  makeVideo(file, { seconds: 1 });
  assert.deepEqual(sdk.getVideoInfo(file), { long_time: '1000', width: '320', height: '240' });
  for (const p of [`${file}\0.txt`, `${file}\0`]) assert.deepEqual(sdk.getVideoInfo(p), {}, JSON.stringify(p));
});

test('getVideoInfo takes only a string path', () => {
  for (const args of [[], [null], [undefined], [12], [{}]]) {
    assert.throws(() => sdk.getVideoInfo(...args), { message: 'the argument do not match' });
  }
});

test('libmediainfo is looked up beside the add-on first', () => {
  // A copy of the add-on with a copy of the library beside it.
  const beside = path.join(dir, 'beside');
  fs.mkdirSync(beside);
  const addon = path.join(beside, 'liftnode.node');
  fs.copyFileSync(addonPath('liftnode'), addon);
  const system = execFileSync('sh', ['-c', 'ldconfig -p | sed -n "s/.*libmediainfo.so.0 (libc6,x86-64) => //p" | head -1'],
    { encoding: 'utf8' }).trim();
  assert.ok(system, 'libmediainfo on the system library path');
  fs.copyFileSync(system, path.join(beside, 'libmediainfo.so.0'));
  const video = path.join(dir, 'beside.mov');
  makeVideo(video, { seconds: 1 });
  const script = `
    const m = require(${JSON.stringify(addon)});
    const info = new m.kxUploadSDKJS().getVideoInfo(${JSON.stringify(video)});
    const maps = require('fs').readFileSync('/proc/self/maps', 'utf8');
    console.log(JSON.stringify({ info, maps: maps.split('\\n').filter((l) => l.includes('libmediainfo')).map((l) => l.split(/\\s+/).pop()) }));`;
  const out = JSON.parse(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 30000 }));
  assert.equal(out.info.width, '320');
  assert.ok(out.maps.length > 0);
  assert.ok(out.maps.every((file) => file === path.join(beside, 'libmediainfo.so.0')), out.maps.join(','));

  // A broken file beside the add-on: the system's library serves instead.
  fs.writeFileSync(path.join(beside, 'libmediainfo.so.0'), 'not a library');
  const fallback = JSON.parse(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 30000 }));
  assert.equal(fallback.info.width, '320');
  assert.ok(fallback.maps.every((file) => !file.startsWith(beside)));
});
