/*
 * Translates between command strings, command numbers and module names, and splits failure
 * descriptions. The functions keep no state, so they can be called from any thread.
 */
#include "command_name.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "bedrock/strutf8.h"

namespace cirrola {
namespace {

struct ModuleRange {
  int32_t first;
  int32_t last;
  const char* name;
};

// Both ends of a range are inclusive. The ranges do not overlap, so their order does not affect
// the result, but there are gaps: 7500 lies in none.
constexpr ModuleRange kModules[] = {
    {51, 60, "zip_preview"},         {580, 581, "diff_upload"},
    {2001, 2100, "disk_vdir"},       {2201, 2300, "disk_get"},
    {2301, 2400, "disk_upload"},     {2401, 2500, "disk_download"},
    {2501, 2600, "disk_delete"},     {2601, 2700, "disk_manage"},
    {2701, 2800, "disk_recycle"},    {2801, 2900, "disk_photo"},
    {6101, 6200, "lib_get"},         {6201, 7000, "lib_modify"},
    {8001, 9000, "user_cache"},      {9001, 10000, "push_ios"},
    {10001, 11000, "havo_proxy"},    {11001, 12000, "cz_pwd"},
    {12001, 13000, "cz_share"},      {13001, 14000, "clip_board"},
    {14001, 15000, "cz_collect"},    {15001, 16000, "quill_report"},
    {17001, 18000, "cz_act"},        {20000, 20999, "ext_collect"},
    {26101, 27000, "lib3_get"},      {203001, 203999, "auto_update"},
    {204001, 204999, "share_weibo"}, {206001, 206999, "tp_link"},
    {207000, 207999, "disk_config"}, {217000, 217999, "doc_view"},
    {220000, 220999, "tk_payment"},  {223001, 223999, "mimomail_proxy"},
    {224001, 224999, "small_set"},   {243102, 243102, "tk_openid_proxy"},
    {244300, 244399, "data_proxy"},
};

// strtol in base 10, clamped to the int32 range; 0 when no digits.
int32_t ReadNumber(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // strtoll skips leading whitespace and stops at the first non-digit, so "12ab" reads as 12. On
  // overflow it returns the limit of long long, which the clamp below then reduces: "99999999999"
  // becomes 2147483647.
  long long v = std::strtoll(begin, &end, 10);
  if (end == begin) return 0;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// For "cirrola. disk_get .2205" the parts are "cirrola", "disk_get" and "2205", giving 2205.
// "a..b.7" gives 7, as the empty part is not counted, while "a.7" has two parts and gives 0.
int32_t CommandNumberOf(const std::string& command) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = command.find('.', start);
    std::string part = command.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A part that is empty or all spaces has no such position and is not pushed.
    const size_t b = part.find_first_not_of(' ');
    if (b != std::string::npos) {
      const size_t e = part.find_last_not_of(' ');
      parts.push_back(part.substr(b, e - b + 1));
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts.size() == 3 ? ReadNumber(parts[2]) : 0;
}

const char* ModuleNameOf(int32_t number) {
  for (const ModuleRange& m : kModules) {
    if (number >= m.first && number <= m.last) return m.name;
  }
  return "";
}

std::string CommandToSend(const std::string& command, int32_t number) {
  std::string cmd(command.c_str());  // up to the first NUL
  // A command that starts with a NUL counts as empty here and gets a made name.
  if (!cmd.empty()) return cmd;
  kx::strutf8 made;
  // 2205 gives "cirrola.disk_get.2205". A number in no range leaves the middle empty, as in
  // "cirrola..7500", which CommandNumberOf reads as two parts and so as 0.
  made.format("%s.%s.%d", "cirrola", ModuleNameOf(number), number);
  return made.str();
}

void SplitBusinessDescription(int32_t biz_code, const std::string& description, int32_t* code,
                              std::string* text) {
  // Only the first bar splits: "12|busy|retry" gives 12 and "busy|retry", and "|busy" gives 0 and
  // "busy".
  const size_t bar = description.find('|');
  if (bar == std::string::npos) {
    *code = biz_code;
    *text = description;
    return;
  }
  *code = ReadNumber(description.substr(0, bar));
  *text = description.substr(bar + 1);
}

}  // namespace cirrola
