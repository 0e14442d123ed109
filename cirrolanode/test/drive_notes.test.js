'use strict';
// Round trips of the note methods through the loopback drive service and its
// notes: what the SDK sent, what the functions got, and what the SDK's note
// store then answers to the local searches.
const test = require('node:test');
const assert = require('node:assert');
const { hooks, skip, call, callThrowing, driveSuite, sent, lastBody } = require('./drive_fixture');

const ID = 61;
const MUST = {
  array: 'invalid param.param must be array', bool: 'invalid param.param must be bool',
  int32: 'invalid param.param must be int32', uint32: 'invalid param.param must be uint32',
  object: 'invalid param.param must be object', func: 'invalid param.param must be function',
  string: 'invalid param.param must be string',
};
const NOT_FOUND = 1020;
let env;
let notes;
let sdk;
let M;
driveSuite({
  id: ID,
  install: (service) => require('../../testing/drive_service/handlers_note')(service),
  ready: (s) => ({ env, sdk, M, state: notes } = s),
  reset: async () => {
    // The SDK's note store forgets what it knew: the service starts over with
    // the list version at 1, which the store's version is then beyond.
    notes.reset();
    env.service.cases.push({ command: 14030, action: 'answer', rsp: { overflow_flag: true, finish_flag: true, server_version: '1' } });
    await call(sdk, 'fetchNoteList');
    env.service.received.length = 0;
    env.service.cases.length = 0;
  },
});

const plain = (m) => (m === null ? null : m.toJsObject());
// The one request body the service saw last for |command|.
const bodyOf = (command) => lastBody(env.service, command);
// Brings the service's notes into the SDK's note store.
const sync = async () => {
  const got = await call(sdk, 'fetchNoteList');
  assert.strictEqual(got[0], 0);
  return got;
};
const ids = (list) => list.map((n) => n.note_basic_info().note_id());

// ---- the message methods ----

test('checkUploadNote sends a copy of its request and gives the pre-upload answer', { skip }, async () => {
  const req = new M.NotePreUploadMsgReq({ pics: [{ pic_type: 1, pic_md5: 'abcd', pic_size: 10 }], src_files: [{ file_id: 'f1' }] });
  const answer = call(sdk, 'checkUploadNote', req);
  req.pics_at_index(0).set_pic_size(99);
  const [code, rsp] = await answer;
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.NotePreUploadMsgRsp);
  assert.strictEqual(rsp.pics_at_index(0).pic_id(), 'pic-1');
  assert.strictEqual(rsp.pics_at_index(0).pic_size(), 10);
  assert.strictEqual(rsp.dst_files_at_index(0).file_id(), 'f1');
  assert.strictEqual(bodyOf(14007).pics[0].pic_size, 10);
});

test('addNote hands the SDK a note item made of the request\'s content and digest', { skip }, async () => {
  const req = new M.NoteAddMsgReq({
    note_type: 2, note_title: 'Shopping', note_summary: 'milk', note_md5: '00ff10', group_id: 0,
    item_markdown: { markdown_content: '# list\n- milk\n- bread' },
    item_speechnote: { frame_list: [{ timestamp_offset: 1, speech_text: 'buy bread' }] },
  });
  const answer = call(sdk, 'addNote', req);
  // The request was copied: later changes reach neither the service nor the item.
  req.set_note_title('changed');
  req.item_markdown().set_markdown_content('changed');
  const [code, rsp] = await answer;
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.NoteAddMsgRsp);
  assert.strictEqual(rsp.note_id(), 'note-1');
  assert.strictEqual(rsp.note_title(), 'Shopping');
  assert.strictEqual(bodyOf(14001).note_title, 'Shopping');
  // The SDK kept the note it was given: content, digest and the answer's id.
  const [c2, found] = await call(sdk, 'searchNoteFromDB', 'shop', 0);
  assert.strictEqual(c2, 0);
  assert.strictEqual(found.length, 1);
  const note = found[0];
  assert.ok(note instanceof M.NoteItem);
  assert.strictEqual(note.note_basic_info().note_id(), 'note-1');
  assert.strictEqual(note.note_basic_info().note_md5(), '00ff10');
  assert.strictEqual(note.item_markdown().markdown_content(), '# list\n- milk\n- bread');
  assert.strictEqual(note.item_speech_note().frame_list_at_index(0).speech_text(), 'buy bread');
  assert.strictEqual(plain(note).item_article, null);
});

