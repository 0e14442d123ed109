'use strict';
// Page-side script shared by the bridge's GUI tests (with REPORT_SCRIPT of
// testing/gui): the page tries to leave for a "file:" and a custom-scheme
// address by navigating itself, then reports { stayed, href }.
const LEAVE_ATTEMPTS_SCRIPT = `
    var start = location.href;
    location.href = 'file:///etc/hostname';
    await new Promise(function (res) { setTimeout(res, 400); });
    location.href = 'orvane://open?file=2';
    await new Promise(function (res) { setTimeout(res, 400); });
    report({ stayed: location.href === start, href: location.href });`;

module.exports = { LEAVE_ATTEMPTS_SCRIPT };
