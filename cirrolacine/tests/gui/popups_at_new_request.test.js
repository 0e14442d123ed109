'use strict';
// A popup or menu opened by a real click over one video (the speed menu of a
// member and of another account, the volume popup, the definition menu) is
// closed when the desktop client asks for the next video; the button opens
// it again with one click over the new video (and closes it with the next).
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startXvfb, xdotool } = require('../../../testing/gui');
const { makeServerPki } = require('../support/pki');
const { makeTestVideo } = require('../support/video');
const { VideoServer } = require('../support/video_server');
const { makeHome, startPlayer } = require('../support/player');

let xvfb, work, pki, server;

before(async () => {
  xvfb = await startXvfb({ width: 1280, height: 1024 });
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'cirrolacine-popups-'));
  pki = makeServerPki(path.join(work, 'pki'));
  const video = makeTestVideo(path.join(work, 'v.mp4'), { seconds: 60, gop: 25 });
  server = await new VideoServer(pki).start();
  server.addFile('/v/a.mp4', video.file, 'sid=p');
  server.addFile('/v/a-hd.mp4', video.file, '=');
});

after(async () => {
  if (server) await server.stop();
  if (xvfb) await xvfb.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const POPUPS = ['SpeedSelectFrame', 'SpeedSelectFrameNoVip', 'PopupSoundFrame', 'VideoSelectFrame'];

const CASES = [
  { what: 'the speed menu of a member', button: 'SpeedButton', popup: 'SpeedSelectFrame', vipLevel: 2 },
  { what: 'the speed menu of another account', button: 'SpeedButton', popup: 'SpeedSelectFrameNoVip', vipLevel: 1 },
  { what: 'the volume popup', button: 'SoundBtn', popup: 'PopupSoundFrame', vipLevel: 2 },
  { what: 'the definition menu', button: 'OriginalButton', popup: 'VideoSelectFrame', vipLevel: 1 },
];

test('a new play request closes every popup and menu', async (t) => {
  const p = await startPlayer({ xvfb, home: makeHome(path.join(work, 'home')), caFile: pki.caFile });
  t.after(() => p.stop());
  const x = xdotool(xvfb.env);
  let played = 0;
  const play = async (vipLevel) => {
    const title = `视频${++played}`;
    assert.strictEqual(await p.client.player.play({
      fileId: `p${played}`, title, sourceUrl: server.url('/v/a.mp4'), hdUrl: server.url('/v/a-hd.mp4'),
      cookie: 'sid=p', vipLevel, uin: 41,
    }), 1);
    await p.waitFor((tr) => p.text(tr, 'VideoTitle') === title, `the title ${title}`);
    return p.waitPlaying(`${title} to play`);
  };

  for (const c of CASES) {
    await t.test(c.what, async () => {
      try {
        await play(c.vipLevel);
        await p.clickIn(x, 'BottomPanel', c.button);
        await p.waitFor((tr) => p.shown(tr, c.popup), `${c.popup} to open`);
        // The next video, asked for while the popup is open over this one.
        const tree = await play(c.vipLevel);
        const open = POPUPS.filter((name) => p.shown(tree, name));
        assert.deepStrictEqual(open, [], `open over the next video: ${open.join(', ')}`);
        // The window knows it closed: one click opens it again.
        await p.clickIn(x, 'BottomPanel', c.button);
        await p.waitFor((tr) => p.shown(tr, c.popup), `${c.popup} to open again over the next video`);
      } finally {
        // Closed by its button for the next case, whatever this one found.
        if (p.shown(await p.hook.tree(), c.popup)) {
          await p.clickIn(x, 'BottomPanel', c.button);
          await p.waitFor((tr) => !p.shown(tr, c.popup), `${c.popup} to close`);
        }
      }
    });
  }
});