test('addNote with a title only gives the SDK an empty note item', { skip }, async () => {
  const [code, rsp] = await call(sdk, 'addNote', new M.NoteAddMsgReq({ note_type: 0, note_title: 'bare' }));
  assert.strictEqual(code, 0);
  const [, [note]] = await call(sdk, 'searchNoteFromDB', 'bare', 0);
  assert.strictEqual(note.note_basic_info().note_id(), rsp.note_id());
  const o = plain(note);
  for (const f of ['item_article', 'item_htmltext', 'item_scan_doc', 'item_markdown', 'item_speech_note']) assert.strictEqual(o[f], null, f);
  assert.strictEqual(o.note_basic_info.note_md5, null);
});

test('modifyNote replaces the content of the script\'s note item before the call', { skip }, async () => {
  const id = notes.addNote({ note_title: 'old', note_md5: Buffer.from('aa', 'hex') },
    { item_htmltext: { note_html_content: '<p>keep</p>' }, item_article: { note_raw_url: 'http://a' } });
  await sync();
  const [, item] = await call(sdk, 'fetchNoteDetail', id, false);
  const req = new M.NoteModifyMsgReq({ note_id: id, note_type: 1, note_title: 'new', note_md5: 'bbbb',
    item_article: { note_raw_url: 'http://b', note_text_content: 'fresh words' } });
  let answered;
  const answer = new Promise((resolve) => { answered = resolve; });
  assert.strictEqual(sdk.modifyNote(req, item, (...got) => answered(got)), undefined);
  // Seen by the script at once; the rest of the item as it was.
  assert.strictEqual(item.item_article().note_raw_url(), 'http://b');
  assert.strictEqual(item.item_htmltext().note_html_content(), '<p>keep</p>');
  assert.strictEqual(item.note_basic_info().note_md5(), 'aa');
  assert.strictEqual(item.note_basic_info().note_title(), 'old');
  const [code, rsp] = await answer;
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.NoteModifyMsgRsp);
  assert.strictEqual(rsp.note_md5(), 'bbbb');
  const body = bodyOf(14003);
  assert.strictEqual(body.note_title, 'new');
  assert.strictEqual(body.item_article.note_text_content, 'fresh words');
  assert.strictEqual(notes.state.notes.get(id).item_article.note_raw_url, 'http://b');
  // The store holds the modified note.
  const [, hits] = await call(sdk, 'searchNoteContentFromDB', 'fresh', '', 0, 0);
  assert.deepStrictEqual(hits.map((h) => [h[1], h[4], h[5]]), [['article', id, 'new']]);
});

test('modifyNote keeps the changed content when the SDK fails', { skip }, async () => {
  const item = new M.NoteItem({ note_basic_info: { note_id: 'gone' }, item_markdown: { markdown_content: 'before' } });
  const req = new M.NoteModifyMsgReq({ note_id: 'gone', note_type: 0, item_markdown: { markdown_content: 'after' } });
  assert.deepStrictEqual(await call(sdk, 'modifyNote', req, item), [NOT_FOUND]);
  assert.strictEqual(item.item_markdown().markdown_content(), 'after');
});

test('deleteNote moves notes to the recycle bin and out of the store', { skip }, async () => {
  const a = notes.addNote({ note_title: 'first' });
  const b = notes.addNote({ note_title: 'second' });
  await sync();
  const [code, rsp] = await call(sdk, 'deleteNote', new M.NoteDeleteMsgReq({ note_ids: [a, 'nope'] }));
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.NoteDeleteMsgRsp);
  assert.deepStrictEqual(plain(rsp).ret_msg, [{ note_id: a, retcode: 0 }, { note_id: 'nope', retcode: NOT_FOUND }]);
  assert.ok(notes.state.recycle.has(a));
  const [, found] = await call(sdk, 'searchNoteFromDB', '', 0);
  assert.deepStrictEqual(ids(found), [b]);
});

