// The login program's test hook: with CZLOGIN_TEST_COMMANDS=1 in its
// environment the program reads one JSON request a line from its standard
// input and answers one JSON line on its standard output, so that tests can
// drive the sign-on manager the way the login window will. Inert without the
// variable.
//
//   {"op":"passwordLogin","account":A,"digest":HEX32[,"remember":0|1,"auto":0|1]}
//        the login form's road: m_bSavePassword = remember, m_bAutoLogin =
//        auto (both as the form's check box sets them), then
//        CSSOLoginMgr::LoginByPassword(A, digest) -> {"op":..,"result":N}
//   {"op":"rememberLogin","uin":"N"}   LoginByRememberPwd(N, 0) -> result
//   {"op":"ticketLogin","account":A}   CSSOLoginMgr::LoginAccount(A) -> result
//   {"op":"cancelLogin"}               CancelLogin -> result 1/0
//   {"op":"panel"}  -> {"op":"panel","exists":B,"tab":N,"busy":B,"passwordLength":N}
//        the login window (the password control's length, never its text)
//   {"op":"state"}   -> {"op":"state","rememberUin":"N","gotST":0|1,"refresh":0|1,
//                        "saved":[{"uin","account","nick","savedPwd","autoLogin"}],
//                        "quick":[{"uin","account","nick"}]}
//
// An answer carries the request's "id" when it had one.
//
// The digest is the 16 bytes the secure password control hands out; it is
// never echoed or logged. Requests run on the UI thread in the order read.
//
// Thread: a reader thread of its own; the work runs on the UI loop.
#pragma once

namespace TestCommands {

// Starts the reader when CZLOGIN_TEST_COMMANDS is "1".
void StartIfEnabled();
// No request reaches the UI loop from here on (before the loop goes).
void Stop();

}  // namespace TestCommands
