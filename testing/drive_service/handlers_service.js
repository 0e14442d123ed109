'use strict';
// Answers of the account, configuration and service commands: a small
// account with its settings, a cloud configuration store, a clipboard, new
// online documents, subtitles, login tickets and the reports it was sent.
//   const svc = require('./handlers_service')(service);
//   svc.state: what the commands changed (clipboard, storage, reports, ...)

function install(service) {
  const state = {
    user: { nick_name: 'loopback', uin: 10001, used_space: 2048, total_space: 1 << 30 },
    storage: new Map(),   // cloud configuration: key -> value
    clipboard: [],        // { msg_info, ctime }
    clock: 1700000000,
    nextDoc: 1,
    reports: [],          // [command, request] of the report commands
    coupons: [],
  };
  const tick = () => ++state.clock;
  const reg = (command, fn) => service.register(command, fn);

  reg(2201, () => ({ ...state.user }));
  reg(2225, (req) => (req && req.get_vip ? { cirrola_vip_info: {} } : {}));
  reg(207000, () => ({ user_info: {} }));
  const items = (req) => (req && req.item) || [];
  reg(207001, (req) => ({
    item: items(req).map((i) => (state.storage.has(i.key)
      ? { key: i.key, value: state.storage.get(i.key), ret: 0 } : { key: i.key, ret: 1020, desc: 'not set' })),
  }));
  reg(207002, (req) => ({
    item: items(req).map((i) => { state.storage.set(i.key, i.value || ''); return { key: i.key, ret: 0 }; }),
  }));
  reg(203002, (req) => ({ version: req && req.dev_os ? `${req.dev_os}-2.0` : '2.0' }));
  reg(13001, (req) => {
    const ctime = state.clipboardCtime !== undefined ? state.clipboardCtime : tick();
    state.clipboard.push({ msg_info: req && req.msg_info, ctime });
    return { msg_ctime: ctime };
  });
  reg(13002, (req) => {
    const since = Number(String(req && req.local_version || 0));
    const newer = state.clipboard.filter((c) => Number(String(c.ctime)) > since);
    return { server_version: state.clock, msg_infos: newer.map((c) => ({ ...(c.msg_info || {}), ctime: c.ctime })) };
  });
  reg(217209, (req) => {
    const id = `doc${state.nextDoc++}`;
    const t = tick();
    return {
      doc_item: {
        doc_key: id, file_id: id, name: req.filename || '', pdir_key: req.pdir_key, ppdir_key: req.ppdir_key,
        otime: t, etime: t, size: 0,
      },
    };
  });
  reg(218047, (req) => ({
    updated: true, delay: 4294967295,
    file_item: { file_id: req.file_id, filename: `${req.cz_app_id || ''}.docx`, pdir_key: req.pdir_key },
  }));
  reg(218001, (req) => (req.client_id ? { auth_code: `code-${req.client_id}-é` } : {}));
  reg(246110, (req) => ({
    subtitle_detail_info_list: ((req && req.subtitle_index_info_list) || []).map((i) => ({
      retcode: 0, src_id: i.src_id, src_name: i.src_name, subtitle_id: i.subtitle_id, title: i.title,
    })),
  }));
  reg(246100, (req) => ({
    finish_flag: true,
    subtitle_index_info_list: [{ src_id: 1, src_name: 'loop', subtitle_id: 7, title: `${req.filename}.srt` }],
  }));
  reg(243102, (req) => (req.openid ? { ticket: Buffer.from(req.openid, 'utf8'), key_type: -2 } : { key_type: 3 }));
  for (const command of [248700, 17080, 15012]) {
    reg(command, (req) => { state.reports.push([command, req]); return {}; });
  }
  reg(245520, (req) => {
    if (!req.business_id) return { bizCode: 1030, bizDesc: '1030|no such coupon' };
    state.coupons.push(req);
    return {};
  });
  return { state };
}

module.exports = install;