const messageMethods = [
  ['checkUploadNote', () => [new M.NotePreUploadMsgReq()]],
  ['addNote', () => [new M.NoteAddMsgReq({ note_type: 0 })]],
  ['deleteNote', () => [new M.NoteDeleteMsgReq()]],
  ['modifyNote', () => [new M.NoteModifyMsgReq({ note_id: 'x', note_type: 0 }), new M.NoteItem()]],
  ['deleteNoteGroup', () => [new M.NoteGroupItem({ group_id: 1 })]],
  ['modifyNoteGroup', () => [new M.NoteGroupItem({ group_id: 1 }), 'name']],
];

test('a missing message makes each message method return at once', { skip }, async () => {
  let called = false;
  const fn = () => { called = true; };
  for (const [method, args] of messageMethods) {
    const full = args();
    for (let i = 0; i < full.length; i++) {
      if (typeof full[i] === 'string') continue;
      for (const missing of [null, undefined]) {
        const a = full.slice();
        a[i] = missing;
        assert.strictEqual(sdk[method](...a, fn), undefined, `${method} argument ${i}`);
      }
      const wrong = full.slice();
      wrong[i] = i === 0 && method !== 'deleteNoteGroup' && method !== 'modifyNoteGroup' ? new M.NoteItem() : new M.FileItem();
      assert.throws(() => sdk[method](...wrong, fn), { message: MUST.object }, `${method} argument ${i}`);
    }
  }
  await call(sdk, 'fetchNoteGroupList');
  assert.strictEqual(called, false);
  assert.deepStrictEqual(env.service.received.map((e) => e.command), [14011]);
});

test('a failed request gives the code alone, in every result family', { skip }, async () => {
  const failing = [
    ['addNote', 14001, [new M.NoteAddMsgReq({ note_type: 0 })]],
    ['fetchNoteList', 14030, []],
    ['fetchNoteDetail', 14005, ['x', false]],
    ['fetchFixedNoteInfo', 14030, [0]],
    ['starNote', 14009, ['x', true]],
    ['fetchNoteGroupList', 14011, []],
    ['moveNoteToGroup', 14015, [[], 0]],
    ['fetchRecycleNoteList', 14016, [0, 10, false]],
    ['clearRecycleNoteList', 14018, [[], 1]],
  ];
  for (const [method, command, args] of failing) {
    env.service.cases.push({ command, action: 'business', bizCode: 77, bizDesc: '77|busy', times: 1 });
    assert.deepStrictEqual(await call(sdk, method, ...args), [77], method);
  }
});

// ---- lists, details and the store ----

test('fetchNoteList gives the changed notes, keeps them, and asks from its version on', { skip }, async () => {
  const a = notes.addNote({ note_title: 'a' });
  const b = notes.addNote({ note_title: 'b' });
  const [code, list, finished, from] = await sync();
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(ids(list), [a, b]);
  assert.ok(list[0] instanceof M.NoteItem);
  assert.strictEqual(finished, true);
  assert.strictEqual(from, 0);
  assert.strictEqual(bodyOf(14030).local_version, '1');
  // Nothing changed: an empty list, asked from the service's version on.
  assert.deepStrictEqual(await call(sdk, 'fetchNoteList'), [0, [], true, 0]);
  assert.strictEqual(bodyOf(14030).local_version, String(notes.state.version));
  // A note deleted elsewhere comes as a deleted record and leaves the store.
  await call(sdk, 'deleteNote', new M.NoteDeleteMsgReq({ note_ids: [a] }));
  notes.addNote({ note_title: 'c' });
  const [, changed] = await sync();
  assert.deepStrictEqual(changed.map((n) => [n.note_basic_info().note_title(), n.note_basic_info().deleted()]), [['a', 1], ['c', 0]]);
  const [, stored] = await call(sdk, 'searchNoteFromDB', '', 0);
  assert.deepStrictEqual(stored.map((n) => n.note_basic_info().note_title()).sort(), ['b', 'c']);
});

