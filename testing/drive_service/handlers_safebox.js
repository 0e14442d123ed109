'use strict';
// Answers of the safe box, disk password and verification-code commands.
// The safe box is a drive of its own (a MemoryDrive under its own root key)
// behind a password: setting or verifying the password gives a token, the
// content commands need a live token, a refresh swaps it and a lock ends it.
// Moving in and out takes items between the ordinary drive and the box.
//   const box = require('./handlers_safebox')(service, drive)  // drive: the ordinary MemoryDrive
//   box.box: the safe box's drive; box.state: password, tokens, disk password, sent codes
// Loaded with --handlers it brings its own ordinary drive.

const crypto = require('node:crypto');
const { MemoryDrive } = require('./memory_drive');
const { fail, NOT_FOUND, EXISTS } = require('./service');

const WRONG_PASSWORD = 1030;
const TOKEN_INVALID = 1031;
const NOT_SET = 1032;
const LOCKED_OUT = 1033;
const WRONG_CODE = 1034;
const BAD_REQUEST = 1040;
const RETRIES = 5;
const ROOT = '5afe0001';     // the safe box's directory
const PARENT = '01';         // the directory it hangs below

function hex(b) { return b ? Buffer.from(b).toString('hex') : ''; }
const bytes = (h) => Buffer.from(h, 'hex');

// The safe box's own tree: its keys and file ids never meet the ordinary drive's.
class SafeBoxDrive extends MemoryDrive {
  reset() {
    super.reset();
    this.dirs.clear();
    this.dirs.set(ROOT, { key: ROOT, name: 'safe box', parent: PARENT, ctime: this.clock, mtime: this.clock });
    this.nextKey = 0x5afe0100;
    this.nextBoxFile = 1;
  }

  addFile(parent, name, size = 0, sha = '') {
    const id = `s${this.nextBoxFile++}`;
    const t = this.tick();
    this.files.set(id, { id, name, parent, size, sha, star: 0, starTime: 0, ctime: t, mtime: t });
    return id;
  }
}

// Moves directory |key| with everything below it from |from| to |to|, under |parent|.
function takeDir(from, to, key, parent) {
  const top = from.dirs.get(key);
  for (const d of [top, ...from.descendants(key)]) {
    for (const f of from.children(d.key).files) { from.files.delete(f.id); to.files.set(f.id, f); }
    from.dirs.delete(d.key);
    to.dirs.set(d.key, d);
  }
  top.parent = parent;
  top.mtime = to.tick();
}

function takeFile(from, to, id, parent) {
  const f = from.files.get(id);
  from.files.delete(id);
  f.parent = parent;
  f.mtime = to.tick();
  to.files.set(id, f);
}

