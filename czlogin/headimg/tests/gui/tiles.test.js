'use strict';
// The fast-login tiles in a real window under Xvfb: head images drawn from
// the cache and from the loopback sign-on service, the hover look and a pick
// with real input, and the tiles moving on.
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {
  startXvfb, xdotool, screenCentre, near, findIn, encodeSolidPng, startWindowProgram, makeTestPackage, waitUntil,
} = require('../../../../testing/gui');
const { startService } = require('../../../../testing/sso_service/client');

const PROBE = process.env.HEADIMG_PROBE;
const DATA = process.env.HEADIMG_TEST_DATA || path.join(__dirname, '..', 'data');

let xvfb;
let service;
let pkg;

before(async () => {
  assert.ok(PROBE, 'HEADIMG_PROBE names the test program');
  xvfb = await startXvfb();
  service = await startService();
  pkg = makeTestPackage(DATA, 'headimg-');
});

after(async () => {
  if (service) await service.stop();
  if (xvfb) await xvfb.stop();
  if (pkg) pkg.remove();
});

// The centre colour of the service's head image of an account number.
function serviceColour(uin) {
  const seed = crypto.createHash('sha256').update(String(uin)).digest();
  return [seed[0], seed[1], seed[2]];
}

test('head images from the cache and the service, the hover look, a pick and moving on', async () => {
  await service.client.post('/test/reset', {});
  const accounts = {};
  for (const [account, uin] of [['alice', '5000000001'], ['bob', '5000000002'], ['carol', '5000000003']]) {
    await service.client.post('/test/accounts', { account, password: 'pw', uin, nickName: account });
    accounts[account] = uin;
  }
  // Carol's image is in the cache already (a red square).
  const config = fs.mkdtempSync(path.join(pkg.work, 'config-'));
  const cache = path.join(config, 'Orvane', 'CirrolaDisk', 'MimoHead');
  fs.mkdirSync(cache, { recursive: true });
  fs.writeFileSync(path.join(cache, `${accounts.carol}.png`), encodeSolidPng(100, 100, [200, 30, 30]));

  const app = await startWindowProgram(PROBE, ['--package', pkg.package, '--service', service.url,
                                              '--entry', `${accounts.alice}:alice:Alice`,
                                              '--entry', `${accounts.carol}:carol:Carol`,
                                              '--entry', `${accounts.bob}:bob:Bob`],
                                       { xvfb, env: { XDG_CONFIG_HOME: config }, stdin: true, hookDir: pkg.work });
  const { lines, hook } = app;
  const x = xdotool(xvfb.env);
  try {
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
      // Before the window has its size the picture can be smaller (1x1).
      if (cx >= s.width || cy >= s.height) return false;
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
    hook.end();
    app.kill();
  }
});