test('searchNoteFromDB matches titles and summaries literally, whatever the text holds', { skip }, async () => {
  notes.addNote({ note_title: '100% sure' });
  notes.addNote({ note_title: '1000 items' });
  notes.addNote({ note_title: 'a_b' });
  notes.addNote({ note_title: 'axb', note_summary: 'it\'s "quoted"; DROP TABLE notes; --' });
  notes.addNote({ note_title: 'back\\slash' });
  await sync();
  const titles = async (text, limit = 0) => {
    const [code, list] = await call(sdk, 'searchNoteFromDB', text, limit);
    assert.strictEqual(code, 0);
    return list.map((n) => n.note_basic_info().note_title()).sort();
  };
  assert.deepStrictEqual(await titles('100%'), ['100% sure']);
  assert.deepStrictEqual(await titles('a_b'), ['a_b']);
  assert.deepStrictEqual(await titles('SURE'), ['100% sure']);
  assert.deepStrictEqual(await titles('\\'), ['back\\slash']);
  assert.deepStrictEqual(await titles('"quoted"; DROP TABLE notes; --'), ['axb']);
  assert.deepStrictEqual(await titles('nothing like it'), []);
  assert.strictEqual((await titles('', 2)).length, 2);
  assert.strictEqual((await titles('')).length, 5);
  // A text argument of another type: the error, and a search for "".
  const [code, list] = await callThrowing(sdk, 'searchNoteFromDB', MUST.string, 5, 0);
  assert.strictEqual(code, 0);
  assert.strictEqual(list.length, 5);
});

test('searchNoteContentFromDB gives one hit per note as an array of six values', { skip }, async () => {
  const big = notes.addNote({ note_title: 't\u0000x', note_summary: 'sum', note_mtime: require('long').fromString('9223372036854775808', true) },
    { item_markdown: { markdown_content: 'Some text before the needle and some text after it, long enough' } });
  const other = notes.addNote({ note_title: 'needle in the title', note_summary: 's2' });
  notes.addNote({ note_title: 'unrelated' }, { item_htmltext: { note_html_content: 'nothing here' } });
  await sync();
  const [code, hits] = await call(sdk, 'searchNoteContentFromDB', 'NEEDLE', '', 0, 0);
  assert.strictEqual(code, 0);
  assert.strictEqual(hits.length, 2);
  const [first, second] = hits;
  assert.strictEqual(first.length, 6);
  assert.deepStrictEqual(first, ['Some text before the needle and some text after it,', 'markdown', 'sum', 9223372036854775808, big, 't\u0000x']);
  assert.strictEqual(first[5].length, 3);
  assert.deepStrictEqual(second.slice(1), ['title', 's2', second[3], other, 'needle in the title']);
  // One note only; an offset and a limit.
  assert.deepStrictEqual((await call(sdk, 'searchNoteContentFromDB', 'needle', other, 0, 0))[1].map((h) => h[4]), [other]);
  assert.deepStrictEqual((await call(sdk, 'searchNoteContentFromDB', 'needle', '', 1, 0))[1].map((h) => h[4]), [other]);
  assert.deepStrictEqual((await call(sdk, 'searchNoteContentFromDB', 'needle', '', 0, 1))[1].map((h) => h[4]), [big]);
  assert.deepStrictEqual(await call(sdk, 'searchNoteContentFromDB', '%', '', 0, 0), [0, []]);
  // A uint32 given as -1: the error, and 0 (no limit).
  const [c2, all] = await callThrowing(sdk, 'searchNoteContentFromDB', MUST.uint32, 'needle', '', 0, -1);
  assert.strictEqual(c2, 0);
  assert.strictEqual(all.length, 2);
});

test('fetchNoteDetail gives the note and the data source, from the bin when asked', { skip }, async () => {
  const id = notes.addNote({ note_title: 'detail' }, { item_markdown: { markdown_content: 'body' } });
  const [code, note, from] = await call(sdk, 'fetchNoteDetail', id, false);
  assert.strictEqual(code, 0);
  assert.ok(note instanceof M.NoteItem);
  assert.strictEqual(note.item_markdown().markdown_content(), 'body');
  assert.strictEqual(from, 0);
  assert.strictEqual(bodyOf(14005).note_id, id);
  // Kept: the local search finds it without a list.
  assert.strictEqual((await call(sdk, 'searchNoteFromDB', 'detail', 0))[1].length, 1);
  assert.deepStrictEqual(await call(sdk, 'fetchNoteDetail', id, true), [NOT_FOUND]);
  assert.strictEqual(bodyOf(14005).is_from_recycle, true);
  // A flag of another type: the error, and false.
  const [c2] = await callThrowing(sdk, 'fetchNoteDetail', MUST.bool, id, 'yes');
  assert.strictEqual(c2, 0);
  assert.strictEqual(bodyOf(14005).is_from_recycle, undefined);
});

