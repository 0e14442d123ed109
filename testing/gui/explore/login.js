'use strict';
// The login program as the explorer walks it: czlogin_testing (CZLOGIN)
// started the desktop client's way under the run's Xvfb, with a home of its
// own, the loopback sign-on service (accounts, failure switches, the phone
// of QR logins) and a recording browser. Actions are real input on what the
// tree dump shows, the client's commands and the service's switches.
const fs = require('node:fs');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');
const { startService } = require('../../sso_service/client');
const { PageServer, recordingBrowser } = require('..');
const { Violation } = require('./engine');
const {
  sleep, elements, visibleWindows, inputWindows, area, signature, writeLogLimits, checkLogBound, saveShots,
  colours, waitChoice, findIn, WalkTarget, targetMaker, stderrFault,
} = require('./common');

// Required once CZLOGIN is set (the login tests' helpers read it when loaded).
const app = () => require('../../../czlogin/tests/gui/login_app');
const panel = () => require('../../../czlogin/tests/gui/panel_app');

const WINDOW = 'Cirrola_login';
const ACCOUNTS = [
  { account: 'alice', password: 'alice-pass-1', uin: '5000000001', nick: '爱丽丝' },
  { account: 'bob', password: 'bob-pass-2', uin: '5000000002', nick: '鲍勃' },
];
const NOBODY = { account: 'nobody', password: 'nobody-pass-3' };
const WRONG = 'wrong-pass-9';
const PASSWORDS = [...ACCOUNTS.map((a) => a.password), NOBODY.password, WRONG];
const LOG_LIMIT = 262144;
const LOG_FILES = 2;
const PASSGATE_TIMEOUT_MS = 5000;
// Bounds of the invariants (ms).
const BUSY_BOUND = 20000;      // a busy form with no notice up
const END_BOUND = 10000;       // from exit or log-out to the program's end (2.5 s of it asked)
const HIDE_GRACE = 3000;       // from loginSuccess to the window gone
const ASK_CROSS = 2000;        // a client's ask and a success that may cross it
const QR_BOUND = 12000;        // a shown QR tab without a live code (a renewal takes 5 s)
const QR_USED_BOUND = 4000;    // a shown QR tab whose code was used
const CHANGE_BOUND = 2000;     // a click on a button until something changes
const QR_CONFIRM_BOUND = 15000; // a confirm on the phone until loginSuccess
// A QR poll is a long one: the service holds it up to the wait the client
// asks for (15 s) and the client's own time-out for it is the control's
// plus that wait. A poll the service never answers is known for hung only
// then (a slow answer looks the same until the wait is over), and only the
// next poll hears of the confirm: a confirm during a hung poll signs in up
// to a whole poll's time-out later.
const QR_POLL_WAIT_MS = 15000;
const QR_HUNG_CONFIRM_BOUND = PASSGATE_TIMEOUT_MS + QR_POLL_WAIT_MS + QR_CONFIRM_BOUND;
// A poll the service holds unanswered hears of its code's end (refused,
// expired) only at its time-out: a dead code counts from then.
const QR_HELD_POLL_BOUND = PASSGATE_TIMEOUT_MS + QR_POLL_WAIT_MS + 3000;
const ROW = 26;                // a row of the account box's open list (px)
// Text a walk types or pastes: short, or long (past the box's width).
const TEXT_CHARS = 'abcdefxyz0123456789'.split('');
// Buttons whose click has nothing to change by design: the busy form's
// spinner (a picture on a button), and the Caps Lock tip, which shows in the
// password box only while the box has the focus (a click on it, as on the
// caps-lock indicator in a desktop toolkit's entry, leaves the focus where
// it is).
const INERT = new Set(['LoginLoadingBtn', 'CapsStatic']);
// A refusal's notice: it shows within NOTICE_BOUND, and no other follows it
// in SECOND_NOTICE_WATCH once it is answered.
const NOTICE_BOUND = 15000;
const SECOND_NOTICE_WATCH = 4000;
// The refusals the explorer makes the service answer: what it is asked to
// do (a switch armed, or the account and password a sign-in sends), what it
// answers, and what the one notice of it says.
const REFUSALS = {
  serviceError: { arm: { kind: 'service_error', path: '/sso/v1/auth/finish' }, account: ACCOUNTS[0].account,
                  password: ACCOUNTS[0].password, answer: 'a 500 (type 7) on the sign-in\'s finish', says: /错误码：7/ },
  unknown: { account: NOBODY.account, password: NOBODY.password, answer: 'no such account (type 78)', says: /^帐号不存在$/ },
  wrong: { account: ACCOUNTS[1].account, password: WRONG, answer: 'a wrong password (type 3)', says: /密码/ },
};
// The sign-on service out of reach: a QR tab without a live code says why
// within QR_BOUND (a fetch the service holds fails at the control's
// time-out); once it answers again a live code comes by itself within
// QR_BACK_BOUND.
const QR_BACK_BOUND = 20000;
const QR_WHY = /失败|网络|重试|无法/;
// A window of the program owned by a minimised one is unmapped within this.
const OWNER_GRACE = 1500;
// A list's keys (open, pick, close) act within this.
const LIST_KEY_BOUND = 2000;
// Esc on a sign-in the service holds ends the busy form within this (the
// control's own time-out is PASSGATE_TIMEOUT_MS).
const ESC_BOUND = 2500;
// The keys that open a focused list, and whether each must: Space types a
// space into the account box, a text field.
const LIST_OPEN_KEYS = ['alt+Down', 'F4', 'space'];

// Whether another window shown in tree lies over the point p (screen
// coordinates) of window win.
function covered(tree, win, p) {
  return visibleWindows(tree).some((o) => o.name !== win.name && o.screen &&
    p.x >= o.screen[0] && p.x < o.screen[2] && p.y >= o.screen[1] && p.y < o.screen[3]);
}

// A home in which both accounts have signed in (no automatic login), made
// once per walker process: each run's home starts as a copy of it, so that
// the account box lists two saved accounts.
let savedHome = null;

class LoginTarget extends WalkTarget {
  constructor(ctx) {
    super(ctx);
    this.app = null;
    this.starts = 0;
    this.commands = 0;
    this.outage = null;       // the service out of reach: { since, until, kind }
  }

  async setUp() {
    const { makeHome } = app();
    this.home = makeHome('czlogin-explore-');
    this.browser = recordingBrowser(path.join(this.home.root, 'browser'));
    this.pages = await PageServer.start();
    for (const p of ['/pc-login-new.html', '/xy.html', '/xy-privacy.html']) {
      this.pages.page(p, `<html><body><p>${p}</p></body></html>`);
    }
    this.svc = await startService();
    await this.svc.client.post('/test/config', { iterations: 1000 });
    for (const a of ACCOUNTS) {
      await this.svc.client.post('/test/accounts', { account: a.account, password: a.password, uin: a.uin, nickName: a.nick });
    }
    await this.savedAccounts();
    writeLogLimits(this.home.dirs.config, LOG_LIMIT, LOG_FILES);
    this.pkg = panel().makePackage(this.home, { MIMO_AVATAR_URL: this.svc.url, CIRROLA_WEB_HOST: this.pages.origin });
    await this.start({ args: [], startUp: 'now' });
  }

  // The run's home gets the saved accounts of savedHome (made first when
  // there is none): its stores, not its log.
  async savedAccounts() {
    if (!savedHome) {
      const { makeHome, startLogin } = app();
      const { signIn, waitShown } = panel();
      const home = makeHome('czlogin-explore-saved-');
      const pkg = panel().makePackage(home, { MIMO_AVATAR_URL: this.svc.url, CIRROLA_WEB_HOST: this.pages.origin });
      for (const a of ACCOUNTS) {
        const one = await startLogin({ xvfb: this.xvfb, home, env: { PASSGATE_SERVICE_URL: this.svc.url,
                                                                     CIRROLA_PLATFORM_PACKAGE: pkg, NO_AT_BRIDGE: '1' } });
        try {
          await one.client.login.startUp();
          await waitShown(one.hook);
          await signIn(this.xvfb, one.hook, a.account, a.password);
          await one.client.waitFor('loginSuccess', { timeoutMs: 20000 });
          await one.client.login.exit();
          await one.client.exited;
        } finally {
          await one.stop().catch(() => {});
        }
      }
      savedHome = home;
      process.on('exit', () => savedHome.remove());
    }
    for (const d of ['config', 'data', 'state']) {
      fs.cpSync(savedHome.dirs[d], this.home.dirs[d], {
        recursive: true, filter: (src) => !/[\\/]Logs([\\/]|$)|\.zlg$|log\.ini$/.test(src.slice(savedHome.root.length)),
      });
    }
  }

  // Starts the program: args for its command line, startUp 'now', 'later'
  // (3 s on) or 'none'.
  async start({ args, startUp }) {
    const { startLogin } = app();
    this.starts++;
    // The codes of earlier starts are not this start's to show.
    this.oldCodes = new Set((await this.qrTasks()).map((k) => k.code));
    const a = await startLogin({
      xvfb: this.xvfb, home: this.home, args,
      env: {
        PASSGATE_SERVICE_URL: this.svc.url, CIRROLA_PLATFORM_PACKAGE: this.pkg, NO_AT_BRIDGE: '1',
        PASSGATE_TIMEOUT_MS: String(PASSGATE_TIMEOUT_MS), ...this.browser.env,
        // The password control's length (never its text) for the walk.
        CZLOGIN_TEST_COMMANDS: '1',
        ...(this.scale !== 1 ? { GDK_SCALE: String(this.scale) } : {}),
      },
    });
    this.app = a;
    this.running = true;
    this.endAsked = null;     // when exit or log-out was asked
    this.closeAsked = null;   // when the window manager closed the login window
    this.successes = 0;       // loginSuccess seen of this start
    this.triggers = 1;        // logins the user or the start began (the start's automatic login)
    this.lastSuccess = null;
    this.windowAsked = Date.now();
    this.busySince = null;
    this.since = {};          // when each window shown now was first seen
    this.qrDeadSince = null;
    this.qrHeldSince = null;
    this.minimised = null;    // the window the walk minimised, while it is
    a.client.on('exit', () => { this.exitedAt = Date.now(); });
    this.exitedAt = null;
    if (startUp === 'now') await this.clientCommand('startUp');
    else if (startUp === 'later') setTimeout(() => { if (this.app === a && this.running) this.clientCommand('startUp').catch(() => {}); }, 3000);
  }

