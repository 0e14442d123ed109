// The answer heads FetchKit's transport reads (the raw header text libcurl
// gathers, redirects and interim answers included) into its header map, and
// the lookups the engine makes in it.
#include <cstdint>
#include <string>

#include "cwire/Headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const cwire::HeaderMap map = cwire::parseHeaders(text);
  for (const char* name : {"Content-Range", "content-length", "User-ReturnCode", "X-ErrNo", "ETag"}) {
    auto it = map.find(name);
    if (it != map.end() && it->second.size() > text.size()) __builtin_trap();
  }
  for (const auto& kv : map) {
    // Names compare without letter case: each is found again in upper case.
    std::string upper = kv.first;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (map.find(upper) == map.end()) __builtin_trap();
  }
  return 0;
}