test('fetchAllNoteDetailsFromNetwork fetches the stored notes one by one and counts them', { skip }, async () => {
  const ids3 = [notes.addNote({ note_title: 'a' }), notes.addNote({ note_title: 'b' }), notes.addNote({ note_title: 'c' })];
  await sync();
  env.service.received.length = 0;
  notes.state.notes.get(ids3[0]).item_markdown = { markdown_content: 'filled later' };
  assert.deepStrictEqual(await call(sdk, 'fetchAllNoteDetailsFromNetwork', 0), [0, 3]);
  assert.deepStrictEqual(sent(env.service, 14005).map((b) => b.notedetailmsgreq_body.note_id).sort(), ids3.slice().sort());
  const [, hits] = await call(sdk, 'searchNoteContentFromDB', 'filled', '', 0, 0);
  assert.deepStrictEqual(hits.map((h) => h[4]), [ids3[0]]);
  env.service.received.length = 0;
  assert.deepStrictEqual(await call(sdk, 'fetchAllNoteDetailsFromNetwork', 1), [0, 1]);
  assert.strictEqual(sent(env.service, 14005).length, 1);
  env.service.cases.push({ command: 14005, action: 'business', bizCode: 78, bizDesc: '78|busy', times: 1 });
  assert.deepStrictEqual(await call(sdk, 'fetchAllNoteDetailsFromNetwork', 0), [78]);
});

test('fetchFixedNoteInfo passes its number unsigned and answers an unsigned number', { skip }, async () => {
  notes.addNote({ note_title: 'late', note_mtime: require('long').fromString('9223372036854775808', true) });
  notes.addNote({ note_title: 'early' });
  const [code, version, latest] = await call(sdk, 'fetchFixedNoteInfo', 0);
  assert.strictEqual(code, 0);
  assert.strictEqual(version, String(notes.state.version));
  assert.strictEqual(latest, 9223372036854775808);
  assert.strictEqual(bodyOf(14030).local_version, '0');
  assert.deepStrictEqual(await call(sdk, 'fetchFixedNoteInfo', -1), [0, String(notes.state.version), 0]);
  assert.strictEqual(bodyOf(14030).local_version, '18446744073709551615');
});

test('starNote answers the code alone; the starred list holds the note', { skip }, async () => {
  const id = notes.addNote({ note_title: 'star me' });
  await sync();
  assert.deepStrictEqual(await call(sdk, 'starNote', id, true), [0]);
  assert.deepStrictEqual(bodyOf(14009), { note_id: id, star_flag: 1 });
  const [code, rsp] = await call(sdk, 'fetchStarNoteList');
  assert.strictEqual(code, 0);
  assert.ok(rsp instanceof M.NoteStarListGetMsgRsp);
  assert.strictEqual(rsp.items_size(), 1);
  assert.strictEqual(rsp.items_at_index(0).note_basic_info().note_id(), id);
  const [, [stored]] = await call(sdk, 'searchNoteFromDB', 'star me', 0);
  assert.strictEqual(stored.note_basic_info().star_flag(), 1);
  assert.deepStrictEqual(await call(sdk, 'starNote', id, false), [0]);
  assert.strictEqual(bodyOf(14009).star_flag, 0);
  assert.deepStrictEqual(await call(sdk, 'starNote', 'missing', true), [NOT_FOUND]);
});

// ---- groups ----