  async clientCommand(cmd) {
    const c = this.app.client;
    if (cmd === 'startUp' || cmd === 'showLoginView') this.windowAsked = Date.now();
    const asked = this.endAsked;
    if (cmd === 'exit' || cmd === 'logOut') this.endAsked = this.endAsked || Date.now();
    try {
      await c.login[cmd]();
    } catch (err) {
      // A program that closed its channel by itself ended (or is ending)
      // unasked: that is the program's fault, not the walk's.
      const end = c.exitInfo || await Promise.race([c.exited, sleep(3000).then(() => null)]);
      if (!end) throw err;
      if (!this.endExplained(asked)) throw this.unasked(end, `, before the client's ${cmd}`);
    }
  }

  // Whether an end of the program was asked for: the client's exit or
  // log-out, or the login window closed by the user (the program ends once
  // the client answered its notice).
  endExplained(endAsked = this.endAsked) {
    return Boolean(endAsked || this.closeAsked ||
                   this.app.client.notifications.some((n) => n.name === 'clientClosed'));
  }

  unasked(end, when = '') {
    return new Violation('alive', `the program ended unasked${when}: ${JSON.stringify(end)}; ` +
                                  `stderr: ${this.app.client.stderr.slice(-400)}`);
  }

  // Ends the program (exit, else a stop) and waits for it.
  async end() {
    if (!this.app) return;
    const a = this.app;
    if (this.running && !this.endAsked) {
      try {
        await this.clientCommand('exit');
      } catch { /* gone already */ }
    }
    const end = await Promise.race([a.client.exited, sleep(END_BOUND).then(() => null)]);
    this.checkEnd(end);
    try { a.hook.end(); } catch { /* gone */ }
    await a.client.stop().catch(() => {});
    this.running = false;
  }

  checkEnd(end) {
    if (!end) throw new Violation('ends-when-asked', `the program still runs ${END_BOUND} ms after it was asked to end`);
    if (end.code !== 0) throw new Violation('ends-when-asked', `the program ended with ${JSON.stringify(end)}`);
  }

  async tree() {
    try {
      return await Promise.race([this.app.hook.tree(), sleep(15000).then(() => { throw new Error('no answer in 15 s'); })]);
    } catch (err) {
      // A hook that goes away with its program: the client sees the end a
      // moment later.
      for (let i = 0; i < 40 && !this.app.client.exitInfo; i++) await sleep(100);
      if (this.app.client.exitInfo) {
        if (this.endExplained()) return null;
        throw this.unasked(this.app.client.exitInfo);
      }
      throw new Violation('alive', `the test hook does not answer: ${err.message}`);
    }
  }

  login(tree) { return tree.find((w) => w.name === WINDOW); }

  choose(rng) {
    if (!this.running || this.endAsked || this.closeAsked) {
      return rng.weighted([[3, { do: 'restart', args: [], startUp: 'now' }],
                           [2, { do: 'restart', args: ['switch'], startUp: this.spare.has('login-twice-at-start') ? 'none' : rng.pick(['now', 'later']) }],
                           [1, { do: 'restart', args: [], startUp: 'none' }]]);
    }
    const t = this.lastTree || [];
    const wins = inputWindows(t);
    const clickable = [];
    const spots = [];
    for (const w of wins) {
      for (const e of elements(w)) {
        if (!e.name || e === w || area(e) < 16) continue;
        if (e.shown && e.enabled && ['Button', 'CheckBox', 'Text', 'ComboBox', 'Edit', 'Picture', 'Slider'].includes(e.kind)) {
          clickable.push({ window: w.name, name: e.name });
        }
        if (w.name === WINDOW) spots.push({ window: w.name, name: e.name });
      }
    }
    const lw = this.login(t);
    const formShown = lw && lw.visible && findIn(lw, 'AccountLoginFrame')?.shown;
    const pwdShown = formShown && findIn(lw, 'PasswordEdit')?.shown;
    const who = () => rng.weighted([[4, ACCOUNTS[0]], [3, ACCOUNTS[1]], [1, NOBODY]]);
    const choices = [
      [clickable.length ? 30 : 0, () => ({ do: 'click', ...rng.pick(clickable), fx: rng.int(30, 70) / 100, fy: rng.int(30, 70) / 100 })],
      [spots.length ? 4 : 0, () => ({ do: 'clickSpot', ...rng.pick(spots), fx: rng.int(10, 90) / 100, fy: rng.int(20, 80) / 100 })],
      [formShown ? 6 : 0, () => ({ do: 'typeAccount', account: who().account })],
      [formShown && (pwdShown || !this.spare.has('password-typed-where-hidden')) ? 6 : 0,
       () => { const a = who(); return { do: 'typePassword', password: rng.chance(0.7) ? a.password : WRONG }; }],
      [formShown && !this.spare.has('tab-does-not-reach-password') ? 3 : 0, () => { const a = who(); return { do: 'tabSignIn', account: a.account, password: rng.chance(0.8) ? a.password : WRONG }; }],
      [formShown ? 8 : 0, () => { const a = who(); return { do: 'signIn', account: a.account, password: rng.chance(0.8) ? a.password : WRONG, auto: rng.chance(0.5) }; }],
      [8, () => ({ do: 'key', key: rng.pick(['Return', 'Tab', 'shift+Tab', 'Home', 'End', 'Escape', 'BackSpace', 'space', 'Up',
                                              'Down', 'Delete', 'Caps_Lock', 'Tab', 'shift+Tab']) })],
      [2, () => ({ do: 'hold', key: rng.pick(['BackSpace', 'Return', 'a', 'Tab']), ms: rng.int(200, 1500) })],
      [3, () => ({ do: 'type', text: this.randomText(rng) })],
      [2, () => ({ do: 'paste', text: rng.chance(0.3) ? who().account : this.randomText(rng) })],
      [lw && lw.visible && formShown && (findIn(lw, 'AccountEdit')?.items || []).length ? 3 : 0,
       () => ({ do: 'openList', pick: rng.int(-1, 1) })],
      [8, () => ({ do: 'wait', ms: waitChoice(rng, this.long) })],
      [5, () => ({ do: 'client', cmd: rng.weighted([[3, 'showLoginView'], [2, 'startUp'], [1, 'queryNetProxy'], [1, 'logOut'], [2, 'exit']]) })],
      [2, () => {
        const args = rng.chance(0.5) ? ['switch'] : [];
        const spared = args.length && this.spare.has('login-twice-at-start');
        return { do: 'restart', args, startUp: spared ? 'none' : rng.pick(['now', 'now', 'later']) };
      }],
      [1, () => ({ do: 'closeByManager' })],
      [3, () => ({ do: 'service', what: rng.pick(['lock', 'unlock', 'verify', 'unverify', 'timeout', 'untimeout', 'network', 'stall',
                                                  'serviceError', ...(this.spare.has('qr-poll-hang-no-login') ? [] : ['qrPollHang'])]) })],
      [6, () => ({ do: 'phone', step: rng.weighted([[4, 'scan'], [3, 'confirm'], [1, 'unscan'], [1, 'refuse'], [1, 'expire']]), account: who().account })],
      // A whole QR login as a user makes it: the tab, the phone's scan and
      // confirmation, the window gone; then mostly the client shows the
      // window again and the user goes back to the QR tab.
      [lw && lw.visible && clickable.some((c) => c.name === 'QCodeLogin') ? 3 : 0,
       () => ({ do: 'qrLogin', account: rng.pick(ACCOUNTS).account, reshow: rng.chance(0.75),
                hang: !this.spare.has('qr-poll-hang-no-login') && rng.chance(0.3) })],
      [2, () => ({ do: 'recover' })],
      // Refusals (a failing finish, an unknown account, a wrong password),
      // mostly after a sign-in and the client's showLoginView in the same
      // process: each gives one notice that says what the service answered.
      [formShown ? 3 : 0, () => ({
        do: 'refusals', reshow: !this.spare.has('two-notices-after-reshow') && rng.chance(0.7),
        causes: Array.from({ length: rng.int(1, 3) }, () => rng.weighted([[3, 'serviceError'], [3, 'unknown'], [1, 'wrong']])),
      })],
      // The service out of reach while the QR tab shows, then back.
      [this.spare.has('qr-tab-silent-unreachable') ? 0 : 1,
       () => ({ do: 'qrUnreachable', kind: rng.pick(['network', 'timeout']), ms: rng.int(QR_BOUND + 2000, QR_BOUND + 8000) })],
      // The window manager minimises the login window (a tip shown, the
      // proxy settings open), then restores it.
      [lw && lw.visible ? 2 : 0, () => ({ do: 'minimise', tip: rng.chance(0.7), dialog: rng.chance(0.2), ms: rng.int(300, 3000) })],
      // The keys of the lists: open (Alt+Down, F4, Space), then Enter, Esc
      // or a row down and Enter in the open list, or the list left open.
      [lw && lw.visible && !this.spare.has('list-keys-missing') ? 3 : 0,
       () => ({ do: 'listKey', box: rng.pick(['account', 'proxy']), open: rng.pick(LIST_OPEN_KEYS),
                then: rng.weighted([[3, 'Return'], [2, 'Escape'], [1, 'Down Return'], [1, 'none']]) })],
      // Esc while the service holds a sign-in.
      [formShown && !this.spare.has('esc-does-not-cancel') ? 2 : 0, () => ({ do: 'escHanging', account: rng.pick(ACCOUNTS).account, ms: rng.int(200, 1000) })],
      // The account-login link of the QR or the fast-login tab (by the
      // pointer or by Enter), then a character typed.
      [lw && lw.visible ? 2 : 0, () => ({ do: 'tabChange', from: rng.pick(['QCodeLogin', 'fast']), by: rng.pick(['pointer', 'Enter']),
                                          ch: rng.pick(['q', 'j', 'z', '7']) })],
    ];
    // A start with `switch` while spared is followed by no startUp, nor by a
    // later one sent by the walk.
    return rng.weighted(choices.map(([w, f]) => [w, f]))();
  }

  // Short text mostly; now and then longer than the box is wide.
  randomText(rng) {
    const n = rng.chance(0.25) ? rng.int(45, 70) : rng.int(1, 8);
    return Array.from({ length: n }, () => rng.pick(TEXT_CHARS)).join('');
  }

