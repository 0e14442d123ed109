'use strict';
// The QR picture is the sign-on service's bytes: one of a few dozen bytes
// that declares 20000 by 20000 pixels (GIF, run-length BMP, PNG, JPEG; 1.2 to
// 1.6 GB decoded) is refused before its pixels are allocated. The login
// window shows its QR tab without the picture, its peak memory stays small,
// and a real code is still drawn afterwards.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const zlib = require('node:zlib');
const { findIn, waitUntil } = require('../../../testing/gui');
const { screenshotDrawn } = require('./login_app');
const { startDesk, stopDesk, WINDOW, openWindow, toTab, inkPixels } = require('./panel_app');

const SIDE = 20000;

function le16(v) { return [v & 0xff, (v >> 8) & 0xff]; }
function le32(v) { return [...le16(v & 0xffff), ...le16(v >>> 16)]; }
function be32(v) { return [(v >>> 24) & 0xff, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff]; }

function gif(w, h) {
  return Buffer.from([...Buffer.from('GIF89a'), ...le16(w), ...le16(h), 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
    0x2c, 0, 0, 0, 0, ...le16(w), ...le16(h), 0, 2, 2, 0x44, 0x01, 0, 0x3b]);
}

function rleBmp(w, h) {
  const rle = [2, 0, 0, 1];
  return Buffer.from([0x42, 0x4d, ...le32(58 + rle.length), ...le32(0), ...le32(58), ...le32(40), ...le32(w),
    ...le32(h), ...le16(1), ...le16(8), ...le32(1), ...le32(rle.length), ...le32(0), ...le32(0), ...le32(1),
    ...le32(0), 0, 0, 0, 0, ...rle]);
}

function png(w, h) {
  const chunk = (type, body) => {
    const data = Buffer.concat([Buffer.from(type), Buffer.from(body)]);
    return Buffer.concat([Buffer.from(be32(body.length)), data, Buffer.from(be32(zlib.crc32(data)))]);
  };
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', [...be32(w), ...be32(h), 8, 6, 0, 0, 0]),
    chunk('IDAT', [0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01]), chunk('IEND', [])]);
}

// An 8 by 8 grey baseline JPEG whose frame header is changed to the sides.
function jpeg(w, h) {
  const j = Buffer.from('ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c19' +
    '12130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc0000b0800080008010111' +
    '00ffc40014000100000000000000000000000000000002ffc40014100100000000000000000000000000000000ffda0008010100003f' +
    '002fffd9', 'hex');
  const sof = j.indexOf(Buffer.from([0xff, 0xc0]));
  j.writeUInt16BE(h, sof + 5);
  j.writeUInt16BE(w, sof + 7);
  return j;
}

