/*
 * Keeps one text per failure code in a single locked map, where the last write for a code wins,
 * whether preset or recorded.
 */
#include "error_text_table.h"

#include <map>
#include <mutex>

#include "transport_codes.h"

namespace cirrola {
namespace {

struct Table {
  std::mutex lock;
  std::map<int32_t, std::string> texts;
};

Table& TheTable() {
  static Table* table = new Table();  // lives until the process ends; never torn down mid-use
  return *table;
}

}  // namespace

void fillErrorTexts() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  t.texts[kErrDecryptFailed] = "解密服务器数据出错";
  t.texts[kErrNetwork] = "网络错误";
  t.texts[kErrTimeout] = "服务器超时";
  t.texts[kErrCannotConnect] = "无法连接服务器";
  t.texts[kErrConnectTimeout] = "连接服务器超时";
  t.texts[kErrUnpack] = "解包出错";
  t.texts[kErrSendFailed] = "发包出错";
}

void recordErrorText(int32_t code, const std::string& text) {
  // Ignoring an empty text keeps it from wiping out a useful one stored earlier.
  if (text.empty()) return;
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  t.texts[code] = text;
}

void lookupErrorText(int32_t code, std::string* text) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  // find is used because operator[] would add an empty entry for each unknown code.
  auto it = t.texts.find(code);
  if (it != t.texts.end()) *text = it->second;
}

}  // namespace cirrola
