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
