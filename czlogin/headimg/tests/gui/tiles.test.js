'use strict';
// The fast-login tiles in a real window under Xvfb: head images drawn from
// the cache and from the loopback sign-on service, the hover look and a pick
// with real input, and the tiles moving on.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, HookClient, xdotool, screenCentre, near, findIn, encodeSolidPng, startProgram } =
  require('../../../../testing/gui');
const { startService } = require('../../../../testing/sso_service/client');

const PROBE = process.env.HEADIMG_PROBE;
const DATA = process.env.HEADIMG_TEST_DATA || path.join(__dirname, '..', 'data');

let xvfb;
let service;
let work;

before(async () => {
  assert.ok(PROBE, 'HEADIMG_PROBE names the test program');
  xvfb = await startXvfb();
  service = await startService();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'headimg-'));
  fs.cpSync(path.join(DATA, 'config'), path.join(work, 'package', 'config'), { recursive: true });
  fs.cpSync(path.join(DATA, 'xtml'), path.join(work, 'package', 'xtml'), { recursive: true });
  fs.mkdirSync(path.join(work, 'package', 'theme'), { recursive: true });
});

after(async () => {
  if (service) await service.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The centre colour of the service's head image of an account number.
function serviceColour(uin) {
  const seed = crypto.createHash('sha256').update(String(uin)).digest();
  return [seed[0], seed[1], seed[2]];
}

async function waitUntil(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('head images from the cache and the service, the hover look, a pick and moving on', async () => {
  await service.client.post('/test/reset', {});
  const accounts = {};
  for (const [account, uin] of [['alice', '5000000001'], ['bob', '5000000002'], ['carol', '5000000003']]) {
    await service.client.post('/test/accounts', { account, password: 'pw', uin, nickName: account });
    accounts[account] = uin;
  }
  // Carol's image is in the cache already (a red square).
  const config = fs.mkdtempSync(path.join(work, 'config-'));
  const cache = path.join(config, 'Orvane', 'CirrolaDisk', 'MimoHead');
  fs.mkdirSync(cache, { recursive: true });
  fs.writeFileSync(path.join(cache, `${accounts.carol}.png`), encodeSolidPng(100, 100, [200, 30, 30]));

  const sock = path.join(work, 'hook.sock');
  const app = startProgram(PROBE, ['--package', path.join(work, 'package'), '--service', service.url,
                                   '--entry', `${accounts.alice}:alice:Alice`, '--entry', `${accounts.carol}:carol:Carol`,
                                   '--entry', `${accounts.bob}:bob:Bob`],
                           { env: { ...xvfb.env, GANTRY_TEST_HOOK: sock, XDG_CONFIG_HOME: config }, stdin: true });
  const lines = app.lines;
  const x = xdotool(xvfb.env);
  let hook;
  try {
    hook = await HookClient.connect(sock);
    await app.waitFor((l) => l.ready, 'the window');
    const tiles = async () => {
      const win = (await hook.tree()).find((w) => w.name === 'AvatarTestWnd');
      return { win, tiles: findIn(win, 'FastLoginStackPanel').children };
    };
    const centreOf = (tile) => {
      const [l, t, r, b] = findIn(tile, 'FastLoginUserAvatar').rect;
      return [(l + r) >> 1, (t + b) >> 1];
    };
    const shows = async (i, colour) => {
      const { tiles: ts } = await tiles();
      const s = await hook.screenshot('AvatarTestWnd');
      const [cx, cy] = centreOf(ts[i]);
      return near(s.pixel(cx, cy), colour, 4);
    };

    let { tiles: ts } = await tiles();
    assert.strictEqual(ts.length, 2);
    assert.deepStrictEqual(ts.map((t) => findIn(t, 'FastLoginUserName').text), ['Alice', 'Carol']);
    await waitUntil(() => shows(0, serviceColour(accounts.alice)), 'alice\'s head image from the service');
    await waitUntil(() => shows(1, [200, 30, 30]), 'carol\'s head image from the cache');
    let requests = await service.client.get('/test/avatar/requests');
    assert.deepStrictEqual(requests.map((r) => r.account), ['alice']);
    assert.ok(fs.existsSync(path.join(cache, `${accounts.alice}.png`)));

    // The pointer over carol's picture: the hover look; a click picks her.
    let found = await tiles();
    const c = screenCentre(found.win, findIn(found.tiles[1], 'FastLoginUserAvatar'));
    await x.moveTo(c.x, c.y);
    await waitUntil(async () => {
      const t = (await tiles()).tiles[1];
      return !findIn(t, 'FastLoginUserHoverFrame').hidden && findIn(t, 'FastLoginUserNormalFrame').hidden;
    }, 'the hover look');
    await x.run('click', '1');  // where the pointer is
    await app.waitFor((l) => 'selected' in l, 'the pick');
    assert.deepStrictEqual(lines.filter((l) => 'selected' in l), [{ selected: 1 }]);
    // Away again: the normal look.
    await x.moveTo(found.win.origin[0] + 5, found.win.origin[1] + 5);
    await waitUntil(async () => findIn((await tiles()).tiles[1], 'FastLoginUserHoverFrame').hidden, 'the normal look');

    // One entry on: carol (cache) and bob (service).
    app.send('next');
    await waitUntil(async () => (await tiles()).tiles.map((t) => findIn(t, 'FastLoginUserName').text).join() ===
                                'Carol,Bob', 'the tiles to move on');
    await waitUntil(() => shows(0, [200, 30, 30]), 'carol in the first tile');
    await waitUntil(() => shows(1, serviceColour(accounts.bob)), 'bob\'s head image');
    requests = await service.client.get('/test/avatar/requests');
    assert.deepStrictEqual(requests.map((r) => r.account), ['alice', 'bob']);
  } finally {
    if (hook) hook.end();
    app.kill();
  }
});