test('note groups: add, list, one, rename, delete', { skip }, async () => {
  const [code, group] = await call(sdk, 'addNoteGroup', 'work');
  assert.strictEqual(code, 0);
  assert.ok(group instanceof M.NoteGroupItem);
  assert.strictEqual(group.group_name(), 'work');
  assert.deepStrictEqual(bodyOf(14012), { group_name: 'work' });
  assert.deepStrictEqual(await call(sdk, 'addNoteGroup', 'work'), [1021]);
  const [c2, list, from] = await call(sdk, 'fetchNoteGroupList');
  assert.strictEqual(c2, 0);
  assert.deepStrictEqual(list.map((g) => g.group_name()), ['work']);
  assert.strictEqual(from, 0);
  const [, one] = await call(sdk, 'fetchNoteGroup', group.group_id());
  assert.strictEqual(one.group_name(), 'work');
  assert.deepStrictEqual(await call(sdk, 'fetchNoteGroup', 99), [0, null]);
  const [c3, renamed] = await call(sdk, 'modifyNoteGroup', group, 'job');
  assert.strictEqual(c3, 0);
  assert.strictEqual(renamed.group_name(), 'job');
  assert.deepStrictEqual(bodyOf(14014), { group_id: group.group_id(), src_group_name: 'work', dst_group_name: 'job' });
  // The group object of the script still says "work": the service refuses.
  assert.deepStrictEqual(await call(sdk, 'modifyNoteGroup', group, 'again'), [1022]);
  assert.deepStrictEqual(await call(sdk, 'deleteNoteGroup', renamed), [0]);
  assert.deepStrictEqual(bodyOf(14013), { group_id: group.group_id(), group_name: 'job' });
  assert.deepStrictEqual(await call(sdk, 'deleteNoteGroup', renamed), [NOT_FOUND]);
  assert.strictEqual(notes.state.groups.size, 0);
});

test('moveNoteToGroup sends the ids as texts and gives the results and the group', { skip }, async () => {
  const a = notes.addNote({ note_title: 'a' });
  await sync();
  const [, group] = await call(sdk, 'addNoteGroup', 'g');
  const [code, rets, target] = await call(sdk, 'moveNoteToGroup', [1, a, null], group.group_id());
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(bodyOf(14015), { note_ids: ['1', a, 'null'], dst_group_id: group.group_id() });
  assert.ok(rets[0] instanceof M.RetMsg);
  assert.deepStrictEqual(rets.map(plain), [{ note_id: '1', retcode: NOT_FOUND }, { note_id: a, retcode: 0 }, { note_id: 'null', retcode: NOT_FOUND }]);
  assert.strictEqual(target.group_id(), group.group_id());
  assert.strictEqual(target.note_count(), 1);
  // The store knows the note's group now.
  const [c2, byNote] = await call(sdk, 'fetchNoteGroupByNote', a);
  assert.strictEqual(c2, 0);
  assert.strictEqual(byNote.group_name(), 'g');
  assert.deepStrictEqual(await call(sdk, 'fetchNoteGroupByNote', 'unknown'), [0, null]);
  // Not an array: nothing; a text: the error and nothing.
  assert.deepStrictEqual(await call(sdk, 'moveNoteToGroup', undefined, 0), [0, [], null]);
  assert.deepStrictEqual(bodyOf(14015), { dst_group_id: 0 });
  assert.deepStrictEqual(await callThrowing(sdk, 'moveNoteToGroup', MUST.array, 'note-1', 0), [0, [], null]);
  assert.deepStrictEqual(await call(sdk, 'moveNoteToGroup', [a], 42), [NOT_FOUND]);
  // Texts are cut at their first NUL.
  await call(sdk, 'moveNoteToGroup', ['ab\u0000cd'], 0);
  assert.deepStrictEqual(bodyOf(14015).note_ids, ['ab']);
});

// ---- the recycle bin ----

