'use strict';
// Faults of the programs that walks have found. Each name switches off, for a
// run told to spare it (--spare NAME), the road that leads to the fault or the
// invariant that catches it; everything else runs. A walk of scripts/explore
// spares nothing unless told to. While a fault is open its name is in the
// bounded walk's list (CMakeLists.txt here); once its mend is merged it leaves
// that list and stays here, for walks of builds that lack the mend.
const KNOWN = {
  czlogin: {
    // A start with `switch` and a remembered automatic login, with the
    // client's startUp at once or 3 s later, logs in twice: a second
    // loginSuccess, or the login window over a signed-in client. Spared: no
    // startUp after a start with `switch`.
    'login-twice-at-start': 'two automatic logins at one start (switch and startUp)',
    // After a QR login and the client's showLoginView the QR tab keeps the
    // used code. Spared: the invariant that a shown QR tab shows a live code.
    'qr-code-used-after-reshow': 'the QR tab keeps a used code after the window is shown again',
    // With the agreement unticked the password control is hidden, and a
    // password typed after a click on its place lands in the account box in
    // clear. Spared: a password is typed only where the control is shown.
    'password-typed-where-hidden': 'a password typed at the hidden password control lands in the account box',
    // The account box's open list lies under the secure password edit's
    // native window: the item under it is not drawn and a click there goes
    // to the edit. Spared: the invariant that an open list is drawn whole
    // (and that a click on an item picks it).
    'list-covered-by-password': "the secure edit's window over the account box's open list",
    // Tab from the account box does not reach the password control: the
    // password typed next lands in the account box in clear. Spared: no
    // account, Tab, password, Enter.
    'tab-does-not-reach-password': 'Tab from the account box leaves the password to the account box',
    // Characters typed land in another field than the one that shows the
    // focus (after Tab or Shift+Tab). Spared: the invariant that typed text
    // lands where the focus shows.
    'typed-not-where-focus': 'typed text lands in a field without the focus',
    // A QR poll the service leaves unanswered stops the polling: a confirm
    // on the phone then never signs in. Spared: no hung QR poll.
    'qr-poll-hang-no-login': 'after a hung QR poll a confirm on the phone signs nothing in',
    // GLib or GTK criticals or warnings, or a failed assertion, on the
    // program's standard error. Spared: the standard error is not looked at.
    'login-warnings-on-stderr': 'criticals, warnings or failed assertions on standard error',
    // After a sign-in and the client's showLoginView in the same process, a
    // refusal (a 500 on the sign-in's finish) gives two notices, and a later
    // refusal a notice of the earlier failure after its own. Spared: the
    // refusal road begins with no sign-in (a fresh process gives one).
    'two-notices-after-reshow': 'two notices for one refusal after a sign-in and a re-show',
    // At display scale 2 the secure edit's window lies at the layout's
    // unscaled place over the tab row, and the password typed at the drawn
    // box lands in the account box. Spared: every walker at scale 1.
    'secure-edit-misplaced-at-scale': "the secure edit's window outside the password box at scale 2",
    // After the account-login link of the QR or Talko tab nothing has the
    // focus: a character typed lands nowhere. Spared: the invariant that it
    // lands in a field of the account form.
    'no-focus-after-tab-change': 'nothing focused after a tab change by the account-login link',
    // With the service out of reach the QR tab shows an empty square and
    // says nothing of why. Spared: no outage road.
    'qr-tab-silent-unreachable': 'the QR tab says nothing when its code cannot be fetched',
    // The empty-password tip stays on the screen after the login window is
    // minimised. Spared: the invariant that an owned window is not mapped
    // while its owner is minimised.
    'tip-above-minimised-owner': 'a tip stays on the screen over a minimised owner',
    // Alt+Down, F4 (and Space on the proxy type list) do not open a focused
    // list; Enter in an open list starts a login and leaves it open. Spared:
    // no list key road.
    'list-keys-missing': 'the lists do not open or close by their keys',
    // Esc does not cancel a sign-in the service holds (only the pointer
    // can). Spared: no Esc during a held sign-in.
    'esc-does-not-cancel': 'Esc leaves a held sign-in running',
  },
  cirrolacine: {
    // A step seek (Right held to the end, or Right while paused near the
    // end) leaves the spinner and the pause button for good; so does a seek
    // on the bar while paused. Spared: no step key and no seek while paused
    // or past 60 % of the video, no seek past 60 %, no held step key.
    'player-dead-end-near-end': 'a step seek near the end or while paused leaves a spinner for good',
    // The membership tip and the last video's frame stay over the next play
    // request. Spared: the invariants that a new play request shows neither.
    'player-leftovers-of-last-video': 'the membership tip and the last frame carried over to the next video',
    // A source that stalls mid-play (its bytes held, the connection open)
    // leaves ❚❚ up with no spinner while the picture and the clock stand
    // still. Spared: no play of the stalling sources.
    'player-stall-shows-playing': 'a stalled source shows ❚❚ and no spinner while nothing moves',
    // After a new video (or 重新播放) the speed menu still highlights the
    // speed chosen before while the video plays at 1.0. Spared: the
    // invariant that the highlighted speed is the measured rate.
    'player-speed-not-rate': 'the speed menu highlights a speed the video does not play at',
    // Every close road (✕, Exit, alt+F4) writes a failed assertion of a
    // sink left registered to standard error. Spared: the standard error
    // is not looked at once the player was asked to end.
    'player-assertion-on-close': 'a failed assertion on standard error when the player window closes',
    // On libvlc's OpenGL output each video played keeps about 10 MB that is
    // never given back. Spared: the invariant on memory across plays.
    'player-memory-across-plays': 'the memory grows with every video played on the OpenGL output',
    // The speed menu, the definition menu or the volume popup opened over a
    // video stays open over the next one the client asks for. Spared: the
    // invariant that no popup shows after a new play request.
    'player-popups-over-next-video': 'a popup or menu opened over a video stays open over the next',
    // Tab with the panels hidden moves the focus unseen to the close button,
    // and Return (or space) then closes the player. Spared: no Return or
    // space while the close button has the focus without showing.
    'player-closes-from-unseen-focus': 'Tab then Return closes the player from a close button not on the screen',
  },
};

function checkSpared(program, names) {
  const known = KNOWN[program] || {};
  for (const n of names) {
    if (!known[n]) {
      throw new Error(`unknown fault name "${n}" for ${program}; known: ${Object.keys(known).join(', ') || 'none'}`);
    }
  }
  return new Set(names);
}

module.exports = { KNOWN, checkSpared };