function install(service, drive = new MemoryDrive()) {
  const box = new SafeBoxDrive();
  const inner = box.handlers();
  const port = () => service.port;
  const state = {};
  const reset = () => {
    box.reset();
    state.password = null;       // hex of the safe key
    state.strategy = null;
    state.keyType = 0;
    state.failures = 0;
    state.tokens = new Set();    // hex of live tokens
    state.diskPassword = null;   // hex of the digest
    state.signature = null;      // hex
    state.codes = new Map();     // "business/way/id" -> code sent
    state.uploads = 0;
  };
  reset();
  const secret = crypto.randomBytes(16);
  let publicKey = null;

  const newToken = () => {
    const t = crypto.randomBytes(16).toString('hex');
    state.tokens.add(t);
    return bytes(t);
  };
  // A disk password signature: bytes that happen to be printable.
  const newSignature = () => {
    state.signature = Buffer.from(crypto.randomBytes(8).toString('hex')).toString('hex');
    return bytes(state.signature);
  };
  const keyMatches = (k) => state.password !== null && hex(k) === state.password;
  // A content command: a live token, then the inner answer with the token.
  const withToken = (req, answer) => {
    if (!state.tokens.has(hex(req.safe_token))) return fail(TOKEN_INVALID, 'safe box token not valid');
    if (!req.safe_req) return fail(BAD_REQUEST, 'no request');
    const out = answer(req.safe_req);
    if (out && out.bizCode !== undefined) return out;
    return { safe_rsp: out, safe_token: req.safe_token };
  };
  const boxFile = (id) => box.files.get(id);

  const handlers = {
    28408: () => {  // the public key
      if (!publicKey) {
        publicKey = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 }).publicKey
          .export({ type: 'spki', format: 'pem' });
      }
      return { public_key: publicKey };
    },
    28406: () => ({  // the box's status and keys
      safe_box_pdirkey: bytes(PARENT), safe_box_dirkey: bytes(ROOT), pwd_fail_limit: state.failures >= RETRIES,
      pwd_retry_cnt: RETRIES - state.failures, need_notice: state.password === null,
    }),
    28403: (req) => {  // set (or reset) the password: opens the box
      if (state.password !== null && !req.reset_password) return fail(EXISTS, 'safe box password set already');
      if (!req.safe_key || !req.safe_key.length) return fail(BAD_REQUEST, 'no safe key');
      state.password = hex(req.safe_key);
      state.strategy = req.safe_strategy || null;
      state.failures = 0;
      return { safe_token: newToken(), safe_box_pdirkey: bytes(PARENT), safe_box_dirkey: bytes(ROOT) };
    },
    28405: (req) => {  // verify the password: opens the box
      if (state.password === null) return fail(NOT_SET, 'no safe box password');
      if (state.failures >= RETRIES) return fail(LOCKED_OUT, 'too many wrong passwords');
      if (!keyMatches(req.safe_key)) {
        state.failures++;
        return { is_correct: false, fail_retry_count: RETRIES - state.failures };
      }
      state.failures = 0;
      return { safe_token: newToken(), is_correct: true, fail_retry_count: RETRIES };
    },
    28404: (req) => {  // change the password
      if (state.password === null) return fail(NOT_SET, 'no safe box password');
      if (!keyMatches(req.old_safe_key)) return fail(WRONG_PASSWORD, 'wrong safe box password');
      state.password = hex(req.new_safe_key);
      return {};
    },
    28462: (req) => {  // how a forgotten password can be retrieved
      if (!keyMatches(req.safe_key)) return fail(WRONG_PASSWORD, 'wrong safe box password');
      state.strategy = req.safe_strategy || null;
      state.keyType = req.key_type || 0;
      return {};
    },
    28407: (req) => {  // a new token for a live one
      const old = hex(req.local_safe_token);
      if (!state.tokens.delete(old)) return fail(TOKEN_INVALID, 'safe box token not valid');
      return { refresh_safe_token: newToken() };
    },
    28409: (req) => (state.tokens.delete(hex(req.safe_token)) ? {} : fail(TOKEN_INVALID, 'safe box token not valid')),
    28410: (req) => withToken(req, inner[2222]),
    28431: (req) => withToken(req, (r) => {
      const out = inner[2614](r);
      if (out.cirrola_team_dir_info) delete out.cirrola_team_dir_info;
      return out;
    }),
    28425: (req) => withToken(req, inner[2509]),
    28433: (req) => withToken(req, inner[2618]),
    28432: (req) => withToken(req, inner[2615]),
    28430: (req) => withToken(req, inner[2605]),
    28422: (req) => withToken(req, (r) => {  // a document preview
      const f = boxFile(r.file_id);
      if (!f || f.parent !== hex(r.pdir_key)) return fail(NOT_FOUND, 'no such file');
      return { downloadip: '127.0.0.1', downloadport: port(), download_url: `http://127.0.0.1:${port()}/preview/${f.id}`,
               cookie: `preview=${f.id}`, filesha: bytes(f.sha) };
    }),
    28440: (req) => withToken(req, (r) => {  // picture details
      const missing = r.file_list.find((x) => !boxFile(x.file_id));
      if (missing) return fail(NOT_FOUND, 'no such file');
      return {
        picture_detail_list: r.file_list.map((x) => {
          const f = boxFile(x.file_id);
          return { pdir_key: bytes(f.parent), file_id: f.id, filename: f.name, file_size: f.size, dimension: '0x0' };
        }),
      };
    }),
    28412: (req) => withToken(req, (r) => {  // how far an archive's decompression is
      const f = boxFile(r.src_file_id);
      if (!f) return fail(NOT_FOUND, 'no such archive');
      return { dst_dir_key: bytes(f.parent), total_file_num: 1, complete_file_num: 1, failed_file_num: 0, status: 2 };
    }),
    28415: (req) => {  // may this file be uploaded into the box?
      const r = req.safe_req;
      if (state.password === null) return fail(NOT_SET, 'no safe box password');
      if (!r || !box.dirs.has(hex(r.pdir_key))) return fail(NOT_FOUND, 'no such folder');
      const id = `su${++state.uploads}`;
      return {
        safe_rsp: {
          file_id: id, filename: r.filename, file_ctime: box.tick(), server_name: '127.0.0.1', server_port: port(),
          check_key: Buffer.from(id), file_exist: box.nameTaken(hex(r.pdir_key), r.filename),
        },
      };
    },
    28420: (req) => {  // where to download box files from
      const r = req.safe_req;
      if (!r) return fail(BAD_REQUEST, 'no request');
      if (r.file_list.some((x) => !boxFile(x.file_id))) return fail(NOT_FOUND, 'no such file');
      return {
        safe_rsp: {
          file_list: r.file_list.map((x) => {
            const f = boxFile(x.file_id);
            return { retcode: 0, file_id: f.id, file_size: f.size, server_name: '127.0.0.1', server_port: port(),
                     download_url: `http://127.0.0.1:${port()}/download/${f.id}?type=${r.download_type}` };
          }),
        },
      };
    },
    28450: (req) => {  // move directories and files of the drive into the box
      if (state.password === null) return fail(NOT_SET, 'no safe box password');
      return {
        dir_list: req.dir_list.map((x) => {
          const key = hex(x.dir_key);
          if (!drive.dirs.has(key) || key === '01') return { dir_key: x.dir_key, retcode: NOT_FOUND };
          takeDir(drive, box, key, ROOT);
          return { dir_key: x.dir_key, retcode: 0, pdir_key: bytes(ROOT), ppdir_key: bytes(PARENT) };
        }),
        file_list: req.file_list.map((x) => {
          if (!drive.files.has(x.file_id)) return { file_id: x.file_id, retcode: NOT_FOUND };
          takeFile(drive, box, x.file_id, ROOT);
          return { file_id: x.file_id, retcode: 0, pdir_key: bytes(ROOT), ppdir_key: bytes(PARENT) };
        }),
      };
    },
    28451: (req) => withToken(req, (r) => {  // move items of the box out into the drive
      const dst = hex(r.dst_pdir_key);
      if (!drive.dirs.has(dst)) return fail(NOT_FOUND, 'no such folder');
      const dirList = r.dir_list.map((x) => {
        const key = hex(x.dir_key);
        if (!box.dirs.has(key) || key === ROOT) return { dir_key: x.dir_key, retcode: NOT_FOUND };
        takeDir(box, drive, key, dst);
        return { dir_key: x.dir_key, retcode: 0 };
      });
      const fileList = r.file_list.map((x) => {
        if (!box.files.has(x.file_id)) return { file_id: x.file_id, retcode: NOT_FOUND };
        takeFile(box, drive, x.file_id, dst);
        return { file_id: x.file_id, retcode: 0 };
      });
      const t = drive.tick();
      return { src_pdir_mtime: t, dst_pdir_mtime: t, dir_list: dirList, file_list: fileList };
    }),

    // The disk password, kept as the digest the client sends.
    11001: () => ({ pwd_open: state.diskPassword !== null }),
    11002: (req) => {
      if (state.diskPassword !== null) return fail(EXISTS, 'disk password on already');
      state.diskPassword = hex(req.pwd_md5);
      return { cs_sig: newSignature() };
    },
    11003: (req) => {
      if (state.diskPassword === null) return fail(NOT_SET, 'no disk password');
      if (!req.force && hex(req.pwd_md5) !== state.diskPassword) return fail(WRONG_PASSWORD, 'wrong disk password');
      state.diskPassword = null;
      state.signature = null;
      return {};
    },
    11004: (req) => {
      if (state.diskPassword === null) return fail(NOT_SET, 'no disk password');
      if (hex(req.old_pwd_md5) !== state.diskPassword) return fail(WRONG_PASSWORD, 'wrong disk password');
      state.diskPassword = hex(req.new_pwd_md5);
      return { cs_sig: newSignature() };
    },
    11005: (req) => {
      if (state.diskPassword === null) return fail(NOT_SET, 'no disk password');
      const sig = hex(req.cs_sig);
      if (hex(req.pwd_md5) !== state.diskPassword || (sig && sig !== state.signature)) {
        return fail(WRONG_PASSWORD, 'wrong disk password');
      }
      const out = { cs_sig: bytes(state.signature) };
      if (req.is_get_pwd_token) out.pwd_token = crypto.randomBytes(12);
      return out;
    },

    // Verification codes: "sent" codes wait in state.codes.
    28600: (req) => {
      if (!req.verify_id) return fail(BAD_REQUEST, 'no verify id');
      const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
      state.codes.set(`${req.business_id}/${req.verify_way}/${req.verify_id}`, code);
      return {};
    },
    28601: (req) => {
      const key = `${req.business_id}/${req.verify_way}/${req.verify_id}`;
      if (!req.verify_code || state.codes.get(key) !== req.verify_code) return fail(WRONG_CODE, 'wrong verification code');
      state.codes.delete(key);
      return { code_signature: crypto.createHmac('sha256', secret).update(key).digest('hex') };
    },
  };
  for (const [command, handler] of Object.entries(handlers)) service.register(Number(command), handler);
  return { state, box, drive, reset, ROOT, PARENT, RETRIES };
}

module.exports = install;
module.exports.codes = { NOT_FOUND, EXISTS, WRONG_PASSWORD, TOKEN_INVALID, NOT_SET, LOCKED_OUT, WRONG_CODE, BAD_REQUEST };