  static describe(a) {
    switch (a.do) {
      case 'click': return `click ${a.name} (${a.window}) at ${a.fx},${a.fy}`;
      case 'clickSpot': return `click where ${a.name} stands (${a.window}) at ${a.fx},${a.fy}`;
      case 'typeAccount': return `type the account "${a.account}" into the account box`;
      case 'typePassword': return `click the password box's place, type the password "${a.password}"`;
      case 'signIn': return `sign in: account "${a.account}", password "${a.password}"${a.auto ? ', automatic login ticked' : ''}, click 登录`;
      case 'key': return `key ${a.key}`;
      case 'hold': return `hold ${a.key} for ${a.ms} ms`;
      case 'type': return `type "${a.text}"`;
      case 'tabSignIn': return `type the account "${a.account}", Tab, type the password "${a.password}", Enter`;
      case 'paste': return `paste "${a.text}" (the clipboard, ctrl+v)`;
      case 'openList': return `open the account box's list${a.pick >= 0 ? `, click its item ${a.pick}` : ''}`;
      case 'wait': return `wait ${a.ms} ms`;
      case 'client': return `client: ${a.cmd}`;
      case 'restart': return `(end and) start czlogin ${a.args.join(' ')}${a.startUp === 'none' ? ', no startUp' : a.startUp === 'later' ? ', startUp 3 s later' : ', startUp at once'}`;
      case 'closeByManager': return 'close the window with the window manager (alt+F4)';
      case 'service': return `sign-on service: ${a.what}`;
      case 'phone': return `phone: QR ${a.step}${a.step === 'scan' ? ` as ${a.account}` : ''}`;
      case 'recover': return 'the way back: the client shows the login window; it comes up idle';
      case 'qrLogin': return `a QR login: the QR tab, ${a.hang ? 'the next QR poll left unanswered, ' : ''}the phone scans as ${a.account} and confirms` +
        `${a.reshow ? '; the client shows the window again, the QR tab once more' : ''}`;
      case 'refusals': return `${a.reshow ? 'sign in as alice, the client shows the window again; then ' : ''}refusals: ` +
        a.causes.map((c) => REFUSALS[c].answer).join(', ') + ' (each notice answered)';
      case 'qrUnreachable': return `the sign-on service out of reach (${a.kind}) and the program started again, the QR tab ` +
        `watched ${a.ms} ms; the service back, watched again`;
      case 'minimise': return `${a.dialog ? 'open the proxy settings, ' : ''}${a.tip ? 'the empty-password tip shown, ' : ''}` +
        `the window manager minimises the login window for ${a.ms} ms, then restores it`;
      case 'listKey': return `${a.open} on the focused ${a.box === 'account' ? 'account box' : 'proxy type list'}` +
        `${a.then === 'none' ? '' : `, then ${a.then} in the open list`}`;
      case 'escHanging': return `sign in as ${a.account} while the service holds the sign-in, Esc ${a.ms} ms into the busy form`;
      case 'tabChange': return `${a.from === 'fast' ? 'bob signed in elsewhere, the fast-login tab by its link' : 'the QR tab'}, ` +
        `its account-login link by ${a.by === 'pointer' ? 'the pointer' : 'Tab and Enter'}, then type "${a.ch}"` +
        `${a.from === 'fast' ? '; bob signed out elsewhere' : ''}`;
      default: return JSON.stringify(a);
    }
  }

  async perform(a) {
    if (a.do === 'restart') {
      await this.end();
      return this.start(a);
    }
    if (!this.running) return;
    if ((this.endAsked || this.closeAsked) && a.do !== 'wait') return;
    switch (a.do) {
      case 'click': return this.click(a);
      case 'clickSpot': return this.clickSpot(a);
      case 'typeAccount': return this.typeAccount(a.account);
      case 'typePassword': return this.typePassword(a.password);
      case 'signIn': return this.signIn(a);
      case 'key':
        if (a.key === 'Return' || (a.key === 'space' && await this.loginButtonFocused())) this.triggers++;
        return this.x.key(a.key);
      case 'hold':
        if (a.key === 'Return' || (a.key === 'space' && await this.loginButtonFocused())) this.triggers += 1 + Math.ceil(a.ms / 30);
        return this.x.hold(a.key, a.ms);
      case 'type': return this.typed_(a.text, () => this.x.type(a.text));
      case 'paste': return this.typed_(a.text, async () => {
        await this.clipboard(a.text);
        await this.x.key('ctrl+v');
      });
      case 'openList': return this.openList(a);
      case 'tabSignIn': {
        // Tab after the account typed: where the account box could not be
        // typed into (another window over it, the form not shown), the user
        // does not go on to type the password blind.
        if (!(await this.typeAccount(a.account))) return;
        await this.x.key('Tab');
        await sleep(200);
        await this.typed_(a.password, () => this.x.type(a.password));
        this.typed = true;
        this.triggers++;
        return this.x.key('Return');
      }
      case 'wait': return sleep(a.ms);
      case 'client':
        if (a.cmd === 'startUp') this.triggers++;
        return this.clientCommand(a.cmd);
      case 'closeByManager': {
        const t = await this.tree();
        if (!t || !visibleWindows(t).length) return;
        await this.x.key('alt+F4');
        // A notice or the proxy settings may have had the focus; the check
        // tells a closed login window by the client's notice.
        if (visibleWindows(t).every((w) => w.name === WINDOW)) this.closeAsked = Date.now();
        return;
      }
      case 'service': return this.service(a.what);
      case 'phone': return this.phone(a);
      case 'recover': return this.recover();
      case 'qrLogin': return this.qrLogin(a);
      case 'refusals': return this.refusals(a);
      case 'qrUnreachable': return this.qrUnreachable(a);
      case 'minimise': return this.minimise(a);
      case 'listKey': return this.listKey(a);
      case 'escHanging': return this.escHanging(a);
      case 'tabChange': return this.tabChange(a);
      default: throw new Error(`unknown action ${a.do}`);
    }
  }

  // The element of a visible window a user can give input to, or null.
  async target(windowName, name, { shownOnly = true } = {}) {
    const t = await this.tree();
    if (!t) return null;
    const w = inputWindows(t).find((x) => x.name === windowName);
    if (!w) return null;
    const e = findIn(w, name);
    if (!e || area(e) < 4 || (shownOnly && !(e.shown && e.enabled))) return null;
    return { w, e, t };
  }

  async click(a) {
    await this.settled(a.window);
    const got = await this.target(a.window, a.name);
    if (!got) return;
    // A window the window manager has minimised (its title bar's button, or
    // with the dialog over it) is not on the screen: nothing of it to click.
    if ((await this.x.wmState(got.w.hwnd)) === 'Iconic') return;
    const before = signature(got.t);
    const seen = this.sideEffects();
    const begun = await this.loginsBegun();
    const p = this.x.at(got.w, got.e, a.fx, a.fy);
    this.countLogin(got.w, p);
    await this.x.click(p.x, p.y);
    // A point another window lies over (the proxy settings over the login
    // window) may not reach the button.
    if (covered(got.t, got.w, p)) return;
    // The tab a user is on is a button too; a click on it stays there.
    if (got.e.kind !== 'Button' || INERT.has(a.name) || got.e.state === 'loginTapButtonSelected') return;
    // A tip that shows already (密码为空) is what a second click says again.
    if (got.t.some((w) => w.kind === 'Tip' && w.visible)) return;
    // The proxy settings' button on a window whose settings are open brings
    // them to the front, where they are already.
    if (a.name === 'ProxySettingBtn' && visibleWindows(got.t).some((w) => w.name === 'ProxySettingWnd')) return;
    // Something must change: the windows, the client's notifications, the
    // browser, or a login sent to the service (a remembered login shows no
    // busy state: on a service that does not answer, nothing else changes
    // until the control's time-out).
    const until = Date.now() + CHANGE_BOUND;
    for (;;) {
      const t = await this.tree();
      if (!t || signature(t) !== before || this.sideEffects() !== seen) return;
      if ((await this.loginsBegun()) !== begun) return;
      if (Date.now() > until) {
        throw new Violation('button-does-nothing', `a click on ${a.name} (${a.window}) changed nothing in ${CHANGE_BOUND} ms`);
      }
      await sleep(150);
    }
  }

  // Login requests that reached the service, whatever their fate.
  async loginsBegun() {
    const arrived = await this.svc.client.get('/test/arrived').catch(() => ({}));
    return arrived['/sso/v1/auth/start'] || 0;
  }

  sideEffects() {
    return `${this.app.client.notifications.length}/${this.browser.opened().length}/${this.endAsked}/${this.app.client.exitInfo ? 1 : 0}`;
  }

  async clickSpot(a) {
    await this.settled(a.window);
    const got = await this.target(a.window, a.name, { shownOnly: false });
    if (!got) return;
    const p = this.x.at(got.w, got.e, a.fx, a.fy);
    this.countLogin(got.w, p);
    await this.x.click(p.x, p.y);
  }

  // Text typed (or pasted) by send(): it lands in the field that shows the
  // focus, in no other. Each field's text before and after (a moment for
  // the keys to arrive); a field that gained the text's characters and is
  // not the focused one of its window is a violation.
  async typed_(text, send) {
    const t0 = await this.tree();
    if (!t0) return;
    const before = new Map();
    for (const w of t0) for (const e of elements(w)) if (e.name && typeof e.text === 'string') before.set(`${w.name}/${e.name}`, e.text);
    await send();
    if (this.spare.has('typed-not-where-focus')) return;
    await sleep(400);
    const t1 = await this.tree();
    if (!t1) return;
    const tail = text.slice(-Math.min(4, text.length));
    for (const w of visibleWindows(t1)) {
      const w0 = t0.find((x) => x.name === w.name);
      if (!w0 || !w0.visible) continue;
      const focused0 = elements(w0).find((e) => e.focused);
      for (const e of elements(w)) {
        if (!e.name || !e.shown || typeof e.text !== 'string') continue;
        const old = before.get(`${w.name}/${e.name}`);
        if (old === undefined || old === e.text || !e.text.includes(tail) || old.includes(tail)) continue;
        if (focused0 && focused0.name === e.name) continue;
        throw new Violation('typed-where-focus', `"${text}" landed in ${e.name} (${w.name}) while the focus showed on ` +
                                                 `${focused0 ? focused0.name : 'nothing'}: "${e.text}"`);
      }
    }
  }

