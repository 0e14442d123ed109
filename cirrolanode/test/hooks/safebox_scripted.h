// Scripted answers of the safe box and disk password operations for the test
// build's scriptAnswer hook: the edge cases of their results that the service
// cannot reach (an absent message or item, counts of 2^32-1, set order, a
// zero byte inside a record's text). Never shipped.
#ifndef CIRROLANODE_TEST_HOOKS_SAFEBOX_SCRIPTED_H_
#define CIRROLANODE_TEST_HOOKS_SAFEBOX_SCRIPTED_H_

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"

namespace safebox_scripted {

// Sets |*fire| for operation |name| answered with |code| and the values
// a and b; false when |name| is none of the safe box's.
inline bool Make(const std::string& name, int32_t code, double a, double b, kxScriptedAnswer* fire) {
  if (name == "deleteSafeBoxDirFile" || name == "moveSafeBoxDirFile") {
    *fire = [=](const std::any& done) {
      std::any_cast<const kxSafeBoxCountsDone&>(done)(static_cast<uint32_t>(a), static_cast<uint32_t>(b), code,
                                                      std::string("\x00\xff", 2));
    };
  } else if (name == "fetchSafeBoxDirkey") {  // no message
    *fire = [=](const std::any& done) {
      std::any_cast<const kxMessageDone<cirrola::SafeBoxCheckStatusMsgRsp>&>(done)(nullptr, code);
    };
  } else if (name == "fetchSafeBoxListRecursively") {  // no directory item, a zero byte in the text
    *fire = [=](const std::any& done) {
      kxDirListResult r;
      r.text = std::string("v\0w", 3);
      r.first = false;
      r.second = true;
      auto file = std::make_shared<cirrola::FileItem>();
      file->set_file_id("gone");
      r.secondList = std::make_shared<kxFileList>(kxFileList{file, nullptr});
      std::any_cast<const kxDirListRecursiveDone&>(done)(std::string("\x0a\x0b", 2), r, true, kxCirrolaDataFromCache,
                                                         code);
    };
  } else if (name == "fetchSafeBoxPendingDirkeyList") {  // "b" and "a"
    *fire = [=](const std::any& done) { std::any_cast<const kxKeySetDone&>(done)(kxKeySet{"b", "a"}, code); };
  } else if (name == "createSafeBoxDir") {  // no directory, the token "AB"
    *fire = [=](const std::any& done) { std::any_cast<const kxSafeBoxDirDone&>(done)(nullptr, code, "AB"); };
  } else if (name == "queryPassword") {  // the flag a
    *fire = [=](const std::any& done) { std::any_cast<const kxFlagDone&>(done)(a != 0, code); };
  } else if (name == "verifyPassword") {
    *fire = [=](const std::any& done) {
      std::any_cast<const kxPasswordVerifyDone&>(done)(std::string("\x01\x02", 2), std::string("\xfe", 1), code);
    };
  } else if (name == "addPassword") {  // text that is not hexadecimal, a zero byte inside
    *fire = [=](const std::any& done) { std::any_cast<const kxTextDone&>(done)(std::string("s\0ig", 4), code); };
  } else {
    return false;
  }
  return true;
}

}  // namespace safebox_scripted

#endif  // CIRROLANODE_TEST_HOOKS_SAFEBOX_SCRIPTED_H_