// Peak resident memory of a process in KiB.
function peakKiB(pid) {
  return Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

let xvfb;
let svc;
before(async () => ({ xvfb, svc } = await startDesk({
  screen: { width: 1024, height: 768 }, config: { iterations: 1000 },
})));
after(() => stopDesk({ xvfb, svc }));

async function qrTasks() {
  return (await svc.client.get('/test/qr/tasks')).length;
}

// The login window on its QR tab, once the tab's QR task is made and its
// answer (with the picture) has had a moment to reach the window.
async function qrTab(t, picture) {
  await svc.client.post('/test/qr/picture', { picture: picture ? picture.toString('hex') : '' });
  const before = await qrTasks();
  const { client, hook } = await openWindow(t, { xvfb, svc });
  const win = await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame', 'the QR tab');
  await waitUntil(async () => (await qrTasks()) > before, 'a QR task');
  await new Promise((r) => setTimeout(r, 1000));
  return { client, hook, win };
}

test('QR pictures declaring 20000 by 20000 pixels are refused within 300 MiB', async (t) => {
  const cases = [['GIF', gif(SIDE, SIDE)], ['run-length BMP', rleBmp(SIDE, SIDE)], ['PNG', png(SIDE, SIDE)],
    ['JPEG', jpeg(SIDE, SIDE)]];
  for (const [name, picture] of cases) {
    await t.test(`${name} (${picture.length} bytes)`, async (t) => {
      const { client, hook, win } = await qrTab(t, picture);
      // Drawn twice after the picture came: each paint reads it.
      const qr = findIn(win, 'QR_CODE');
      for (let i = 0; i < 2; ++i) {
        const shot = await screenshotDrawn(hook, WINDOW);
        assert.strictEqual(inkPixels(shot, qr.rect, 60), 0, 'nothing of the picture drawn');
      }
      const peak = peakKiB(client.child.pid);
      assert.ok(peak < 300 * 1024, `peak ${peak} KiB`);
      await client.login.exit();
      assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    });
  }
  await t.test('a real code is still drawn', async (t) => {
    const { client, hook, win } = await qrTab(t, null);
    const qr = findIn(win, 'QR_CODE');
    const area = (qr.rect[2] - qr.rect[0]) * (qr.rect[3] - qr.rect[1]);
    await waitUntil(async () => {
      const dark = inkPixels(await screenshotDrawn(hook, WINDOW), qr.rect, 60);
      return dark > area * 0.15 && dark < area * 0.85;
    }, 'the QR code on the screen');
    await client.login.exit();
    await client.exited;
  });
});

// A progressive grey JPEG of side by side pixels and scans scans: the first
// scan of all AC coefficients repeated, each coding every block as empty in
// a few end-of-band runs, a few dozen bytes (testing/gtest/jpeg_fixture.h
// makes the same for the C++ tests).
function repeatedScanJpeg(side, scans) {
  const out = [0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00, ...new Array(64).fill(1)];
  const hi = side >> 8, lo = side & 0xff;
  out.push(0xff, 0xc2, 0x00, 0x0b, 0x08, hi, lo, hi, lo, 0x01, 0x01, 0x11, 0x00);
  out.push(0xff, 0xc4, 0x00, 0x22, 0x10, 0, 0, 0, 15, ...new Array(12).fill(0));
  for (let r = 0; r < 15; r++) out.push(r << 4);
  const blocks = (side / 8) * (side / 8);
  let acc = 0;
  let nbits = 0;
  const put = (value, count) => {
    for (let b = count - 1; b >= 0; b--) {
      acc = (acc << 1) | ((value >> b) & 1);
      if (++nbits === 8) {
        out.push(acc);
        if (acc === 0xff) out.push(0);
        acc = 0;
        nbits = 0;
      }
    }
  };
  for (let s = 0; s < scans; s++) {
    out.push(0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 1, 63, 0x00);
    for (let left = blocks; left > 0;) {
      const run = Math.min(left, 32767);
      const r = Math.floor(Math.log2(run));
      put(r, 4);
      put(run - 2 ** r, r);
      left -= run;
    }
    while (nbits) put(1, 1);
  }
  out.push(0xff, 0xd9);
  return Buffer.from(out);
}

// CPU seconds a process has used (user and system), from /proc.
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

test('a 4096 by 4096 JPEG of 100 scans costs the login program at most twice one of one scan; tab switches decode nothing', async (t) => {
  const { screenshotDrawn: drawn } = require('./login_app');
  const { loginWindow } = require('./panel_app');
  const used = {};
  for (const scans of [1, 100]) {
    await t.test(`${scans} scan${scans > 1 ? 's' : ''}`, async (t) => {
      const { client, hook } = await qrTab(t, repeatedScanJpeg(4096, scans));
      const decodes = () => hook.tree().then((ws) => findIn(loginWindow(ws), 'QR_CODE').decodes);
      await hook.waitFor((ws) => findIn(loginWindow(ws), 'QR_CODE').decodes >= 1, { what: 'the picture decoded' });
      await drawn(hook, WINDOW);
      const first = await decodes();
      assert.strictEqual(first, 1, 'the picture decoded once');
      // Back and forth between the tabs, each drawn: no decode again.
      for (let i = 0; i < 3; i++) {
        await toTab(xvfb, hook, 'AccountLoginLinkStatic', 'AccountLoginFrame');
        await drawn(hook, WINDOW);
        await toTab(xvfb, hook, 'QCodeLogin', 'MimoCodeLoginFrame');
        await drawn(hook, WINDOW);
      }
      assert.strictEqual(await decodes(), first, 'decodes after three tab switches');
      used[scans] = cpuSeconds(client.child.pid);
      await client.login.exit();
      assert.deepStrictEqual(await client.exited, { code: 0, signal: null });
    });
  }
  console.log(`CPU seconds of the login program: 1 scan ${used[1]}, 100 scans ${used[100]}`);
  assert.ok(used[100] <= 2 * used[1], `100 scans took ${used[100]} s of CPU, one scan ${used[1]} s`);
});
