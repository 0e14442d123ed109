// Codes of the engine and their texts, in Chinese or English.
#pragma once

#include <string>

namespace fetchkit {

enum : int {
  kCodeCurlBase = 100000,        // + libcurl result code (109/110: the loop's own)
  kCodeHttpBase = 200000,        // + HTTP status other than 200 and 206
  kCodeUserBase = -300000,       // + the server's own return code (alone: one that cannot be carried)
  kCodeTableCreate = 30100,      // + errno
  kCodeTableWrite = 30200,       // + errno
  kCodeDataOpen = 30300,         // + errno
  kCodeDataWrite = 30400,        // + errno; also a failed final rename
  kCodeSpeedRestart = 30501,
  kCodeShaMismatch = 30600,      // the finished data does not match the task's SHA-1
  kCodeTableReset = -1,
  kCurlPartialFile = 18,         // libcurl's "partial file": also a ranged answer that does not fit
  kCurlCancelled = 110,
  kHttpRangeIgnored = 200200,    // a ranged GET answered with the whole resource
};

// Text of a code in the selected language; "" for 0.
std::string errorText(int code, bool english);
// Chinese text of a system error number.
std::string systemErrorTextZh(int err);
// The system error text in the engine's language.
std::string localisedSystemError(int err);
// The text of a file name that is not a plain name.
std::string invalidNameText(bool english);
// The text of a failed SHA-1 check.
std::string shaMismatchText(bool english);

}  // namespace fetchkit