  // The clipboard holds text (xclip serves it until the next owner).
  clipboard(text) {
    return new Promise((resolve, reject) => {
      const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { env: { ...process.env, ...this.xvfb.env },
                                                                       stdio: ['pipe', 'ignore', 'ignore'] });
      child.on('error', reject);
      child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
      child.stdin.end(text);
    });
  }

  // The account box's list opened by a click on its arrow; with pick >= 0
  // the item clicked (where it stands on the screen, left of its delete
  // mark): the box then holds that account.
  async openList(a) {
    await this.settled();
    const got = await this.target(WINDOW, 'AccountEdit');
    if (!got || !(got.e.items || []).length) return;
    const [, top, right, bottom] = got.e.rect;
    const [ox, oy] = got.w.origin;
    const arrow = { x: ox + right - 10, y: oy + Math.floor((top + bottom) / 2) };
    if (covered(got.t, got.w, arrow)) return;
    if (!got.e.dropped) await this.x.click(arrow.x, arrow.y);
    let t = null;
    for (let i = 0; i < 20; i++) {
      t = await this.tree();
      const box = t && findIn(this.login(t) || {}, 'AccountEdit');
      if (box && box.dropped) break;
      await sleep(100);
      t = null;
    }
    if (!t) return;
    await this.checkList(t, true);
    const items = findIn(this.login(t), 'AccountEdit').items;
    if (a.pick < 0 || a.pick >= items.length) return;
    const [l] = got.e.rect;
    await this.x.click(ox + l + 30, oy + bottom + Math.floor(ROW / 2) + a.pick * ROW);
    if (this.spare.has('list-covered-by-password')) return;
    for (let i = 0; i < 20; i++) {
      const t2 = await this.tree();
      const box = t2 && findIn(this.login(t2) || {}, 'AccountEdit');
      if (!box || box.text === items[a.pick]) return;
      await sleep(100);
    }
    const t3 = await this.tree();
    const box = t3 && findIn(this.login(t3) || {}, 'AccountEdit');
    if (box) {
      throw new Violation('list-drawn-whole', `a click on the list's item ${a.pick} ("${items[a.pick]}") left the box ` +
                                              `with "${box.text}"${box.dropped ? ', the list still open' : ''}`);
    }
  }

  // An open list's items are drawn whole: each row where the tree's box
  // puts it shows its text (ink on the screen), and no native window (the
  // secure password edit's) lies over the list.
  async checkList(t, always = false) {
    if (this.spare.has('list-covered-by-password')) return;
    const lw = this.login(t);
    const box = lw && lw.visible && findIn(lw, 'AccountEdit');
    if (!box || !box.dropped || !(box.items || []).length) return;
    this.listChecks = (this.listChecks || 0) + 1;
    if (!always && this.listChecks % 2) return;
    const [l, , r, bottom] = box.rect;
    const rect = [l, bottom, r, bottom + box.items.length * ROW];
    // A list drawn in a popup of its own (an override-redirect window over
    // the form, as a GTK combo box's list) lies above the form's native
    // windows whatever they overlap; the pixels below tell what shows.
    const over = (await this.listPopupOver(lw, rect)) ? [] : await this.nativeWindowsOver(lw, rect);
    if (over.length) {
      throw new Violation('list-drawn-whole', `the open list (${JSON.stringify(rect)}) lies under native window(s) ` +
                                              `${over.map((o) => `${o.id} ${o.geometry}`).join(', ')}`);
    }
    let shot;
    try {
      shot = await this.app.hook.screenshot(WINDOW);
    } catch {
      return;
    }
    // The screenshot is in the display's pixels.
    const s = this.scaleOf(lw);
    box.items.forEach((item, i) => {
      const top = bottom + i * ROW;
      let ink = 0;
      for (let y = top + 4; y < top + ROW - 4; y++) {
        for (let x = l + 4; x < Math.min(r - 24, l + 140); x++) {
          const [pr, pg, pb] = shot.pixel(Math.floor(x * s), Math.floor(y * s));
          if (Math.max(pr, pg, pb) < 140) ink++;
        }
      }
      if (ink < 8) {
        throw new Violation('list-drawn-whole', `the open list's item ${i} ("${item}") shows no text where the tree puts it ` +
                                                `(rows of ${ROW} px under the box; ${ink} dark pixels)`);
      }
    });
  }

  // Whether a viewable override-redirect window (a popup) covers rect
  // (window coordinates) on the screen.
  listPopupOver(win, [l, t, r, b]) {
    const env = { ...process.env, ...this.xvfb.env };
    const [ox, oy] = win.origin;
    const s = this.scaleOf(win);
    const run = (args) => new Promise((res) => execFile('xwininfo', args, { env, timeout: 10000 },
                                                        (e, so) => res(e ? '' : so)));
    return (async () => {
      for (const line of (await run(['-root', '-children'])).split('\n')) {
        const m = /^\s+(0x[0-9a-f]+)\s.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$/.exec(line);
        if (!m) continue;
        const [width, height, , , x, y] = m.slice(2).map((v) => Number(v) / s);
        if (x > ox + l || y > oy + t || x + width < ox + r || y + height < oy + b) continue;
        const info = await run(['-id', m[1]]);
        if (/Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info)) return true;
      }
      return false;
    })();
  }

  // The viewable X windows inside the login window that overlap rect
  // (window coordinates).
  async nativeWindowsOver(win, [l, t, r, b]) {
    return (await this.nativeWindows(win)).filter((n) => !(n.l >= r || n.r <= l || n.t >= b || n.b <= t));
  }

  // The display's pixels per unit of the tree dump for a window: its own
  // scale when the dump gives one, else the walker's.
  scaleOf(win) { return (win && win.scale) || this.scale; }

  // The viewable X windows inside a window of the program, its own drawing
  // surface and windows of a pixel left out: [{ id, l, t, r, b, geometry }]
  // in the dump's units, window coordinates.
  nativeWindows(win) {
    const env = { ...process.env, ...this.xvfb.env };
    const s = this.scaleOf(win);
    return new Promise((resolve) => {
      execFile('xwininfo', ['-tree', '-id', String(win.hwnd)], { env, timeout: 10000 }, async (err, stdout) => {
        if (err) return resolve([]);
        const out = [];
        const [ox, oy] = win.origin;
        for (const line of stdout.split('\n')) {
          const m = /^\s+(0x[0-9a-f]+)\s.*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$/.exec(line);
          if (!m) continue;
          const [width, height, x, y] = m.slice(2).map((v) => Number(v) / s);
          if (width * s < 2 || height * s < 2) continue;
          const [wl, wt] = [x - ox, y - oy];
          // The window's own drawing surface.
          if (wl <= 0 && wt <= 0 && x + width >= win.screen[2]) continue;
          const state = await new Promise((res) => execFile('xwininfo', ['-id', m[1]], { env, timeout: 10000 },
                                                            (e, so) => res(e ? '' : (/Map State: (\w+)/.exec(so) || [])[1])));
          if (state === 'IsViewable') {
            out.push({ id: m[1], l: wl, t: wt, r: wl + width, b: wt + height, geometry: `${width}x${height}+${wl}+${wt}` });
          }
        }
        resolve(out);
      });
    });
  }

  // Space on the login button or a fast-login tile that holds the focus (a
  // click or Tab gave it) begins a login, as a click on it does.
  async loginButtonFocused() {
    const t = await this.tree();
    const w = t && this.login(t);
    return !!(w && elements(w).some((e) => e.focused && e.shown && (e.name === 'AccountLoginBtn' || e.name === 'FastLoginUserAvatar')));
  }

  // A click that lands on the login button or a fast-login tile begins a
  // login (one loginSuccess may follow).
  countLogin(w, p) {
    if (w.name !== WINDOW) return;
    for (const e of elements(w)) {
      if (!e.shown || !(e.name === 'AccountLoginBtn' || /^FastLoginFrame\d$/.test(e.name))) continue;
      const [l, t, r, b] = e.rect;
      const x = p.x - w.origin[0], y = p.y - w.origin[1];
      if (x >= l && x < r && y >= t && y < b) {
        this.triggers++;
        return;
      }
    }
  }

  // A window that has just been shown is on the screen a moment later; a
  // user clicks what the screen shows.
  async settled(name = WINDOW) {
    const since = this.since[name];
    if (!since) return;
    const wait = since + 1500 - Date.now();
    if (wait > 0) await sleep(wait);
    try {
      await this.app.hook.screenshotDrawn(name, { timeoutMs: 5000 });
    } catch { /* hidden meanwhile */ }
  }

  // True when the account was typed into the box.
  async typeAccount(account) {
    await this.settled();
    const got = await this.target(WINDOW, 'AccountEdit');
    if (!got) return false;
    const p = this.x.at(got.w, got.e, 0.3, 0.5);
    // Where another window lies over the box, a user types into that one.
    if (covered(got.t, got.w, p)) return false;
    await this.x.click(p.x, p.y);
    const before = got.e.text || '';
    await this.x.key('End');
    if (before.length) await this.x.run('key', '--repeat', String(before.length + 2), 'BackSpace');
    await this.typed_(account, () => this.x.type(account));
    return true;
  }

  // A click where the password control stands (also when it is hidden:
  // a user clicks where the box was), then the password typed.
  async typePassword(password) {
    await this.settled();
    const got = await this.target(WINDOW, 'PasswordEdit', { shownOnly: false });
    if (!got) return;
    if (this.spare.has('password-typed-where-hidden')) {
      // A click of a moment ago (the agreement unticked) may hide it yet.
      await sleep(400);
      const again = await this.target(WINDOW, 'PasswordEdit');
      if (!again || !got.e.shown) return;
    }
    if (!findIn(got.w, 'AccountLoginFrame')?.shown) return;
    const p = this.x.at(got.w, got.e, 0.2, 0.5);
    // A password is typed where the login window shows, not into a field
    // of another window over it (the proxy settings' user name).
    if (covered(got.t, got.w, p)) return;
    // An open saved-account list over the password box takes the click (it
    // picks the item there, and the account box keeps the keys, as a GTK
    // combo box's list does): no password is typed then.
    const box = findIn(got.w, 'AccountEdit');
    if (box && box.dropped && (box.items || []).length) {
      const [l, , r, bottom] = box.rect;
      const [x, y] = [p.x - got.w.origin[0], p.y - got.w.origin[1]];
      if (x >= l && x < r && y >= bottom && y < bottom + box.items.length * ROW) return;
    }
    this.typed = true;
    await this.x.click(p.x, p.y);
    await sleep(300);
    await this.typed_(password, () => this.x.type(password));
  }

  async signIn(a) {
    await this.typeAccount(a.account);
    let got = await this.target(WINDOW, 'AutoLoginCbx');
    if (got && Boolean(got.e.checked) !== a.auto) {
      const p = this.x.at(got.w, got.e, 0.1, 0.5);
      await this.x.click(p.x, p.y);
    }
    got = await this.target(WINDOW, 'PasswordEdit');
    if (got || !this.spare.has('password-typed-where-hidden')) await this.typePassword(a.password);
    got = await this.target(WINDOW, 'AccountLoginBtn');
    if (!got) return;
    this.triggers++;
    const p = this.x.at(got.w, got.e);
    await this.x.click(p.x, p.y);
  }

  async service(what) {
    const c = this.svc.client;
    const a = ACCOUNTS[0].account;
    // What a QR login has against it: alice restricted, the service's
    // time-out (the failures armed on its paths the service itself tells:
    // failuresTaken).
    this.against = this.against || { lock: false, verify: false, timeout: false };
    const g = this.against;
    if (what === 'lock' || what === 'unlock') g.lock = what === 'lock';
    if (what === 'verify' || what === 'unverify') g.verify = what === 'verify';
    if (what === 'timeout' || what === 'untimeout') g.timeout = what === 'timeout';
    switch (what) {
      case 'lock': return c.post('/test/accounts/update', { account: a, locked: 51 });
      case 'unlock': return c.post('/test/accounts/update', { account: a, locked: false });
      case 'verify': return c.post('/test/accounts/update', { account: a, verify: '请在手机上完成安全验证' });
      case 'unverify': return c.post('/test/accounts/update', { account: a, verify: false });
      case 'timeout': return c.post('/test/config', { authTimeout: 0 });
      case 'untimeout': return c.post('/test/config', { authTimeout: 60 });
      case 'network': return c.post('/test/fail', { kind: 'network', path: '/sso/v1/auth/' });
      case 'stall': return c.post('/test/fail', { kind: 'timeout', path: '/sso/v1/auth/' });
      case 'serviceError': return c.post('/test/fail', { kind: 'service_error', path: '/sso/v1/auth/finish' });
      // The QR poll's next request is held unanswered (the control's
      // time-out ends it).
      case 'qrPollHang': return c.post('/test/fail', { kind: 'timeout', path: '/sso/v1/qr/poll', count: 1 });
      default: throw new Error(`unknown switch ${what}`);
    }
  }

  async phone(a) {
    const body = a.step === 'scan' ? { account: a.account } : {};
    if (a.step === 'confirm') this.triggers++;
    // The phone's steps on a code that cannot take them are refused by the
    // service; that is the phone's business, not the program's.
    await this.svc.client.post(`/test/qr/${a.step}`, body).catch(() => {});
  }

  // The QR tab shown by a click on its button (when it is not shown
  // already): the window's tree then, or null.
  async openQrTab() {
    await this.settled();
    const shown = async () => {
      const t = await this.tree();
      const w = t && inputWindows(t).find((x) => x.name === WINDOW);
      return w && findIn(w, 'MimoCodeLoginFrame')?.shown ? t : null;
    };
    let t = await shown();
    if (t) return t;
    const tab = await this.target(WINDOW, 'QCodeLogin');
    if (!tab) return null;
    const p = this.x.at(tab.w, tab.e);
    await this.x.click(p.x, p.y);
    for (let i = 0; i < 20 && !t; i++) {
      await sleep(150);
      t = await shown();
    }
    return t;
  }

  async qrTasks() {
    return (await this.svc.client.get('/test/qr/tasks')).filter((k) => k.appName === 'riruzovizer');
  }

  // Whether alice (who) is restricted or the service's time-out is on.
  restrictedAgainst(who) {
    const g = this.against;
    return !!g && (g.timeout || (who === ACCOUNTS[0].account && (g.lock || g.verify)));
  }

  // The failures armed at the service (its pending list `since`) that a
  // request under `path` may have taken from then to now: a request takes
  // the first pending one whose path its own is under, so which request
  // took one the arrived counts cannot tell (a stall armed on the sign-in
  // paths before a failing finish is taken by a finish as well as by a
  // start); gone from the list, or fewer left, it was taken.
  async failuresTaken(since, path) {
    const now = await this.svc.client.get('/test/failures');
    return since.filter((f) => path.startsWith(f.path)).filter((f) => {
      const left = now.find((n) => n.id === f.id);
      return !left || left.count < f.count;
    });
  }

  // A QR login from the tab to the window gone; with reshow, the client's
  // showLoginView and the QR tab again, watched (the invariants checked)
  // long enough for a code that is not live to tell.
  async qrLogin(a) {
    if (!(await this.openQrTab())) return;
    // The code of the tab: a waiting one (a renewal may be on its way).
    let live = null;
    for (let i = 0; i < 30 && !live; i++) {
      const newest = (await this.qrTasks()).pop();
      if (newest && newest.state === 'waiting') live = newest;
      else await sleep(200);
    }
    if (!live) return;
    if (a.hang) await this.service('qrPollHang');
    const pending = await this.svc.client.get('/test/failures');
    // A poll held already (a switch armed before, taken by a poll of the
    // code the tab showed in the background) is as hung as one to come.
    const held = (await this.svc.client.get('/test/held')).filter((p) => p.startsWith('/sso/v1/qr/poll')).length;
    // Each hang armed for the polls (this action's, and any armed before and
    // not taken yet) holds one poll in turn: the confirm is heard a whole
    // poll's time-out later for each.
    const hangs = held + pending.filter((f) => f.kind === 'timeout' && '/sso/v1/qr/poll'.startsWith(f.path))
      .reduce((n, f) => n + f.count, 0);
    let hung = hangs > 0;
    const before = this.app.client.notifications.filter((n) => n.name === 'loginSuccess').length;
    await this.phone({ step: 'scan', account: a.account });
    await sleep(300);
    const confirmed = await this.svc.client.post('/test/qr/confirm', {}).then(() => true, () => false);
    this.triggers++;
    // A confirm on the phone within the code's life signs in within a poll
    // or two; after a poll the service left unanswered (this action's own
    // hang, or one a switch armed earlier: pending still, or held now) the
    // next poll comes only at the hung one's time-out (QR_HUNG_CONFIRM_BOUND).
    // A failure armed on the sign-in paths (a stall, a dropped connection, a
    // failing finish) that the ticket's login may have taken excuses it.
    const start = Date.now();
    let bound = QR_CONFIRM_BOUND + hangs * (QR_HUNG_CONFIRM_BOUND - QR_CONFIRM_BOUND);
    while (this.app.client.notifications.filter((n) => n.name === 'loginSuccess').length === before) {
      if (this.app.client.exitInfo) return;
      if (Date.now() > start + bound) {
        if (!hung && (await this.failuresTaken(pending, '/sso/v1/qr/poll')).length) {
          hung = true;
          bound = QR_HUNG_CONFIRM_BOUND;
          continue;
        }
        const task = (await this.qrTasks()).find((k) => k.code === live.code);
        if (!confirmed || !task || live.expiresIn * 1000 < bound + 2000 || !['confirmed', 'used'].includes(task.state)) return;
        if (this.restrictedAgainst(a.account)) return;
        for (const p of ['/sso/v1/auth/start', '/sso/v1/auth/finish']) if ((await this.failuresTaken(pending, p)).length) return;
        throw new Violation('qr-confirm-signs-in', `the phone confirmed the code (now ${task.state}, ${task.expiresIn} s to live) ` +
                                                   `and no loginSuccess came in ${bound} ms` +
                                                   `${hung ? ' (a QR poll was left unanswered)' : ''}`);
      }
      await sleep(200);
    }
    await this.check();
    if (!a.reshow) return;
    await sleep(HIDE_GRACE);
    await this.check();
    await this.clientCommand('showLoginView');
    for (let i = 0; i < 30; i++) {
      const t = await this.tree();
      if (!t) return;
      const lw = this.login(t);
      if (lw && lw.visible) break;
      await sleep(200);
    }
    await this.check();
    if (!(await this.openQrTab())) return;
    const watch = Date.now() + QR_USED_BOUND + 2000;
    while (Date.now() < watch) {
      await this.check();
      await sleep(500);
    }
  }

  // The password control's length (never its text), through the program's
  // test commands; null when it does not answer.
  async passwordLength() {
    const c = this.app.client;
    const id = `explore-${++this.commands}`;
    try {
      c.writeLine({ op: 'panel', id });
      const j = await c.waitForJson((x) => x.id === id, { timeoutMs: 5000 });
      return typeof j.passwordLength === 'number' ? j.passwordLength : null;
    } catch {
      return null;
    }
  }

  // Waits until check(tree of the login window) holds, at most ms: the
  // window's dump then, or null.
  async until(ms, check) {
    const end = Date.now() + ms;
    for (;;) {
      const t = await this.tree();
      const w = t && this.login(t);
      if (w && check(w, t)) return w;
      if (!t || Date.now() > end) return null;
      await sleep(100);
    }
  }

  // The login window on the screen with nothing over it (no dialog, not
  // minimised, not busy): its dump, or null.
  async quietWindow() {
    await this.settled();
    const t = await this.tree();
    const lw = t && this.login(t);
    if (!lw || !lw.visible || visibleWindows(t).some((w) => w !== lw && w.kind !== 'Tip')) return null;
    if (findIn(lw, 'LoginLoadingBtn')?.shown) return null;
    if ((await this.x.wmState(lw.hwnd)) === 'Iconic') return null;
    return lw;
  }

  // The account form shown and idle, its agreement ticked (else the password
  // control is hidden): the window's dump, or null.
  async idleForm() {
    let lw = await this.quietWindow();
    if (!lw) return null;
    if (!findIn(lw, 'AccountLoginFrame')?.shown) {
      for (const name of ['AccountLoginLinkStatic', 'MimologinBtn']) {
        const e = findIn(lw, name);
        if (!e || !e.shown || area(e) < 4) continue;
        const p = this.x.at(lw, e);
        await this.x.click(p.x, p.y);
        break;
      }
      lw = await this.until(3000, (w) => findIn(w, 'AccountLoginFrame')?.shown);
      if (!lw) return null;
    }
    const agree = findIn(lw, 'ProcotolCbx');
    if (agree && agree.shown && agree.checked === false) {
      const p = this.x.at(lw, agree, 0.1, 0.5);
      await this.x.click(p.x, p.y);
      lw = await this.until(2000, (w) => findIn(w, 'PasswordEdit')?.shown);
    }
    return lw && findIn(lw, 'PasswordEdit')?.shown && findIn(lw, 'AccountEdit')?.enabled ? lw : null;
  }

  // What the explorer armed against a sign-in undone: alice's restriction,
  // the service's time-out, the switches on the sign-in paths.
  async cleanService() {
    const g = this.against || {};
    for (const [flag, undo] of [['lock', 'unlock'], ['verify', 'unverify'], ['timeout', 'untimeout']]) {
      if (g[flag]) await this.service(undo);
    }
    await this.svc.client.post('/test/fail/clear', { path: '/sso/v1/auth/' });
  }

  successCount() { return this.app.client.notifications.filter((n) => n.name === 'loginSuccess').length; }

  // Refusals, after a sign-in and the client's showLoginView when reshow:
  // each one notice, whose text is what the service answered, and no other
  // notice once it is answered.
  async refusals(a) {
    if (!(await this.idleForm())) return;
    if (a.reshow) {
      await this.cleanService();
      const before = this.successCount();
      await this.signIn({ account: ACCOUNTS[0].account, password: ACCOUNTS[0].password, auto: false });
      for (const end = Date.now() + 20000; this.successCount() === before; await sleep(200)) {
        if (Date.now() > end || this.app.client.exitInfo) return;
      }
      await sleep(HIDE_GRACE);
      await this.check();
      await this.clientCommand('showLoginView');
      if (!(await this.until(6000, (w) => w.visible))) return;
      await this.check();
    }
    for (const cause of a.causes) {
      if (!(await this.idleForm())) return;
      await this.cleanService();
      const r = REFUSALS[cause];
      if (r.arm) await this.svc.client.post('/test/fail', r.arm);
      const before = this.successCount();
      const begun = await this.loginsBegun();
      await this.signIn({ account: r.account, password: r.password, auto: false });
      // A sign-in the service never saw (the form refused it itself: 密码为
      // 空) is no refusal of the service's.
      let sent = false;
      for (const end = Date.now() + 4000; !sent && Date.now() < end; await sleep(150)) {
        sent = (await this.loginsBegun()) > begun;
      }
      if (!sent) return;
      // The account the box sent (Caps Lock on makes "ALICE", an unknown
      // one): the service answered for that one.
      const t = await this.tree();
      const box = t && this.login(t) && findIn(this.login(t), 'AccountEdit');
      if (!box || box.text !== r.account) return;
      await this.oneNotice(r, before);
      await this.check();
    }
  }

  // The visible notices (message boxes) of a tree.
  notices(t) { return visibleWindows(t).filter((w) => w.name === 'MessageWnd'); }

  // The one notice of refusal r: it comes, says what the service answered,
  // goes when answered, and none follows it.
  async oneNotice(r, successes) {
    const what = `${r.answer} (account "${r.account}")`;
    let first = null;
    for (const end = Date.now() + NOTICE_BOUND; !first;) {
      const t = await this.tree();
      if (!t) return;
      first = this.notices(t)[0];
      if (first) break;
      // Signed in after all: the switch went to another request.
      if (this.successCount() > successes) return;
      if (Date.now() > end) throw new Violation('one-notice-per-refusal', `no notice in ${NOTICE_BOUND} ms after ${what}`);
      await sleep(150);
    }
    const text = findIn(first, 'WndTips')?.text;
    if (!r.says.test(text || '')) {
      throw new Violation('one-notice-per-refusal', `the notice after ${what} says "${text}"`);
    }
    // Answered once it is on the screen; its window goes.
    await this.settled('MessageWnd');
    const ok = findIn(first, 'OKBtn');
    if (!ok || !ok.shown) return;
    const p = this.x.at(first, ok);
    await this.x.click(p.x, p.y);
    let gone = false;
    for (const end = Date.now() + 3000; !gone && Date.now() < end;) {
      const t = await this.tree();
      if (!t) return;
      const up = this.notices(t);
      gone = !up.some((w) => w.hwnd === first.hwnd);
      if (up.some((w) => w.hwnd !== first.hwnd)) gone = true;
      if (!gone) await sleep(100);
    }
    // A click that did not reach it (a loaded machine) leaves nothing to judge.
    if (!gone) return;
    for (const end = Date.now() + SECOND_NOTICE_WATCH; Date.now() < end;) {
      const t = await this.tree();
      if (!t) return;
      const again = this.notices(t)[0];
      if (again) {
        throw new Violation('one-notice-per-refusal', `a second notice after ${what}, once the first ("${text}") was answered: ` +
                                                      `"${findIn(again, 'WndTips')?.text}"`);
      }
      await sleep(100);
    }
  }

  // The service out of reach (all its sign-on paths: connections dropped or
  // held unanswered), the program started again and its QR tab watched; the
  // service back and the tab watched again (check: qr-code-live).
  async qrUnreachable(a) {
    await this.end();
    await this.svc.client.post('/test/fail', { kind: a.kind, count: 1000000, path: '/sso/' });
    this.outage = { since: Date.now(), until: null, kind: a.kind };
    try {
      await this.start({ args: [], startUp: 'now' });
      if (!(await this.until(15000, (w) => w.visible))) return;
      await this.check();
      // A notice (an automatic login that failed) answered first.
      const t = await this.tree();
      const n = t && this.notices(t)[0];
      if (n && findIn(n, 'OKBtn')?.shown) {
        await this.settled('MessageWnd');
        const p = this.x.at(n, findIn(n, 'OKBtn'));
        await this.x.click(p.x, p.y);
        await sleep(500);
      }
      if (!(await this.openQrTab())) return;
      for (const end = Date.now() + a.ms; Date.now() < end;) {
        await this.check();
        await sleep(500);
      }
    } finally {
      await this.svc.client.post('/test/fail/clear', { path: '/sso/' });
      this.outage.until = Date.now();
    }
    for (const end = this.outage.until + QR_BACK_BOUND + 3000; Date.now() < end;) {
      await this.check();
      await sleep(500);
    }
  }

  // Whether the QR tab says why it shows no code (it could not be fetched).
  saysWhy(lw) {
    const frame = findIn(lw, 'MimoCodeLoginFrame');
    return !!frame && elements(frame).some((e) => e.shown && typeof e.text === 'string' && QR_WHY.test(e.text));
  }

  // The empty-password tip: an account in the box, the password control
  // emptied, 登录. True once the tip shows.
  async showTip() {
    const lw = await this.idleForm();
    if (!lw) return false;
    if (!(findIn(lw, 'AccountEdit').text || '').length) await this.typeAccount(ACCOUNTS[0].account);
    const n = await this.passwordLength();
    if (n === null) return false;
    if (n > 0) {
      const got = await this.target(WINDOW, 'PasswordEdit');
      if (!got) return false;
      const p = this.x.at(got.w, got.e, 0.2, 0.5);
      await this.x.click(p.x, p.y);
      await sleep(200);
      await this.x.key('End');
      await this.x.run('key', '--repeat', String(n + 2), '--delay', '20', 'BackSpace');
      await sleep(300);
    }
    const btn = await this.target(WINDOW, 'AccountLoginBtn');
    if (!btn) return false;
    const p = this.x.at(btn.w, btn.e);
    this.countLogin(btn.w, p);
    await this.x.click(p.x, p.y);
    for (let i = 0; i < 20; i++) {
      const t = await this.tree();
      if (!t) return false;
      if (t.some((w) => w.kind === 'Tip' && w.visible)) return true;
      await sleep(100);
    }
    return false;
  }

  // The window manager minimises the login window (a tip shown, the proxy
  // settings open, when asked), the invariants checked meanwhile (check:
  // hidden-with-owner), then restores it.
  async minimise(a) {
    if (!(await this.quietWindow())) return;
    if (a.tip) await this.showTip();
    if (a.dialog) {
      const got = await this.target(WINDOW, 'ProxySettingBtn');
      if (got) {
        const p = this.x.at(got.w, got.e);
        await this.x.click(p.x, p.y);
        await sleep(800);
      }
    }
    const t = await this.tree();
    const lw = t && this.login(t);
    if (!lw || !lw.visible) return;
    const hwnd = String(lw.hwnd);
    await this.x.run('windowminimize', hwnd);
    this.minimised = { hwnd: lw.hwnd, since: Date.now() };
    try {
      for (let i = 0; i < 30 && (await this.x.wmState(lw.hwnd)) !== 'Iconic'; i++) await sleep(100);
      this.minimised.since = Date.now();
      await sleep(Math.min(a.ms, 1000));
      await this.check();
      await sleep(Math.max(0, a.ms - 1000) + OWNER_GRACE);
      await this.check();
    } finally {
      await this.x.run('windowactivate', hwnd).catch(() => this.x.run('windowmap', hwnd)).catch(() => {});
      for (let i = 0; i < 30 && this.x.wmState(lw.hwnd) === 'Iconic'; i++) await sleep(100);
      this.minimised = null;
    }
    await sleep(300);
  }

  // No window of the program is mapped while the window that owns it (its
  // WM_TRANSIENT_FOR, as the tips and dialogs have) has been minimised for
  // OWNER_GRACE.
  async checkOwned(t) {
    const m = this.minimised;
    if (!m || Date.now() - m.since < OWNER_GRACE || this.spare.has('tip-above-minimised-owner')) return;
    if (this.x.wmState(m.hwnd) !== 'Iconic') return;
    const env = { ...process.env, ...this.xvfb.env };
    const run = (cmd, args) => new Promise((res) => execFile(cmd, args, { env, timeout: 10000 }, (e, so) => res(e ? '' : so)));
    for (const w of t) {
      if (!w.hwnd || w.hwnd === m.hwnd) continue;
      const owner = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(await run('xprop', ['-id', String(w.hwnd), 'WM_TRANSIENT_FOR']));
      if (!owner || Number(owner[1]) !== Number(m.hwnd)) continue;
      const state = (/Map State: (\w+)/.exec(await run('xwininfo', ['-id', String(w.hwnd)])) || [])[1];
      if (state === 'IsViewable') {
        throw new Violation('hidden-with-owner', `${w.name || w.kind} ("${w.text || ''}") is mapped on the screen ` +
                                                 `${Date.now() - m.since} ms after the login window it belongs to was minimised`);
      }
    }
  }

  // A list's keys: the focused account box or proxy type list opened by a
  // key, then Enter, Esc or Down and Enter in it (check: list-keys).
  async listKey(a) {
    const account = a.box === 'account';
    const boxName = account ? 'AccountEdit' : 'SettingProxyTypeCombox';
    const winName = account ? WINDOW : 'ProxySettingWnd';
    const what = account ? 'the account box' : 'the proxy type list';
    let got;
    if (account) {
      if (!(await this.idleForm())) return;
      got = await this.target(WINDOW, boxName);
      if (!got || !(got.e.items || []).length || got.e.dropped) return;
      const p = this.x.at(got.w, got.e, 0.3, 0.5);
      await this.x.click(p.x, p.y);
    } else {
      let t = await this.tree();
      if (!t) return;
      if (!visibleWindows(t).some((w) => w.name === winName)) {
        if (!(await this.quietWindow())) return;
        const btn = await this.target(WINDOW, 'ProxySettingBtn');
        if (!btn) return;
        const p = this.x.at(btn.w, btn.e);
        await this.x.click(p.x, p.y);
      }
      for (let i = 0; i < 30 && !(got = await this.target(winName, boxName)); i++) await sleep(100);
      if (!got || got.e.dropped) return;
      await this.settled(winName);
      // The dialog may be open behind the login window's keyboard focus (a
      // click there since): a user clicks into it first, on its label.
      const label = await this.target(winName, 'TypeLabel');
      if (label) {
        const p = this.x.at(label.w, label.e);
        await this.x.click(p.x, p.y);
        await sleep(200);
      }
      // Tab through the dialog to the list.
      for (let i = 0; i < 9 && !(got = await this.target(winName, boxName))?.e.focused; i++) await this.x.key('Tab');
    }
    const focusedBox = async () => {
      const x = await this.target(winName, boxName);
      return x && x.e.focused ? x : null;
    };
    for (let i = 0; i < 10 && !(got = await focusedBox()); i++) await sleep(100);
    if (!got) return;
    const begun = await this.loginsBegun();
    const opens = a.open !== 'space' || !account;
    await this.x.key(a.open);
    const dropped = async (want) => {
      for (const end = Date.now() + LIST_KEY_BOUND; ;) {
        const x = await this.target(winName, boxName, { shownOnly: false });
        if (x && Boolean(x.e.dropped) === want) return x;
        if (!x || Date.now() > end) return null;
        await sleep(100);
      }
    };
    const open = await dropped(true);
    if (!open) {
      if (opens && !this.spare.has('list-keys-missing')) {
        throw new Violation('list-keys', `${a.open} on ${what}, which has the focus, did not open its list in ${LIST_KEY_BOUND} ms`);
      }
      return;
    }
    if (a.then === 'none') return;
    const keys = a.then.split(' ');
    // Enter in a list that keeps it open starts a login: counted as begun.
    if (account && keys.includes('Return')) this.triggers++;
    for (const k of keys) await this.x.key(k);
    const closed = await dropped(false);
    const last = keys[keys.length - 1] === 'Return' ? 'Enter' : 'Esc';
    if (this.spare.has('list-keys-missing')) return;
    if (!closed) throw new Violation('list-keys', `${last} in the open list of ${what} left it open for ${LIST_KEY_BOUND} ms`);
    if (last === 'Enter') {
      await sleep(500);
      if ((await this.loginsBegun()) !== begun) throw new Violation('list-keys', `Enter in the open list of ${what} started a login`);
    }
    if (!account) {
      const t = await this.tree();
      if (t && !visibleWindows(t).some((w) => w.name === winName)) {
        throw new Violation('list-keys', `${last} in the open list of ${what} closed the proxy settings too`);
      }
    }
  }

  // Esc on a sign-in the service holds: the form is idle again within
  // ESC_BOUND, and no notice follows (the user gave the sign-in up).
  async escHanging(a) {
    if (!(await this.idleForm())) return;
    await this.cleanService();
    await this.svc.client.post('/test/fail', { kind: 'timeout', path: '/sso/v1/auth/start', count: 1 });
    const who = ACCOUNTS.find((x) => x.account === a.account);
    await this.signIn({ account: who.account, password: who.password, auto: false });
    const held = async () => (await this.svc.client.get('/test/held')).some((p) => p.startsWith('/sso/v1/auth/'));
    let busy = null;
    for (let i = 0; i < 30 && !(busy && (await held())); i++) {
      busy = await this.until(100, (w) => findIn(w, 'LoginLoadingBtn')?.shown);
      if (!busy || !(await held())) await sleep(100);
    }
    if (!busy || !(await held())) {
      await this.svc.client.post('/test/fail/clear', { path: '/sso/v1/auth/' });
      return;
    }
    await sleep(a.ms);
    await this.x.key('Escape');
    const sent = Date.now();
    const idle = await this.until(ESC_BOUND, (w, t) => !findIn(w, 'LoginLoadingBtn')?.shown || this.notices(t).length);
    if (this.spare.has('esc-does-not-cancel')) return;
    const t = await this.tree();
    if (!t) return;
    if (!idle || findIn(this.login(t), 'LoginLoadingBtn')?.shown) {
      throw new Violation('esc-cancels-sign-in', `Esc on the busy form (a sign-in the service holds) left it busy for ${Date.now() - sent} ms`);
    }
    // Watched past the control's time-out of the held request.
    for (const end = sent + PASSGATE_TIMEOUT_MS + 2000; Date.now() < end;) {
      const tt = await this.tree();
      if (!tt) return;
      const n = this.notices(tt)[0];
      if (n) {
        throw new Violation('esc-cancels-sign-in', `a notice after Esc gave the held sign-in up: "${findIn(n, 'WndTips')?.text}"`);
      }
      await sleep(200);
    }
  }

  // The account-login link of the QR or fast-login tab, by the pointer or
  // by Tab and Enter; a character typed then lands in a field of the account
  // form (check: typed-after-tab-change). The fast-login tab is there while
  // another program of this computer has an account signed in: bob, signed
  // in by sso_signin for the action and signed out after it.
  async tabChange(a) {
    if (!(await this.quietWindow())) return;
    if (a.from !== 'fast') return this.linkThenType(a, 'MimoCodeLoginFrame', 'QCodeLogin');
    const signin = (args) => new Promise((resolve) => execFile(path.join(path.dirname(process.env.CZLOGIN), 'sso_signin'),
      ['--url', this.svc.url, '--account', ACCOUNTS[1].account, ...args], { env: { ...process.env, ...this.home.env }, timeout: 20000 },
      (err) => resolve(!err)));
    if (!(await signin(['--password', ACCOUNTS[1].password]))) return;
    try {
      await this.linkThenType(a, 'FastLoginFrame', 'FastLoginStatic');
    } finally {
      await signin(['--sign-out']);
    }
  }

  // The tab of frame shown by a click on opener (its button or link) unless
  // it shows already; then its account-login link and a character typed.
  async linkThenType(a, frame, opener) {
    let lw = await this.quietWindow();
    if (!lw) return;
    if (!findIn(lw, frame)?.shown) {
      if (opener === 'FastLoginStatic') {
        lw = await this.idleForm();
        lw = lw && await this.until(3000, (w) => findIn(w, opener)?.shown);
        if (!lw) return;
      }
      const tab = findIn(lw, opener);
      if (!tab || !tab.shown || area(tab) < 4) return;
      const p = this.x.at(lw, tab);
      await this.x.click(p.x, p.y);
      lw = await this.until(3000, (w) => findIn(w, frame)?.shown);
      if (!lw) return;
    }
    await sleep(300);
    const link = findIn(lw, 'AccountLoginLinkStatic');
    if (!link || !link.shown || area(link) < 4) return;
    if (a.by === 'pointer') {
      const p = this.x.at(lw, link);
      await this.x.click(p.x, p.y);
    } else {
      let on = link.focused;
      for (let i = 0; i < 12 && !on; i++) {
        await this.x.key('Tab');
        const w = await this.until(300, () => true);
        on = !!w && !!findIn(w, 'AccountLoginLinkStatic')?.focused;
      }
      if (!on) return;
      await this.x.key('Return');
    }
    lw = await this.until(3000, (w) => findIn(w, 'AccountLoginFrame')?.shown);
    if (!lw) return;
    await sleep(300);
    const t0 = await this.tree();
    lw = t0 && this.login(t0);
    if (!lw || visibleWindows(t0).some((w) => w.modal)) return;
    const text0 = findIn(lw, 'AccountEdit')?.text || '';
    const length0 = await this.passwordLength();
    const focused = elements(lw).find((e) => e.focused);
    // A field that takes the focus may select what it holds, and the keys
    // then replace it: typed text of another length than the password's
    // (the character twice on a password of one) tells either way.
    const typed = length0 === 1 ? a.ch + a.ch : a.ch;
    await this.x.type(typed);
    let landed = null;
    for (const end = Date.now() + 1500; !landed && Date.now() < end;) {
      await sleep(150);
      const w = await this.until(0, () => true);
      if (!w) return;
      const text = findIn(w, 'AccountEdit')?.text || '';
      // Caps Lock may be on: the character in either case.
      if (text !== text0 && text.toLowerCase().includes(typed)) landed = 'AccountEdit';
      else if (length0 !== null && [length0 + typed.length, typed.length].includes(await this.passwordLength())) landed = 'PasswordEdit';
    }
    if (landed) {
      await this.x.run('key', '--repeat', String(typed.length), 'BackSpace');
      return;
    }
    if (this.spare.has('no-focus-after-tab-change')) return;
    throw new Violation('typed-after-tab-change', `after the account-login link of the ${a.from === 'QCodeLogin' ? 'QR' : 'fast-login'} tab ` +
                                                  `(by ${a.by === 'pointer' ? 'the pointer' : 'Enter'}) "${a.ch}" landed in no field ` +
                                                  `of the account form (the focus shows on ${focused ? focused.name || focused.kind : 'nothing'})`);
  }

  // Every native window inside the login window (the secure edit's, the
  // web view's) lies inside a shown control that stands for one: the
  // password box, a web view, a native host (check: native-inside-control).
  async checkNative(t) {
    const lw = this.login(t);
    if (!lw || !lw.visible || !lw.origin || !lw.screen || this.minimised) return;
    if (lw.origin[0] !== lw.screen[0] || lw.origin[1] !== lw.screen[1]) return;   // not placed yet
    const hosts = elements(lw).filter((e) => e.shown && area(e) > 0 &&
                                             (e.kind === 'Web' || 'nativeWindow' in e || e.name === 'PasswordEdit'));
    const slack = 1;
    for (const n of await this.nativeWindows(lw)) {
      const inside = hosts.some(({ rect: [l, tp, r, b] }) => n.l >= l - slack && n.t >= tp - slack && n.r <= r + slack && n.b <= b + slack);
      if (inside) continue;
      // Looked at again a moment later: a control moved meanwhile (a tab
      // change) places its window after its own layout.
      await sleep(300);
      const t2 = await this.tree();
      const lw2 = t2 && this.login(t2);
      if (!lw2 || !lw2.visible) return;
      const hosts2 = elements(lw2).filter((e) => e.shown && area(e) > 0 &&
                                                 (e.kind === 'Web' || 'nativeWindow' in e || e.name === 'PasswordEdit'));
      const again = (await this.nativeWindows(lw2)).find((m) => m.id === n.id);
      if (!again || hosts2.some(({ rect: [l, tp, r, b] }) => again.l >= l - slack && again.t >= tp - slack &&
                                                              again.r <= r + slack && again.b <= b + slack)) continue;
      throw new Violation('native-inside-control', `the native window ${n.id} (${again.geometry} in the window's units, ` +
                                                   `scale ${this.scaleOf(lw2)}) lies inside no shown control that stands for one ` +
                                                   `(${hosts2.map((h) => `${h.name || h.kind} ${JSON.stringify(h.rect)}`).join(', ') || 'none shown'})`);
    }
  }

  // The documented way back: a notice answered, the client's
  // showLoginView; the window comes up idle (or the login it was busy with
  // ends in a success).
  async recover() {
    const until = Date.now() + 30000;
    let asked = false;
    // Notices can lie one over another (a failure's notice, and the notice
    // of another login that ended under it): a click on one that lies under
    // the other reaches the one on top, so each round tries the next.
    let round = 0;
    for (;;) {
      const t = await this.tree();
      if (!t) return;
      const notices = visibleWindows(t).filter((w) => w.name === 'MessageWnd');
      const notice = notices.length ? notices[round++ % notices.length] : null;
      const lw = this.login(t);
      if (notice) {
        const ok = findIn(notice, 'OKBtn');
        await this.settled(notice.name);
        if (ok && ok.shown) {
          const p = this.x.at(notice, ok);
          await this.x.click(p.x, p.y);
          await sleep(500);
        }
      } else if (!asked) {
        asked = true;
        this.windowAsked = Date.now();
        // showLoginView shows the window there is; before the first one
        // (a start without startUp) it is startUp that makes it.
        if (lw) {
          await this.app.client.login.showLoginView();
        } else {
          this.triggers++;
          await this.app.client.login.startUp();
        }
      } else if (lw && lw.visible && !findIn(lw, 'LoginLoadingBtn')?.shown) {
        return;
      } else if (this.successes < this.app.client.notifications.filter((n) => n.name === 'loginSuccess').length) {
        return;
      }
      if (Date.now() > until) {
        throw new Violation('no-way-back', 'the client\'s showLoginView did not bring the idle login window back in 30 s');
      }
      await sleep(300);
    }
  }

  // Nothing on the standard error that says a fault (an assertion, GLib's or
  // GTK's critical or warning).
  checkStderr() {
    if (!this.app || this.spare.has('login-warnings-on-stderr')) return;
    const line = stderrFault(this.app.client.stderr);
    if (line) throw new Violation('stderr-clean', `the program's standard error says: ${line}`);
  }

  async check() {
    if (!this.running) return;
    const c = this.app.client;
    this.checkStderr();
    if (c.exitInfo) {
      if (!this.endExplained()) throw this.unasked(c.exitInfo);
      this.checkEnd(c.exitInfo);
      this.running = false;
      return;
    }
    const now = Date.now();
    const asked = this.endAsked || this.closeAsked;
    if (asked && now - asked > END_BOUND) {
      // A close by the window manager asks the client first; the program
      // ends once it answered (at once here).
      if (this.endAsked || c.notifications.some((n) => n.name === 'clientClosed')) {
        throw new Violation('ends-when-asked', `the program still runs ${now - asked} ms after it was asked to end`);
      }
    }
    const t = await this.tree();
    if (!t) return;
    this.lastTree = t;
    checkLogBound(this.home.logFile, LOG_LIMIT, LOG_FILES);
    const lw = this.login(t);
    const since = {};
    for (const w of visibleWindows(t)) since[w.name] = this.since[w.name] || now;
    this.since = since;

    // Logins: one success a login, and no login window after a success
    // until the client asks for one.
    const successes = c.notifications.filter((n) => n.name === 'loginSuccess');
    if (successes.length > this.successes) {
      const fresh = successes.length - this.successes;
      this.triggers -= fresh;
      this.successes = successes.length;
      this.lastSuccess = successes[successes.length - 1].receivedAt;
      if (this.triggers < 0) {
        throw new Violation('one-login-one-success', `${successes.length} loginSuccess for fewer logins begun ` +
                                                     `(this start has seen ${successes.length})`);
      }
    }
    // The client's ask goes to the program's loop as a task; a success
    // handled just before it is told the client a moment after the ask was
    // sent: a success that close after the ask may have come before it.
    if (this.lastSuccess && this.lastSuccess > this.windowAsked + ASK_CROSS && lw && lw.visible &&
        now - this.lastSuccess > HIDE_GRACE) {
      throw new Violation('window-after-login', `the login window shows ${now - this.lastSuccess} ms after loginSuccess, ` +
                                                `and the client has not asked for it (last asked ${now - this.windowAsked} ms ago)`);
    }

    // No password in clear in any field, nor a piece of one (the walk's
    // passwords all have "-pass-" in them, which nothing else types).
    for (const w of t) {
      for (const e of elements(w)) {
        if (typeof e.text !== 'string') continue;
        for (const p of PASSWORDS) {
          if (e.text.includes(p)) {
            throw new Violation('password-in-clear', `${e.name} (${w.name}, ${e.kind}) shows the password "${p}": "${e.text}"`);
          }
        }
        if (/-pas|ass-\d/.test(e.text)) {
          throw new Violation('password-in-clear', `${e.name} (${w.name}, ${e.kind}) shows characters of a password: "${e.text}"`);
        }
      }
    }
    await this.checkList(t);

    const notice = visibleWindows(t).find((w) => w.modal);
    // The busy form ends within its bound unless a notice waits for the user.
    const busy = lw && lw.visible && findIn(lw, 'LoginLoadingBtn')?.shown && !notice;
    this.busySince = busy ? this.busySince || now : null;
    if (busy && now - this.busySince > BUSY_BOUND) {
      throw new Violation('busy-bound', `the form has been busy for ${now - this.busySince} ms with nothing for the user ` +
                                        `to do (the control's time-out is ${PASSGATE_TIMEOUT_MS} ms)`);
    }

    // A shown QR tab shows a live code.
    const qrShown = lw && lw.visible && !notice && findIn(lw, 'MimoCodeLoginFrame')?.shown;
    if (qrShown && !this.spare.has('qr-code-used-after-reshow')) {
      // The codes of this start (an earlier start's may wait still).
      const tasks = (await this.qrTasks()).filter((k) => !this.oldCodes.has(k.code));
      const newest = tasks[tasks.length - 1];
      const live = newest && ['waiting', 'scanned', 'confirmed'].includes(newest.state);
      const held = !live && (await this.svc.client.get('/test/held')).some((p) => p.startsWith('/sso/v1/qr/poll'));
      this.qrHeldSince = held ? this.qrHeldSince || now : null;
      const heard = !held || now - this.qrHeldSince > QR_HELD_POLL_BOUND;
      this.qrDeadSince = live || !heard ? null : this.qrDeadSince || now;
      // An expired or refused code is renewed 5 s on; a used one has no
      // place on a shown tab at all (a shown window gets a new code).
      let bound = newest && newest.state === 'used' ? QR_USED_BOUND : QR_BOUND;
      // With the service out of reach a tab without a code says why; once
      // it answers again a code comes within QR_BACK_BOUND.
      const o = this.outage;
      const why = this.qrDeadSince && this.saysWhy(lw);
      let since = this.qrDeadSince;
      if (this.qrDeadSince && o && !o.until && why) this.qrDeadSince = null;
      if (this.qrDeadSince && o && o.until && this.qrDeadSince <= o.until + QR_BACK_BOUND) {
        since = Math.max(this.qrDeadSince, o.until);
        bound = QR_BACK_BOUND;
      }
      if (this.qrDeadSince && now - since > bound) {
        const text = findIn(lw, 'IC_SCAN_TEXT')?.text;
        const out = o && !o.until ? ', the service out of reach, and the tab says nothing of why' :
          o && o.until && bound === QR_BACK_BOUND ? ` since the service answers again (${now - o.until} ms ago)` : '';
        throw new Violation('qr-code-live', `the QR tab has shown no live code for ${now - since} ms${out} ` +
                                            `(the newest code of this start is ${newest ? newest.state : 'none'}; the tab says "${text}")`);
      }
    } else {
      this.qrDeadSince = null;
      this.qrHeldSince = null;
    }

    await this.checkOwned(t);

    // A window the tree shows is not blank on the screen; the native
    // windows lie in their controls.
    this.checks = (this.checks || 0) + 1;
    if (this.checks % 4 === 0) await this.checkDrawn(t);
    if (this.checks % 3 === 0) await this.checkNative(t);
  }

  async checkDrawn(t) {
    const shown = visibleWindows(t);
    for (const w of shown) {
      if (![WINDOW, 'MessageWnd', 'ProxySettingWnd'].includes(w.name)) continue;
      // A window the window manager has minimised is not on the screen.
      if (this.x.wmState(w.hwnd) === 'Iconic') continue;
      // A window another one lies over is judged by what is on top.
      const [l, tp, r, b] = w.screen;
      if (shown.some((o) => o !== w && o.screen && o.screen[0] < r && o.screen[2] > l && o.screen[1] < b && o.screen[3] > tp)) continue;
      let n = 0;
      for (let i = 0; i < 15; i++) {
        let shot;
        try {
          shot = await this.app.hook.screenshot(w.name);
        } catch {
          return;  // gone meanwhile
        }
        n = colours(shot);
        if (n >= 3) break;
        const now = await this.tree();
        if (!now || !visibleWindows(now).some((x) => x.name === w.name && x.hwnd === w.hwnd)) return;
        await sleep(200);
      }
      if (n < 3) {
        const env = { ...process.env, ...this.xvfb.env };
        const map = await new Promise((res) => execFile('xwininfo', ['-id', String(w.hwnd)], { env, timeout: 10000 },
                                                        (e, so) => res(e ? '?' : (/Map State: (\w+)/.exec(so) || [])[1])));
        throw new Violation('blank-window', `${w.name} shows ${n} colour(s) on the screen for 3 s while the tree shows it ` +
                                            `(its X window ${map}, WM_STATE ${this.x.wmState(w.hwnd)})`);
      }
    }
  }

  async finish() {
    if (!this.running || this.endAsked || this.closeAsked) return this.end();
    await this.recover();
    await this.end();
  }

  async screenshots(prefix) {
    // The program's log beside the pictures: what it did up to the violation.
    try {
      if (this.home && fs.existsSync(this.home.logFile)) fs.copyFileSync(this.home.logFile, `${prefix}-program.log`);
    } catch { /* no log */ }
    if (!this.app || !this.running || this.app.client.exitInfo) return [];
    const t = await this.app.hook.tree();
    return saveShots(this.app.hook, t, prefix);
  }

  async tearDown() {
    if (this.app) {
      try { this.app.hook.end(); } catch { /* gone */ }
      await this.app.client.stop().catch(() => {});
    }
    if (this.svc) await this.svc.stop();
    if (this.pages) await this.pages.stop();
    if (this.home) this.home.remove();
  }
}

const makeTarget = targetMaker(LoginTarget);

module.exports = { makeTarget, ACCOUNTS };
