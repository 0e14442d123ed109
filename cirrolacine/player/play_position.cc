/*
 * Keeps one number per video in a small profile file for each account, and reads it back. Both
 * directions turn the file id into a key, find or create the account's folder, and load the whole
 * file before working on its text. The text is handled as lines that keep their own endings, so an
 * edit leaves the other lines byte for byte as they were. A write then trims the text to the size
 * limit and replaces the file by a rename. No state is held between calls: the file is the only
 * memory, and two writers at once would each replace it with their own copy.
 */
#include "play_position.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

#include <openssl/sha.h>

#include "corekit/log/log.h"
#include "corekit/util/folders.h"

namespace PlayRecords {

namespace {

constexpr char kSection[] = "VideoRecord";
constexpr char kFileName[] = "Record.ini";
constexpr char kDamagedSuffix[] = ".damaged";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is taken off the end only; at the front it counts as text.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of a profile text, without its line end.
struct Line {
  std::string text;
  std::string ending;  // "\n", "\r\n" or "" (the last line)
};

// Joining text and ending of all lines gives the input back exactly, which the writers rely on.
// Empty text gives no lines, and a final line end adds no empty line after it.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back({text.substr(pos), ""});
      break;
    }
    size_t end = nl;
    std::string ending = "\n";
    // The test against pos keeps an empty line from looking at the character before its own start.
    if (end > pos && text[end - 1] == '\r') {
      --end;
      ending = "\r\n";
    }
    lines.push_back({text.substr(pos, end - pos), ending});
    pos = nl + 1;
  }
  return lines;
}

// The section a header line names, or false when it is no header.
bool SectionOf(const std::string& line, std::string* name) {
  // What follows the bracket is ignored: "[ VideoRecord ] x" names "VideoRecord".
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// The key and value of an entry line, or false.
bool EntryOf(const std::string& line, std::string* key, std::string* value) {
  // The first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c". There is no
  // comment syntax: ";a=1" is an entry with the key ";a".
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(line.substr(0, eq));
  if (key->empty()) return false;
  std::string v = Trim(line.substr(eq + 1));
  // A value in matching quotes loses them.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

// True for an empty string too; RecordKey turns empty ids away before asking.
bool IsHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Moves a damaged record file out of the way (a link as the link itself),
// so that a new one is started in its place.
bool SetAside(const std::string& path, const char* why) {
  const std::string aside = path + kDamagedSuffix;
  // rename replaces an earlier file of that name, so only the latest damaged one is kept.
  const bool moved = rename(path.c_str(), aside.c_str()) == 0;
  if (CLog* log = CLog::GetSingletonPtr()) {
    const COVStringW wide(UTF8, path.c_str(), static_cast<int>(path.size()));
    log->OutputDebugLog(0, u"play_position.cc", __LINE__, u"PlayRecords", 1, u"VIDEO_PLAYER_LOG",
                        moved ? u"Record file %s is damaged (%S): set aside, a new one is started.\n"
                              : u"Record file %s is damaged (%S) and cannot be set aside.\n",
                        wide.GetString(), why);
  }
  return moved;
}

// The writer starts from empty text on kMissing but gives up on kUnreadable, so a file that may
// still hold records must not be reported as missing.
enum class ReadResult { kRead, kMissing, kUnreadable };

// Reads a record file whole. A file over kMaxFileSize, or a symbolic link
// (never followed), is damaged: set aside, and then missing. What is not a
// plain file is not read and not waited on (a FIFO).
ReadResult ReadWholeFile(const std::string& path, std::string* text) {
  // O_NOFOLLOW makes a link at the end of the path fail with ELOOP, and O_NONBLOCK keeps the open
  // of a FIFO from waiting for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    if (errno == ELOOP) return SetAside(path, "a link") ? ReadResult::kMissing : ReadResult::kUnreadable;
    return ReadResult::kUnreadable;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::kUnreadable;
  }
  text->clear();
  // A size already over the limit skips the reading altogether.
  bool tooLarge = static_cast<uint64_t>(st.st_size) > kMaxFileSize;
  char buf[65536];
  while (!tooLarge) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return ReadResult::kUnreadable;
    }
    if (n == 0) break;
    text->append(buf, static_cast<size_t>(n));
    tooLarge = text->size() > kMaxFileSize;  // it grew while being read
  }
  close(fd);
  if (tooLarge) {
    text->clear();
    return SetAside(path, "too large") ? ReadResult::kMissing : ReadResult::kUnreadable;
  }
  return ReadResult::kRead;
}

// Writes text to a new file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& text) {
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // swaps the file in one step.
  std::string temp = path + ".XXXXXX";
  // mkostemp writes the name it chose into its argument, which therefore has to be a writable,
  // zero-terminated buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t off = 0;
  bool ok = true;
  while (off < text.size()) {
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename; otherwise a crash could leave the record's name
  // on a file whose contents never arrived.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  // After any failure the old file still stands, and only the temporary one is removed.
  if (!ok) unlink(name.data());
  return ok;
}

// The text without the section's first record (not the key given), or false
// when the section has no other record.
bool DropOldestRecord(std::string* text, const std::string& section, const std::string& keep) {
  // Oldest means first added: SetProfileValue puts new keys at the section's end and changes a
  // known key where it stands, so playing a video again does not move its record.
  std::vector<Line> lines = SplitLines(*text);
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (SectionOf(lines[i].text, &name)) {
      inSection = SameText(name, section);
      continue;
    }
    if (inSection && EntryOf(lines[i].text, &k, &v) && !SameText(k, keep)) {
      lines.erase(lines.begin() + static_cast<long>(i));
      std::string out;
      for (const Line& l : lines) out += l.text + l.ending;
      *text = out;
      return true;
    }
  }
  return false;
}