test('the note recycle bin: list, restore, clear', { skip }, async () => {
  const ids4 = [notes.addNote({ note_title: 'w' }), notes.addNote({ note_title: 'x' }), notes.addNote({ note_title: 'y' }), notes.addNote({ note_title: 'z' })];
  await sync();
  await call(sdk, 'deleteNote', new M.NoteDeleteMsgReq({ note_ids: ids4 }));
  const [code, list, total, finished] = await call(sdk, 'fetchRecycleNoteList', 0, 3, true);
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(ids(list), ids4.slice(0, 3));
  assert.ok(list[0] instanceof M.NoteItem);
  assert.strictEqual(total, 4);
  assert.strictEqual(finished, false);
  assert.deepStrictEqual(bodyOf(14016), { offset: 0, count: 3, order_type: 1 });
  assert.deepStrictEqual((await call(sdk, 'fetchRecycleNoteList', 3, 3, false)).slice(2), [4, true]);

  const [c2, restored] = await call(sdk, 'restoreRecycleNoteList', [ids4[0], 'nope']);
  assert.strictEqual(c2, 0);
  assert.ok(restored[0] instanceof M.NoteRecycleBatchOperRspItem);
  assert.deepStrictEqual(restored.map((r) => r.retcode()), [0, NOT_FOUND]);
  assert.strictEqual(restored[0].item().note_basic_info().note_id(), ids4[0]);
  // The restored note is back in the store.
  assert.strictEqual((await call(sdk, 'searchNoteFromDB', 'w', 0))[1].length, 1);

  const [c3, cleared] = await call(sdk, 'clearRecycleNoteList', [ids4[1]], 0);
  assert.strictEqual(c3, 0);
  assert.deepStrictEqual(cleared.map((r) => r.item().note_basic_info().note_id()), [ids4[1]]);
  assert.deepStrictEqual(bodyOf(14018), { option: 0, note_ids: [ids4[1]] });
  // An option of another type: the error, and option 0.
  const [c4, none] = await callThrowing(sdk, 'clearRecycleNoteList', MUST.int32, [], 'all');
  assert.strictEqual(c4, 0);
  assert.deepStrictEqual(none, []);
  assert.deepStrictEqual(bodyOf(14018), { option: 0 });
  const [, all] = await call(sdk, 'clearRecycleNoteList', undefined, 1);
  assert.strictEqual(all.length, 2);
  assert.strictEqual(notes.state.recycle.size, 0);
});

// ---- the function argument ----

test('a function of another type throws, the operation still runs, nothing is called', { skip }, async () => {
  const settle = async (done) => { while (!done()) await new Promise((resolve) => setTimeout(resolve, 10)); };
  assert.throws(() => sdk.addNoteGroup('quiet', 5), { message: MUST.func });
  await settle(() => notes.state.groups.size === 1);
  assert.strictEqual(sdk.fetchNoteGroupList(), undefined);
  await settle(() => sent(env.service, 14011).length === 1);
  const [, list] = await call(sdk, 'fetchNoteGroupList');
  assert.deepStrictEqual(list.map((g) => g.group_name()), ['quiet']);
});

// ---- the note store on disk ----

test('with a cache path the notes are kept in a database file the sqlite3 shell reads', { skip }, async () => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { execFileSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'drive-notes-'));
  try {
    const other = 62;
    hooks.useLoopback(other, env.port);
    const disk = new M.CirrolaSDKV8(other);
    disk.setCachePath(dir);
    const evil = 'x\'); DROP TABLE notes; --';
    notes.addNote({ note_title: evil, note_summary: 'plain' }, { item_markdown: { markdown_content: 'on disk' } });
    const [code, list] = await call(disk, 'fetchNoteList');
    assert.strictEqual(code, 0);
    assert.strictEqual(list.length, 1);
    const file = path.join(dir, `cirrolasdk_notes_${other}.db`);
    const rows = execFileSync('sqlite3', ['-separator', '|', file, 'SELECT note_id, title, summary, content FROM notes'], { encoding: 'utf8' });
    assert.strictEqual(rows.trim(), `note-1|${evil}|plain|on disk`);
    const [, found] = await call(disk, 'searchNoteFromDB', evil, 0);
    assert.deepStrictEqual(found.map((n) => n.note_basic_info().note_title()), [evil]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('unsigned counts and flags of the answers reach the script as such', { skip }, async () => {
  env.service.cases.push({ command: 14016, action: 'answer', rsp: { total_count: 4294967295, finish_flag: 7, note_item_list: [] } });
  assert.deepStrictEqual(await call(sdk, 'fetchRecycleNoteList', 0, 20, true), [0, [], 4294967295, true]);
  env.service.cases.push({ command: 14030, action: 'answer', rsp: { finish_flag: false, server_version: '9' } });
  assert.deepStrictEqual(await call(sdk, 'fetchNoteList'), [0, [], false, 0]);
  env.service.cases.push({ command: 14015, action: 'answer', rsp: {} });
  assert.deepStrictEqual(await call(sdk, 'moveNoteToGroup', ['a'], 1), [0, [], null]);
});
