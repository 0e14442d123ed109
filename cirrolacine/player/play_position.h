// Play-position records: how far each account got in each cloud video.
//
// One profile file per account, "<roaming application data>/Orvane/cirrola/
// <account number>/Record.ini" (the roaming folder is $XDG_CONFIG_HOME, else
// ~/.config), section "VideoRecord", one key per cloud file, the value the
// position in thousandths of the video's duration ("%d"; 1 to 999 are
// written).
//
// Keys come from the desktop client's play request, so they are checked
// before they reach the file: a file id of hexadecimal digits only (at most
// kMaxPlainKeyLength of them) is its own key; any other id is stored under
// the SHA-256 digest of its bytes, as hexadecimal text. Keys compare without
// regard to case, as the profile functions of the original platform do.
//
// A write reads the whole file, changes or adds the one key and writes the
// whole file anew beside it, then renames it over the old one: a crash or a
// full disk leaves the old file as it was. Lines the reader does not
// understand are kept as they are.
//
// Thread: the UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace PlayRecords {

constexpr size_t kMaxPlainKeyLength = 128;
// A record file larger than this is damaged (see ReadPlayPosition); writes
// keep the file within it.
constexpr size_t kMaxFileSize = 1 << 20;
// The profile functions read a value into a buffer of 260 characters.
constexpr size_t kValueBuffer = 260;

// The account's record folder, created level by level when missing (mode
// 0700); empty when there is no application-data folder or the folder
// cannot be made.
std::string GetRecordFolder(uint64_t uin);

// The key a file id is stored under (see above); empty for an empty id.
std::string RecordKey(const std::string& fileId);

// The stored position (as stored, in thousandths), or -1 when there is none:
// no folder, no file, no key, or an empty value. A value that does not start
// with a number reads as 0. An empty file id reads nothing (-1).
int ReadPlayPosition(const std::string& fileId, uint64_t uin);

// Stores the position of a file; nothing for an empty file id or when the
// folder cannot be had. False when the file could not be written (the old
// file is then unchanged).
bool WritePlayPosition(const std::string& fileId, int position, uint64_t uin);

// The profile text rules, for the reader and the writer (and their tests):
// the value of key in section of the text, or false when there is none.
bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value);
// The text with key set to value in section (the section is added at the end
// when missing; the key at the end of the section when missing).
std::string SetProfileValue(const std::string& text, const std::string& section, const std::string& key,
                            const std::string& value);
// A value as the profile functions' integer read takes it: leading blanks,
// an optional sign, the digits that follow (0 when there are none), kept to
// the 32-bit range.
int ProfileValueToInt(const std::string& value);

}  // namespace PlayRecords
