'use strict';
// Test videos made with ffmpeg at test time: four coloured quadrants (red top
// left, green top right, blue bottom left, white bottom right) with a tone,
// H.264 and AAC in MP4 with its index in front (playable while it streams).
// { timeBar: true } burns the media time into the picture: a strip across
// it (a twelfth of the height, its top at 60 % of the height) that fills
// with white from the left, reaching its right end at the video's end
// (barTime reads it back from a screenshot; the player's panels and its
// loading animation leave it free).
// { audio: false } makes a video without a sound track; { faststart: false }
// one with its index at the end (a player reads the start, the end, and the
// start again before its first picture). { kbps: n } fills the quadrants with
// grain that changes every frame and encodes the video at about n kbit/s (a
// bit rate a network can be slower than; the pattern's colours and the time
// bar stay readable).
const { execFileSync } = require('node:child_process');

const QUADRANTS = {
  topLeft: [255, 0, 0],
  topRight: [0, 255, 0],
  bottomLeft: [0, 0, 255],
  bottomRight: [255, 255, 255],
};

// gop: frames between key frames.
function makeTestVideo(file, { seconds = 12, width = 320, height = 180, rate = 25, gop = rate, timeBar = false,
                               audio = true, faststart = true, kbps = 0 } = {}) {
  const w = width / 2, h = height / 2;
  const colour = (c, size = `${w}x${h}`) => ['-f', 'lavfi', '-i', `color=c=${c}:s=${size}:d=${seconds}:r=${rate}`];
  const strip = Math.round(height / 12);
  const top = Math.round(height * 0.6);
  const inputs = [...colour('red'), ...colour('lime'), ...colour('blue'), ...colour('white')];
  let graph = '[0][1][2][3]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0';
  if (kbps > 0) graph += ',noise=alls=24:allf=t';
  if (timeBar) {
    inputs.push(...colour('white', `${width}x${strip}`));
    graph += `,drawbox=x=0:y=${top}:w=iw:h=${strip}:color=black:t=fill[q];[q][4]overlay=x='-w+W*t/${seconds}':y=${top}:shortest=1`;
  }
  graph += '[v]';
  const sound = audio ? ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`] : [];
  const soundIndex = inputs.length / 4;
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y', ...inputs, ...sound,
    '-filter_complex', graph,
    '-map', '[v]', ...(audio ? ['-map', String(soundIndex), '-c:a', 'aac'] : []),
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', String(gop),
    ...(kbps > 0 ? ['-preset', 'veryfast', '-b:v', `${kbps}k`, '-maxrate', `${kbps}k`, '-bufsize', `${kbps}k`] : []),
    ...(faststart ? ['-movflags', '+faststart'] : []), file,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { file, seconds, width, height, timeBar, audio, bytes: require('node:fs').statSync(file).size };
}

// The media time (ms) a screenshot of the picture shows, read from the time
// bar of a { timeBar: true } video: the bright part of the strip's middle
// row against the picture's width. The picture is found by its quadrants
// (it may be scaled with borders, its top and bottom under the player's
// panels): red's left edge, green's right edge, and the strip's black right
// end below green. null when no picture of such a video shows.
function barTime(shot, seconds) {
  const red = (p) => p[0] > 150 && p[1] < 100 && p[2] < 100;
  const green = (p) => p[1] > 150 && p[0] < 100 && p[2] < 100;
  const upper = Math.floor(shot.height / 4);
  let left = -1, right = -1;
  for (let x = 0; x < shot.width; x++) {
    const p = shot.pixel(x, upper);
    if (left < 0 && red(p)) left = x;
    if (green(p)) right = x;
  }
  if (left < 0 || right <= left) return null;
  // The strip's right end is black until the video's end: its rows are the
  // black run in the picture's right column below the green quadrant.
  const column = right - 2;
  const dark = (p) => p[0] + p[1] + p[2] < 150;
  let y0 = upper;
  while (y0 < shot.height && !dark(shot.pixel(column, y0))) y0++;
  let y1 = y0;
  while (y1 < shot.height && dark(shot.pixel(column, y1))) y1++;
  if (y0 >= shot.height || y1 - y0 < 2) return null;
  const y = Math.floor((y0 + y1) / 2);
  let bright = 0;
  for (let x = left; x <= right; x++) {
    const [r, g, b] = shot.pixel(x, y);
    if (r + g + b > 384) bright++;
  }
  return Math.round((bright / (right - left + 1)) * seconds * 1000);
}

// What a screenshot of the picture area shows: 'black', 'broken' (neither
// black nor the test pattern with a readable time bar: a smear of broken
// decoding), or the picture's time in ms.
function pictureState(shot, seconds) {
  if (shot.width < 20 || shot.height < 20) return 'black';
  // Black: the band between the panels, the loading animation's middle left
  // out.
  let dark = 0, seen = 0;
  for (let i = 0; i < 10; i++) {
    for (let j = 0; j < 6; j++) {
      const fx = (i + 0.5) / 10, fy = 0.25 + (j + 0.5) * (0.5 / 6);
      if (fx > 0.35 && fx < 0.65 && fy > 0.35 && fy < 0.65) continue;
      const [r, g, b] = shot.pixel(Math.floor(shot.width * fx), Math.floor(shot.height * fy));
      seen++;
      if (r + g + b < 60) dark++;
    }
  }
  if (dark >= seen * 0.9) return 'black';
  // The mean colour of a patch in each quadrant (the grain averages out),
  // clear of the panels over the picture's top and bottom and of the time
  // bar (its top at 60 % of the height).
  const w = shot.width, h = shot.height;
  const spots = { topLeft: [w / 4, 0.3 * h], topRight: [(3 * w) / 4, 0.3 * h], bottomLeft: [w / 4, 0.55 * h],
                  bottomRight: [(3 * w) / 4, 0.55 * h] };
  for (const [name, [cx, cy]] of Object.entries(spots)) {
    const mean = [0, 0, 0];
    for (let dx = -4; dx <= 4; dx++) {
      for (let dy = -4; dy <= 4; dy++) {
        const p = shot.pixel(Math.floor(cx) + dx, Math.floor(cy) + dy);
        for (let i = 0; i < 3; i++) mean[i] += p[i] / 81;
      }
    }
    if (mean.some((v, i) => Math.abs(v - QUADRANTS[name][i]) > 70)) return 'broken';
  }
  const t = barTime(shot, seconds);
  return t === null ? 'broken' : t;
}

module.exports = { makeTestVideo, barTime, pictureState, QUADRANTS };