std::string RecordFile(uint64_t uin) {
  // The folder is created here when missing, so even reading a position can make it.
  const std::string folder = GetRecordFolder(uin);
  return folder.empty() ? std::string() : folder + "/" + kFileName;
}

}  // namespace

std::string GetRecordFolder(uint64_t uin) {
  const std::string appdata = Kore::GetAppdataPath().ToUtf8();
  // Only an absolute path is accepted; a relative one would depend on the working directory.
  if (appdata.empty() || appdata[0] != '/') return std::string();
  std::string base = appdata;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/Orvane/cirrola/" + std::to_string(uin);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? folder : std::string();
  // Level by level; a level that exists already is fine.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    mkdir(folder.substr(0, slash).c_str(), 0700);
  // Failures on the upper levels are not checked, because this last mkdir then fails as well.
  // EEXIST may stand for a plain file, hence the second look.
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
  }
  return std::string();
}

std::string RecordKey(const std::string& fileId) {
  if (fileId.empty()) return std::string();
  // Any other id is hashed, so no '=', bracket or line end from it can reach the profile text.
  if (fileId.size() <= kMaxPlainKeyLength && IsHex(fileId)) return fileId;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(fileId.data()), fileId.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  // Each byte gives two digits, high half first: 0xaf becomes "af", and the 32 bytes make a key of
  // 64 characters.
  for (unsigned char b : digest) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value) {
  // The first match wins, and a section that appears twice is searched in both places.
  // SetProfileValue adds a new key to the first one, so the value it wrote is the one found here.
  bool inSection = false;
  for (const Line& line : SplitLines(text)) {
    std::string name;
    if (SectionOf(line.text, &name)) {
      inSection = SameText(name, section);
      continue;
    }
    std::string k, v;
    if (inSection && EntryOf(line.text, &k, &v) && SameText(k, key)) {
      *value = v;
      return true;
    }
  }
  return false;
}

std::string SetProfileValue(const std::string& text, const std::string& section, const std::string& key,
                            const std::string& value) {
  std::vector<Line> lines = SplitLines(text);
  const std::string entry = key + "=" + value;
  bool inSection = false;
  long sectionAt = -1, lastEntryAt = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionOf(lines[i].text, &name)) {
      if (inSection) break;  // the section ended
      inSection = SameText(name, section);
      // Starting at the header lets a section without entries take its first key directly below
      // it.
      if (inSection) sectionAt = lastEntryAt = static_cast<long>(i);
      continue;
    }
    if (!inSection) continue;
    std::string k, v;
    if (EntryOf(lines[i].text, &k, &v) && SameText(k, key)) {
      // Only the text changes; the line keeps its own ending and its place.
      lines[i].text = entry;
      std::string out;
      for (const Line& l : lines) out += l.text + l.ending;
      return out;
    }
    // Blank lines do not count, so a new key goes above the gap before the next section: adding
    // b=7 to "[VideoRecord]", "a=5", "", "[X]" puts it right after "a=5".
    if (!Trim(lines[i].text).empty()) lastEntryAt = static_cast<long>(i);
  }
  // A line end for the line that now has one after it.
  const std::string eol = !lines.empty() && lines[0].ending == "\r\n" ? "\r\n" : "\n";
  if (sectionAt < 0) {
    if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = eol;
    lines.push_back({"[" + section + "]", eol});
    lines.push_back({entry, eol});
  } else {
    const size_t at = static_cast<size_t>(lastEntryAt);
    // A file whose last line has no line end would otherwise run the new entry onto that line.
    if (lines[at].ending.empty()) lines[at].ending = eol;
    lines.insert(lines.begin() + static_cast<long>(at) + 1, Line{entry, eol});
  }
  std::string out;
  for (const Line& l : lines) out += l.text + l.ending;
  return out;
}

int ProfileValueToInt(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (IsBlank(value[i]) || value[i] == '\n' || value[i] == '\r')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    // The cap is one above INT_MAX so that -2147483648 can still be reached; capping at every
    // digit keeps the next multiplication from overflowing.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<int>(n);
}

int ReadPlayPosition(const std::string& fileId, uint64_t uin) {
  const std::string key = RecordKey(fileId);
  if (key.empty()) return -1;
  const std::string file = RecordFile(uin);
  if (file.empty()) return -1;
  std::string text, value;
  if (ReadWholeFile(file, &text) != ReadResult::kRead) return -1;
  if (!FindProfileValue(text, kSection, key, &value)) return -1;
  // Cut to 259 characters, the buffer less its terminating zero.
  if (value.size() > kValueBuffer - 1) value.resize(kValueBuffer - 1);
  if (value.empty()) return -1;
  return ProfileValueToInt(value);
}

bool WritePlayPosition(const std::string& fileId, int position, uint64_t uin) {
  const std::string key = RecordKey(fileId);
  if (key.empty()) return false;
  const std::string file = RecordFile(uin);
  if (file.empty()) return false;
  std::string text;
  if (ReadWholeFile(file, &text) == ReadResult::kUnreadable) return false;  // never replace what cannot be read
  char value[16];
  std::snprintf(value, sizeof value, "%d", position);
  // The section is written even into empty text, so a missing file needs no separate path.
  text = SetProfileValue(text, kSection, key, value);
  // Never a file the next read would set aside: the oldest records go first.
  while (text.size() > kMaxFileSize)
    if (!DropOldestRecord(&text, kSection, key)) return false;
  return ReplaceFile(file, text);
}

}  // namespace PlayRecords
