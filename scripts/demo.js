#!/usr/bin/env node
'use strict';
// The main job of the add-ons as a script author sees it: start up in the
// front end's order, sign in, list the root folder, create, rename, move and
// delete a folder, restore it from the recycle bin, and show a failure with
// its error text. Each step is printed as it happens.
//   node scripts/demo.js --server http://127.0.0.1:PORT
// The add-on traces its work on standard output; with DEMO_STEPS_FD=n set the
// steps go to file descriptor n instead, so that the two can be told apart.
const fs = require('node:fs');
const { addonPath } = require('../testing/addons');
const { ROOT, parseServer, startUp, call, signIn } = require('../testing/demo/session');

const stepsFd = process.env.DEMO_STEPS_FD ? Number(process.env.DEMO_STEPS_FD) : 1;
const print = (line) => fs.writeSync(stepsFd, `${line}\n`);
let step = 0;
const say = (text) => print(`${String(++step).padStart(2)}. ${text}`);
const detail = (text) => print(`      ${text}`);

function usage(message) {
  if (message) console.error(`demo: ${message}`);
  console.error('usage: node scripts/demo.js --server http://HOST:PORT');
  process.exit(2);
}

function describeFailure(sdk, code) {
  const text = sdk.getErrCodeInfo(code);
  return `code ${code}: ${text ? `"${text}"` : '(no text for this code)'}`;
}

async function main() {
  const args = process.argv.slice(2);
  let server;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--server' && i + 1 < args.length) server = args[++i];
    else usage(`unknown argument ${args[i]}`);
  }
  if (!server) usage('no server given');
  let where;
  try {
    where = parseServer(server);
  } catch (e) {
    // One line for a mistyped address: nothing has started yet.
    console.error(`demo: ${e.message}`);
    process.exit(2);
  }
  const { host, port } = where;

  const addon = require(addonPath('cirrolanode'));
  const app = startUp(addon, { host, port, id: 1, appInfo: { appId: 1, appVersion: '1.0.0', channel: 'demo' } });
  const { kls, sdk } = app;
  say(`started up against ${host}:${port}: KlsSDKJSObject + AppInfoObject, CirrolaContextV8 + SetKlsSDK,`);
  detail(`CirrolaSDKV8(1) with registerContext and registerGlobalContext (SDK version ${sdk.version()})`);

  let failed = false;
  const check = (code, what) => {
    if (code === 0) return true;
    failed = true;
    detail(`FAILED to ${what}: ${describeFailure(sdk, code)}`);
    return false;
  };

  try {
    const login = await signIn(kls, 'demo-ticket');
    if (!login.ok) {
      failed = true;
      say(`sign-in failed${login.error ? `: ${login.error.GetKlsDesc() || login.error.GetSdkDesc()}` : ''}`);
      return;
    }
    say(`signed in (login value ${login.value})`);
    for (const n of login.notices) detail(`notice: ${n}`);

    const list = async (key, title) => {
      const [code, dirs, files] = await call(sdk, 'fetchDirFileList', key);
      if (!check(code, `list ${title}`)) return null;
      say(`${title}: ${dirs.length} folder(s), ${files.length} file(s)`);
      for (const d of dirs) detail(`[folder] ${d.dir_name()}`);
      for (const f of files) detail(`[file]   ${f.filename()} (${f.file_size()} bytes)`);
      return { dirs, files };
    };

    const root = await list(ROOT, 'root folder');
    if (!root) return;

    const [c1, made] = await call(sdk, 'createDir', ROOT, 'Demo folder');
    if (!check(c1, 'create "Demo folder"')) return;
    const key = made.dir_key();
    say(`created folder "${made.dir_name()}" (key ${key})`);

    const renamed = new addon.DirItem();
    renamed.set_dir_key(key);
    renamed.set_pdir_key(ROOT);
    renamed.set_dir_name('Demo folder (renamed)');
    const [c2] = await call(sdk, 'modifyDir', made, renamed);
    if (!check(c2, 'rename the folder')) return;
    say('renamed it to "Demo folder (renamed)"');

    const archive = root.dirs.find((d) => d.dir_name() === 'Archive') || root.dirs[0];
    if (!archive) { failed = true; say('the root has no folder to move into'); return; }
    const [c3, movedDirs] = await call(sdk, 'moveDirFile', [renamed], [], ROOT, archive.dir_key());
    if (!check(c3, 'move the folder')) return;
    say(`moved it into "${archive.dir_name()}" (${movedDirs} folder moved)`);
    await list(archive.dir_key(), `folder "${archive.dir_name()}"`);

    const moved = new addon.DirItem();
    moved.set_dir_key(key);
    moved.set_pdir_key(archive.dir_key());
    moved.set_dir_name('Demo folder (renamed)');
    const [c4, deletedDirs] = await call(sdk, 'deleteDirFile', [moved], []);
    if (!check(c4, 'delete the folder')) return;
    say(`deleted it into the recycle bin (${deletedDirs} folder deleted)`);

    const [c5, bin] = await call(sdk, 'fetchRecycleList', new addon.DiskRecycleListMsgReq());
    if (!check(c5, 'list the recycle bin')) return;
    say(`recycle bin: ${bin.dir_list().map((d) => `"${d.dir_name()}"`).join(', ') || 'empty'}`);

    const restore = new addon.DiskRecycleDirFileBatchRestoreMsgReq();
    const item = new addon.DiskRecycleDirRestoreReqItem();
    item.set_recycle_dir_key(key);
    restore.set_dir_list([item]);
    const [c6, restored] = await call(sdk, 'restoreRecycleItem', restore);
    if (!check(c6, 'restore the folder')) return;
    const back = restored.dir_list().map((d) => `"${d.restore_dir_name()}" (result ${d.retcode()})`).join(', ');
    say(`restored from the recycle bin: ${back}`);
    await list(archive.dir_key(), `folder "${archive.dir_name()}"`);

    const [c7] = await call(sdk, 'createDir', archive.dir_key(), 'Demo folder (renamed)');
    say('creating a second "Demo folder (renamed)" in the same place fails, as it should:');
    if (c7 === 0) { failed = true; detail('UNEXPECTED: it succeeded'); return; }
    detail(`${describeFailure(sdk, c7)}  (text from getErrCodeInfo)`);

    const [c8] = await call(sdk, 'fetchDir', 'ffffffff');
    say('fetching a folder that does not exist fails too:');
    if (c8 === 0) { failed = true; detail('UNEXPECTED: it succeeded'); return; }
    detail(`${describeFailure(sdk, c8)}  (text from getErrCodeInfo)`);
  } finally {
    app.close();
    say(failed ? 'done, with failures' : 'done');
    process.exitCode = failed ? 1 : 0;
  }
}

main().catch((e) => { console.error(`demo: ${e.stack || e}`); process.exitCode = 1; });
