'use strict';
// Answers of the feed, notice, record and activity commands: a recent feed,
// notices, the activity red dot and sign-in state, advertisements, and what
// the deleting and reporting commands were sent.
function install(service) {
  const state = {};
  const reset = () => {
    state.feeds = [{ feed_id: 'feed1' }, { feed_id: 'feed2' }];
    state.notices = [{ notice_id: 'n1' }, { notice_id: 'n2' }];
    state.seen = [];
    state.redDot = true;
  };
  reset();
  const reg = (command, fn) => service.register(command, fn);
  const note = (command) => (req) => { state.seen.push([command, req]); return {}; };
  reg(27010, (req) => ({ no_update: req.local_version === 'latest', check_interval: 4294967295 }));
  reg(27001, () => ({ no_update: true, finish_flag: false, feed_list: state.feeds }));
  reg(27002, (req) => (req.feed_id ? { no_update: false, finish_flag: true, feed_info: { file_list: [{ file_id: req.feed_id }] } } : {}));
  reg(254001, () => ({ overflow_flag: true, finish_flag: false, notice_list: state.notices }));
  reg(17010, () => ({ has_act: state.redDot }));
  reg(17011, (req) => { state.redDot = false; return note(17011)(req); });
  reg(17005, () => ({ has_signed_in: true, sign_in_count: 3 }));
  reg(249600, () => ({ adrix_adv_info_list: [{}, {}] }));
  reg(17003, (req) => ({ err_msg: `thanks: ${req.feedback}` }));
  for (const c of [27070, 27072, 254002, 254003, 249601, 248202]) reg(c, note(c));
  return { state, reset };
}

module.exports = install;
