'use strict';
// Folder listings answered from a table of keys, for the scripted case action
// "tree": trees a real drive never forms (a folder that lists itself or one of
// its ancestors, a folder under two parents) and chains far deeper than a
// drive would hold, each listing made when asked for.
//   { "command": 2222 | 28410, "times": 0, "action": "tree",
//     "folders": { "<key hex>": ["<child key hex>", ...] },   // any key, also an ancestor's
//     "files": { "<key hex>": n },                            // n files in that folder
//     "chain": n,        // folder 00000000+i (8 hex digits) lists folder i+1 while i+1 < n
//     "limit": n }       // past n listings of the case: business code 1050
// 28410 (the safe box's listing) answers in its safe_rsp with the request's token.

const LIMIT_PASSED = 1050;
const SAFE_BOX_LIST = 28410;

const chainKey = (i) => i.toString(16).padStart(8, '0');

// The children of folder |key| under case |c|: [child hex keys], file count.
function childrenOf(c, key) {
  const dirs = (c.folders && c.folders[key]) ? [...c.folders[key]] : [];
  if (c.chain && /^[0-9a-f]{8}$/.test(key)) {
    const i = parseInt(key, 16);
    if (i + 1 < c.chain) dirs.push(chainKey(i + 1));
  }
  return { dirs, files: Number((c.files && c.files[key]) || 0) };
}

// The response body of |command| for request body |req| under case |c|.
function treeAnswer(c, command, req) {
  c.listed = (c.listed || 0) + 1;
  if (c.limit && c.listed > c.limit) return { bizCode: LIMIT_PASSED, bizDesc: `${LIMIT_PASSED}|listing limit passed` };
  const safe = command === SAFE_BOX_LIST;
  const list = safe ? (req && req.safe_req) : req;
  const key = list && list.dir_key ? Buffer.from(list.dir_key).toString('hex') : '';
  const { dirs, files } = childrenOf(c, key);
  const bytes = (h) => Buffer.from(h, 'hex');
  const rsp = {
    finish_flag: true, overflow_flag: false, server_version: 'v1',
    cur_dir_item: { dir_key: bytes(key), dir_name: `d${key}` },
    diritem_items: dirs.map((d) => ({ dir_key: bytes(d), dir_name: `d${d}`, pdir_key: bytes(key) })),
    fileitem_items: Array.from({ length: files }, (_, i) => ({
      file_id: `${key}-${i}`, filename: `f${i}`, file_size: 1, pdir_key: bytes(key) })),
  };
  return safe ? { safe_rsp: rsp, safe_token: req && req.safe_token } : rsp;
}

module.exports = { treeAnswer, chainKey, LIMIT_PASSED };
