// Web addresses from outside: the login program's reading of a page's
// origin (what decides whom it trusts with the web key and login
// parameters), from the UTF-8 text and from the wide text.
#include <cstdint>
#include <string>

#include "czlogin/webbridge/web_origin.h"
#include "mainstay/OVString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  webbridge::WebOrigin origin;
  if (webbridge::ParseWebOrigin(url, &origin)) {
    webbridge::IsSecureOrigin(origin);
    webbridge::IsLoopbackHost(origin.host);
    // An origin read without doubt reads back as itself from its own text.
    webbridge::WebOrigin again;
    if (!webbridge::ParseWebOrigin(origin.ToString(), &again) || again != origin) __builtin_trap();
  }
  const COVStringW wide(UTF8, url.c_str(), static_cast<int>(url.size()));
  webbridge::WebOrigin wide_origin;
  webbridge::ParseWebOrigin(wide, &wide_origin);
  return 0;
}
