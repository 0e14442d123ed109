'use strict';
// Test videos made with ffmpeg at test time: four coloured quadrants (red top
// left, green top right, blue bottom left, white bottom right) with a tone,
// H.264 and AAC in MP4 with its index in front (playable while it streams).
const { execFileSync } = require('node:child_process');

const QUADRANTS = {
  topLeft: [255, 0, 0],
  topRight: [0, 255, 0],
  bottomLeft: [0, 0, 255],
  bottomRight: [255, 255, 255],
};

// gop: frames between key frames.
function makeTestVideo(file, { seconds = 12, width = 320, height = 180, rate = 25, gop = rate } = {}) {
  const w = width / 2, h = height / 2;
  const colour = (c) => ['-f', 'lavfi', '-i', `color=c=${c}:s=${w}x${h}:d=${seconds}:r=${rate}`];
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    ...colour('red'), ...colour('lime'), ...colour('blue'), ...colour('white'),
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-filter_complex', '[0][1][2][3]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[v]',
    '-map', '[v]', '-map', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', String(gop), '-c:a', 'aac',
    '-movflags', '+faststart', file,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  return { file, seconds, width, height };
}

module.exports = { makeTestVideo, QUADRANTS };
